// The install worker without any window (a null dialog), on the demo setup
// built by mksetup: what it writes, what it registers, and how it stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "background/background_layout.h"
#include "build_config.h"
#include "engine/install_worker.h"
#include "engine/progress_protocol.h"
#include "engine/worker_fixture.h"
#include "startup/product_program.h"
#include "startup/setup_log.h"
#include "support/wine_host.h"

namespace {

// The shortcut's file name: format is expanded with the record's product name through
// FormatProductName into a ShortcutNameSize buffer, then ".lnk" is appended.
std::string LinkName(const char* format) {
  char name[ShortcutNameSize];
  FormatProductName(name, sizeof name, format, WritableProgramRecord().ProductName);
  return std::string(name) + ".lnk";
}

// Programs folder, then ProductFolder, then GroupSubfolder only if it is non-empty; e.g. scratch
// root R with "Brenvaldt" and "Cindervane" gives "R\Programs\Brenvaldt\Cindervane".
std::string GroupFolder(const RedirectedShellFolders& folders) {
  std::string group = folders.Folder("Programs") + "\\" + WritableProgramRecord().ProductFolder;
  if (WritableProgramRecord().GroupSubfolder[0] != '\0') group += std::string("\\") + WritableProgramRecord().GroupSubfolder;
  return group;
}

// The last program file after the uninstaller: every one of them makes a
// shortcut of the same name, so the last one's remains.
int LastProgramIndex() {
  // Index 0, the uninstaller, is skipped; the suffix check ignores case, so "CINDERVANE.EXE"
  // counts, and -1 means no program file was found.
  int last = -1;
  for (int i = 1; i < WritableProgramRecord().FileCount; ++i) {
    std::string name = RecordFileName(WritableProgramRecord(), i);
    if (name.size() >= 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".exe") == 0) last = i;
  }
  return last;
}

// The first ".hlp" file, or -1, in which case the test below skips the help shortcut.
int HelpIndex() {
  for (int i = 0; i < WritableProgramRecord().FileCount; ++i) {
    std::string name = RecordFileName(WritableProgramRecord(), i);
    if (name.size() >= 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".hlp") == 0) return i;
  }
  return -1;
}

TEST_F(WorkerTest, DemoSetupInstallsCompletelyWithoutWindows) {
  UseSetup(DemoSetupPath());
  const SetupRecord& record = WritableProgramRecord();
  ASSERT_GE(record.FileCount, 5) << "the demo has samples";

  // A null dialog runs the worker with no window at all.
  ASSERT_EQ(InstallWorker(nullptr).outcome, WorkerOutcome::Installed);
  EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(record.FileCount));
  EXPECT_EQ(Progress.stopCopying.load(), 1u) << "set when the copy phase ends";

  // Index 0, the uninstaller, is not compared with its source here because it is built from the
  // setup's MAIN plus images; it is checked separately below.
  for (int i = 1; i < record.FileCount; ++i) {
    SCOPED_TRACE(FileName(i));
    std::string path = InstalledPath(i);
    // Files from SamplesFirstIndex on go into a Samples subfolder and the earlier ones do not; the
    // comparison fails in either direction.
    EXPECT_EQ(path.find("\\Samples\\") != std::string::npos, i >= SamplesFirstIndex) << path;
    std::vector<char> source = SourceBytes(i);
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_TRUE(ReadWholeFile(path) == source) << path << " differs from its source ("
                                                << source.size() << " bytes)";
  }

  // Shortcuts: the uninstaller's with its own icon, the program's, the help file's.
  std::string group = GroupFolder(*folders_);
  // The uninstaller's shortcut targets the uninstaller and takes icon 1 from the uninstaller
  // itself.
  LinkContents uninstall = ReadLink(group + "\\" + LinkName(record.UninstallShortcutFormat));
  ASSERT_TRUE(uninstall.loaded);
  EXPECT_EQ(uninstall.path, InstalledPath(0));
  EXPECT_EQ(uninstall.iconPath, InstalledPath(0));
  EXPECT_EQ(uninstall.iconIndex, 1);
  LinkContents program = ReadLink(group + "\\" + LinkName("%s"));
  ASSERT_TRUE(program.loaded);
  EXPECT_EQ(program.path, InstalledPath(LastProgramIndex()));
  // The program's shortcut sets no icon location, so the shell shows the target's own icon.
  EXPECT_EQ(program.iconPath, "");
  if (HelpIndex() >= 0) {
    LinkContents help = ReadLink(group + "\\" + LinkName("%s Help"));
    EXPECT_TRUE(help.loaded);
    EXPECT_EQ(help.path, InstalledPath(HelpIndex()));
  }
  LinkContents desktop = ReadLink(folders_->Folder("Desktop") + "\\" + LinkName("%s"));
  // A desktop shortcut exists exactly when DesktopShortcut is non-zero.
  EXPECT_EQ(desktop.loaded, record.DesktopShortcut != 0);
  LinkContents startup = ReadLink(folders_->Folder("Startup") + "\\" + LinkName("%s"));
  // A StartupArgs field that starts with '|' means no startup shortcut; otherwise one targets file
  // 1, not the last program file, with StartupArgs as its arguments.
  EXPECT_EQ(startup.loaded, record.StartupArgs[0] != '|');
  if (startup.loaded) {
    EXPECT_EQ(startup.path, InstalledPath(1));
    EXPECT_EQ(startup.arguments, record.StartupArgs);
  }

  // The uninstall entry is keyed by product name; its UninstallString is the uninstaller's path in
  // double quotes.
  std::string key = UninstallKeyOf(record.ProductName);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName"), record.ProductName);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString"),
            "\"" + InstalledPath(0) + "\"");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "Publisher"), SETUP_PUBLISHER_NAME);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "URLInfoAbout"),
            SETUP_PUBLISHER_URL);

  // The uninstaller: "MAIN" as the setup has it, then the eight images in order.
  const ArchiveEntry* setupMain = FindEntry(archive_, "MAIN", FindData);
  ASSERT_NE(setupMain, nullptr);
  uint32_t mainSize = EntryStoredSize(*setupMain);
  // The fixture's archive is closed before the uninstaller is opened as an archive of its own.
  CloseArchive(archive_);
  auto uninstaller = std::make_unique<ArchiveReader>();
  ASSERT_TRUE(OpenInputArchive(*uninstaller, InstalledPath(0).c_str())) << "the uninstaller is no archive";
  // Nine entries: MAIN followed by BackgroundSlotCount images, in slot order.
  ASSERT_EQ(InputEntryCount(*uninstaller), 9);
  EXPECT_STREQ(EntryName(*InputEntryAt(*uninstaller, 0)), "MAIN");
  // MAIN sits at data offset 0 of the uninstaller, which is what allows the first mainSize bytes
  // of both files to be compared directly below.
  EXPECT_EQ(EntryDataOffset(*InputEntryAt(*uninstaller, 0)), 0u);
  EXPECT_EQ(EntryStoredSize(*InputEntryAt(*uninstaller, 0)), mainSize);
  for (int slot = 0; slot < BackgroundSlotCount; ++slot)
    EXPECT_STREQ(EntryName(*InputEntryAt(*uninstaller, slot + 1)), BackgroundImageNames[slot]);
  CloseArchive(*uninstaller);
  std::vector<char> setupBytes = ReadWholeFile(DemoSetupPath());
  std::vector<char> uninstallerBytes = ReadWholeFile(InstalledPath(0));
  ASSERT_GE(setupBytes.size(), mainSize);
  ASSERT_GE(uninstallerBytes.size(), mainSize);
  EXPECT_TRUE(memcmp(setupBytes.data(), uninstallerBytes.data(), mainSize) == 0)
      << "the uninstaller's MAIN differs from the setup's";

  // The unpack run, with the setup closed as the installer closes it.
  WritableProgramRecord().ProductOptions = RecordOptionUnpackRun;
  RunPostInstallUnpack();
  // After the run, the main program under its own name matches the demo program byte for byte, and
  // the unpack name is gone.
  std::string main = InstallDir() + std::string("\\") + ProductProgramName;
  EXPECT_TRUE(FileExists(main));
  EXPECT_TRUE(ReadWholeFile(main) == ReadWholeFile(DemoProgramPath()));
  EXPECT_FALSE(FileExists(InstallDir() + std::string("\\") + ProductUnpackName));
}

// A leading '|' suppresses the startup shortcut even with text after it; an empty field still
// gives one, with no arguments.
TEST_F(WorkerTest, StartupShortcutFollowsStartupArgs) {
  struct Case {
    const char* label;
    const char* startupArgs;
    bool present;
  } cases[] = {
      {"bar: none", "|", false},
      {"bar with text: none", "|-tray", false},
      {"empty: no arguments", "", true},
      {"arguments", "-tray -min", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UseSetup(DemoSetupPath());
    // snprintf keeps the text inside the field and NUL-terminated.
    snprintf(WritableProgramRecord().StartupArgs, sizeof WritableProgramRecord().StartupArgs, "%s", c.startupArgs);
    // The previous iteration's install left stopCopying at 1, so it is cleared before the next
    // install.
    Progress.stopCopying.store(0);
    ASSERT_EQ(InstallWorker(nullptr).outcome, WorkerOutcome::Installed);
    std::string link = folders_->Folder("Startup") + "\\" + LinkName("%s");
    LinkContents startup = ReadLink(link);
    EXPECT_EQ(startup.loaded, c.present);
    if (c.present) {
      EXPECT_EQ(startup.path, InstalledPath(1));
      EXPECT_EQ(startup.arguments, c.startupArgs);
    }
    // The program's shortcut in the group folder is made in every case, whatever StartupArgs says.
    EXPECT_TRUE(FileExists(GroupFolder(*folders_) + "\\" + LinkName("%s")));
    // The link is deleted and the archive closed, so the next case cannot see this case's startup
    // shortcut or open archive.
    DeleteFileA(link.c_str());
    CloseArchive(archive_);
  }
}

TEST_F(WorkerTest, StartWorkerRunsTheWorkerOnItsOwnThread) {
  UseSetup(DemoSetupPath());
  // The calling thread's priority is saved and put back around StartWorker, so a change it makes
  // does not carry into later tests.
  int priority = GetThreadPriority(GetCurrentThread());
  WorkerRun run = {};
  StartWorker(&run);
  SetThreadPriority(GetCurrentThread(), priority);
  ASSERT_NE(run.thread, nullptr);
  // Waits up to 60 seconds for the worker thread; a timeout fails the test before the result is
  // read.
  ASSERT_EQ(WaitForSingleObject(run.thread, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(run.result.outcome, WorkerOutcome::Installed);
  EXPECT_TRUE(FileExists(InstalledPath(1)));
  CloseHandle(run.thread);
}

// One byte of a compressed entry changed: that file fails as damaged, the
// files before it are written and none after it.
TEST_F(WorkerTest, DamagedEntryStopsTheInstallation) {
  UseSetup(DemoSetupPath());
  int damagedIndex = -1;
  uint32_t offset = 0;
  // The search starts after the uninstaller and stops before the last file, so there are files
  // both before and after the damaged one; it takes the first compressed entry with more than 16
  // stored bytes.
  for (int i = 1; i + 1 < WritableProgramRecord().FileCount && damagedIndex < 0; ++i) {
    const ArchiveEntry* entry = FindEntry(archive_, FileEntryName(i).text, FindData);
    if (entry != nullptr && EntryKindOf(*entry) == Compressed && EntryStoredSize(*entry) > 16) {
      damagedIndex = i;
      offset = EntryDataOffset(*entry) + 16;  // the first code byte of block 1
    }
  }
  ASSERT_GT(damagedIndex, 0) << "the demo has a compressed file before its last";
  CloseArchive(archive_);
  std::vector<char> bytes = ReadWholeFile(DemoSetupPath());
  // XOR with 0x20 flips a single bit of that byte.
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x20);
  std::string damaged = Scratch() + "\\Damaged.exe";
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  UseSetup(damaged);

  WorkerResult result = InstallWorker(nullptr);
  ASSERT_EQ(result.outcome, WorkerOutcome::Failed);
  const WorkerFailure* failure = &result.failure;
  EXPECT_EQ(failure->status, TransferStatus::DamagedData);
  EXPECT_EQ(failure->kind, WorkerFailureKind::DamagedSetup);
  EXPECT_EQ(std::string(failure->path), InstalledPath(damagedIndex));
  // The damaged file itself is counted, so failing at index 3 gives 4 files processed; stopCopying
  // stays 0 because the copy phase never ended.
  EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(damagedIndex + 1));
  EXPECT_EQ(Progress.stopCopying.load(), 0u);
  for (int i = 1; i < damagedIndex; ++i)
    EXPECT_TRUE(ReadWholeFile(InstalledPath(i)) == SourceBytes(i)) << FileName(i);
  for (int i = damagedIndex + 1; i < WritableProgramRecord().FileCount; ++i)
    EXPECT_FALSE(FileExists(InstalledPath(i))) << FileName(i);
  EXPECT_FALSE(AnyShortcutExists());
  // A failed install registers no uninstall entry.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, UninstallKeyOf(WritableProgramRecord().ProductName).c_str(),
                               "DisplayName"),
            "<missing>");
}

// A destination that cannot be written: a folder in the place of the file.
TEST_F(WorkerTest, UnwritableDestinationStopsTheInstallation) {
  UseSetup(DemoSetupPath());
  int compressed = LargestEntryOfKind(Compressed);
  ASSERT_GT(compressed, 0);
  struct Case {
    const char* label;
    int index;
  } cases[] = {{"the uninstaller", 0}, {"a compressed file", compressed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string dir = Scratch() + "\\Blocked" + std::to_string(c.index);
    // Each case gets its own directory, so the folder blocking the first case does not affect the
    // second.
    SetInstallDir(dir.c_str());
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\Samples").c_str(), nullptr);
    // A folder at the file's own path makes creating the file fail.
    ASSERT_TRUE(CreateDirectoryA(InstalledPath(c.index).c_str(), nullptr));
    // The counter is reset so each case counts from zero: the uninstaller failing first gives 1.
    Progress.filesProcessed.store(0);
    WorkerResult result = InstallWorker(nullptr);
    ASSERT_EQ(result.outcome, WorkerOutcome::Failed);
    const WorkerFailure* failure = &result.failure;
    EXPECT_EQ(failure->status, TransferStatus::WriteFailed);
    // Denied, but nothing holds a folder: the general text, not the "in use" one.
    EXPECT_EQ(failure->kind, WorkerFailureKind::WriteFailed);
    EXPECT_EQ(std::string(failure->path), InstalledPath(c.index));
    EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(c.index + 1));
    EXPECT_FALSE(AnyShortcutExists());
  }
}

// A path that does not fit its buffer fails the file; no shortened name is written.
TEST_F(WorkerTest, PathThatDoesNotFitFailsTheFile) {
  UseSetup(DemoSetupPath());
  size_t longestTop = 0;
  size_t shortestSample = 1000;
  // Top-level files need their name plus a backslash; samples need "\Samples" as well, so the
  // shortest sample decides whether any sample fits.
  for (int i = 0; i < WritableProgramRecord().FileCount; ++i) {
    size_t length = FileName(i).size();
    if (i < SamplesFirstIndex)
      longestTop = std::max(longestTop, length + 1);
    else
      shortestSample = std::min(shortestSample, length + 1 + strlen("\\Samples"));
  }
  // The directory leaves room for the first four files but not for any sample.
  size_t dirLength = InstallPathSize - 1 - longestTop;
  // Guards the premise: with this directory length, even the shortest sample path exceeds
  // InstallPathSize - 1.
  ASSERT_GT(dirLength + shortestSample, static_cast<size_t>(InstallPathSize - 1));
  std::string dir = Scratch();
  // Each segment adds a backslash and up to 60 'd's, sized to leave room for that backslash, so
  // the path ends exactly at dirLength; every level is created so the worker can write into it.
  while (dir.size() < dirLength) {
    size_t part = std::min<size_t>(60, dirLength - dir.size() - 1);
    if (part == 0) part = 1;
    dir += "\\" + std::string(part, 'd');
    CreateDirectoryA(dir.c_str(), nullptr);
  }
  ASSERT_EQ(dir.size(), dirLength);
  SetInstallDir(dir.c_str());

  WorkerResult result = InstallWorker(nullptr);
  ASSERT_EQ(result.outcome, WorkerOutcome::Failed);
  const WorkerFailure* failure = &result.failure;
  EXPECT_EQ(failure->status, TransferStatus::WriteFailed);
  EXPECT_EQ(failure->kind, WorkerFailureKind::WriteFailed);
  // The reported path is cut to InstallPathSize - 1 characters and ends in "..." — shortened in
  // the report only, never on disk.
  EXPECT_EQ(strlen(failure->path), static_cast<size_t>(InstallPathSize - 1));
  EXPECT_STREQ(failure->path + InstallPathSize - 4, "...");
  // The first sample is the one that fails, so SamplesFirstIndex + 1 files are counted.
  EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(SamplesFirstIndex + 1));
  for (int i = 1; i < SamplesFirstIndex; ++i)
    EXPECT_TRUE(ReadWholeFile(InstalledPath(i)) == SourceBytes(i)) << FileName(i);
  // Nothing in the Samples folder, under any name.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\Samples\\*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    // Names starting with '.' are skipped, which excludes "." and "..".
    do entries += found.cFileName[0] != '.';
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0);
}

// The installation directory on a small filesystem that cannot hold the payload.
TEST_F(WorkerTest, FullDiskFailsWithoutReportingSuccess) {
  // Runs only when ENGINE_SMALL_DISK names a mount that holds the ".small-disk" marker file.
  const char* disk = std::getenv("ENGINE_SMALL_DISK");
  if (disk == nullptr || !FileExists(WindowsPathOf(disk) + "\\.small-disk"))
    GTEST_SKIP() << "no small filesystem was mounted";
  UseSetup(DemoSetupPath());
  std::string dir = WindowsPathOf(disk) + "\\Brenvaldt";
  RemoveTree(dir);
  SetInstallDir(dir.c_str());
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA(WindowsPathOf(disk).c_str(), &available, &total, &free));
  uint64_t payload = 0;
  for (int i = 1; i < WritableProgramRecord().FileCount; ++i) payload += SourceBytes(i).size();
  // Guards the premise that the payload, not counting the uninstaller, does not fit.
  ASSERT_LT(available.QuadPart, payload) << "the small filesystem holds the whole payload";

  WorkerResult result = InstallWorker(nullptr);
  ASSERT_EQ(result.outcome, WorkerOutcome::Failed);
  const WorkerFailure* failure = &result.failure;
  EXPECT_EQ(failure->status, TransferStatus::WriteFailed) << failure->path;
  EXPECT_EQ(failure->kind, WorkerFailureKind::WriteFailed);
  // The last counted file is the one that failed, so its index is the counter minus one.
  int failed = static_cast<int>(Progress.filesProcessed.load()) - 1;
  ASSERT_GE(failed, 0);
  EXPECT_EQ(std::string(failure->path), InstalledPath(failed));
  // Files before the failed one must match their sources; the failed one may be partly written and
  // is not compared.
  for (int i = 1; i < failed; ++i)
    EXPECT_TRUE(ReadWholeFile(InstalledPath(i)) == SourceBytes(i)) << FileName(i);
  for (int i = failed + 1; i < WritableProgramRecord().FileCount; ++i)
    EXPECT_FALSE(FileExists(InstalledPath(i))) << FileName(i);
  EXPECT_FALSE(AnyShortcutExists());
  RemoveTree(dir);
}

// Content that is not an executable cannot be started, and the main program must still end up
// under its name with no unpack copy left.
TEST_F(WorkerTest, UnpackRunThatCannotStartKeepsTheMainProgram) {
  std::string dir = Scratch() + "\\Unpack";
  CreateDirectoryA(dir.c_str(), nullptr);
  SetInstallDir(dir.c_str());
  std::string main = dir + "\\" + ProductProgramName;
  std::vector<char> notAProgram = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'x', 'e'};
  ASSERT_TRUE(WriteWholeFile(main, notAProgram));
  WritableProgramRecord().ProductOptions = RecordOptionUnpackRun;
  RunPostInstallUnpack();
  EXPECT_TRUE(ReadWholeFile(main) == notAProgram) << "the main program is back under its name";
  EXPECT_FALSE(FileExists(dir + "\\" + ProductUnpackName));
}

TEST_F(WorkerTest, UnpackRunLetsTheProductWriteItsMainProgram) {
  // Needs the real demo program, named through CINDERVANE_PROGRAM.
  if (DemoProgramPath().empty()) GTEST_SKIP() << "CINDERVANE_PROGRAM is not set";
  std::string dir = Scratch() + "\\Unpack";
  CreateDirectoryA(dir.c_str(), nullptr);
  SetInstallDir(dir.c_str());
  std::string main = dir + "\\" + ProductProgramName;
  ASSERT_TRUE(CopyFileTo(DemoProgramPath(), main));
  WritableProgramRecord().ProductOptions = RecordOptionUnpackRun;
  RunPostInstallUnpack();
  EXPECT_TRUE(ReadWholeFile(main) == ReadWholeFile(DemoProgramPath()));
  EXPECT_FALSE(FileExists(dir + "\\" + ProductUnpackName));
}

// A product whose record does not ask for the run (every product but the
// demo) has none: nothing is moved, started or logged.
TEST_F(WorkerTest, NoUnpackRunUnlessTheRecordAsksForIt) {
  // The log is opened around the call so that any unpack step would leave "Unpack" in it.
  std::string dir = Scratch() + "\\Unpack";
  CreateDirectoryA(dir.c_str(), nullptr);
  SetInstallDir(dir.c_str());
  std::string main = dir + "\\" + ProductProgramName;
  std::vector<char> program = {'M', 'Z'};
  ASSERT_TRUE(WriteWholeFile(main, program));
  std::string log = dir + "\\unpack.log";
  ASSERT_TRUE(OpenSetupLog(log.c_str(), "Lumenfold"));
  // Zero options must mean no run at all: the main program stays untouched and no unpack file
  // appears.
  WritableProgramRecord().ProductOptions = 0;
  RunPostInstallUnpack();
  CloseSetupLog();
  std::vector<char> logBytes = ReadWholeFile(log);
  std::string text(logBytes.begin(), logBytes.end());
  EXPECT_EQ(text.find("Unpack"), std::string::npos) << text;
  EXPECT_TRUE(ReadWholeFile(main) == program);
  EXPECT_FALSE(FileExists(dir + "\\" + ProductUnpackName));
  DeleteFileA(log.c_str());
}

}  // namespace
