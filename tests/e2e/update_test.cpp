// Updates: the setup run on a machine where a copy of the product is already
// installed, each copy made by a real setup run first. An update that succeeds
// leaves the new version complete and nothing of the old list behind; one that
// fails, is cancelled or is killed leaves the installed copy exactly as it was
// (after the next run has finished the rollback that a killed one left).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "integrity_support.h"
#include "support/wine_host.h"

namespace {

// Ids of the dialogs' controls and their buttons, as a person sees them.
constexpr int FinishButton = 6;
constexpr int MainText = 108;
constexpr int DirectoryLine = 115;
constexpr int ProgressCancel = 2;

const char AppsFolder[] = "C:\\Apps";
const char MovedDir[] = "C:\\Apps\\Cinder vane";
const char LogFolder[] = "C:\\logs";
const char JournalName[] = "Setup.journal";
const char BackupMark[] = ".~backup";
const char ConfirmText[] = "The setup is not finished! Do you really want to abort?";
const char HeldSample[] = "Samples\\Tiny.vane";

// One version of the demo product as a fixture setup packages it.
struct Version {
  const char* setup;
  const char* number;
  bool desktopShortcut;
  bool noise;       // ships Samples\Noise.dat
  bool newReadme;   // Readme.txt from UPDATE_README instead of the demo's own
};
const Version V1 = {"CindervaneSetup.exe", "1.0", true, true, false};
const Version V2 = {"CindervaneV2.exe", "2.0", true, true, true};
const Version V2Slim = {"CindervaneV2Slim.exe", "2.0", false, false, true};

std::vector<std::string> FilesOf(const Version& version) {
  std::vector<std::string> files;
  for (const char* name : InstalledFiles)
    if (version.noise || std::string(name) != "Samples\\Noise.dat") files.push_back(name);
  return files;
}

std::string SourceIn(const Version& version, const std::string& name) {
  if (version.newReadme && name == "Readme.txt") {
    const char* readme = std::getenv("UPDATE_README");
    return WindowsPathOf(readme != nullptr ? readme : "");
  }
  return SourceOf(name);
}

std::string WelcomeHead() { return std::string("Welcome to the ") + ProductName + " setup program.\n\n"; }
const char WelcomeTail[] = " on your computer, in the following directory:";

// The welcome's text for a run of `next` over `installed` (the fixtures'
// version numbers order as text).
std::string WelcomeText(const Version& installed, const Version& next) {
  std::string from = installed.number, to = next.number;
  std::string product = ProductName;
  if (from < to) return WelcomeHead() + "This setup will update " + product + " from V" + from + " to V" + to + WelcomeTail;
  if (from == to) return WelcomeHead() + "This setup will reinstall " + product + " V" + to + WelcomeTail;
  return WelcomeHead() + "This setup will replace " + product + " V" + from + " with the earlier V" + to + WelcomeTail;
}

// The welcome's text on a machine without an installed copy.
std::string CleanWelcomeText(const Version& next) {
  return WelcomeHead() + "This setup will install " + ProductName + " V" + next.number + WelcomeTail;
}

// The log's line that says which kind of run it is.
std::string KindLine(const Version& installed, const Version& next) {
  std::string from = installed.number, to = next.number;
  if (from < to) return "Update from V" + from + " to V" + to;
  if (from == to) return "Reinstall of V" + to;
  return "Downgrade from V" + from + " to V" + to;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What a shortcut starts: its target and arguments; "<unreadable>" when it cannot be read.
std::string LinkCommand(const std::string& link) {
  std::string command = "<unreadable>";
  IShellLinkA* shellLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shellLink))))
    return command;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
    char target[MAX_PATH] = "", arguments[MAX_PATH] = "";
    if (SUCCEEDED(file->Load(wide, STGM_READ)) &&
        SUCCEEDED(shellLink->GetPath(target, MAX_PATH, nullptr, 0)) &&
        SUCCEEDED(shellLink->GetArguments(arguments, MAX_PATH)))
      command = std::string(target) + " " + arguments;
    file->Release();
  }
  shellLink->Release();
  return command;
}

// The major number of a program's file version.
int MajorVersionOf(const std::string& program) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
  if (size == 0) return -1;
  std::vector<char> info(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(program.c_str(), 0, size, info.data()) ||
      !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
    return -1;
  return HIWORD(fixed->dwFileVersionMS);
}

std::string Today() {
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  return date;
}

// The version complete in dir: exactly its files (and the user's own, in
// extras) below it, with their packaged bytes; its shortcuts, pointing into
// dir; its uninstall key, every value.
void ExpectInstalledCopy(const Version& version, const std::string& dir,
                         std::vector<std::string> extras = {}) {
  SCOPED_TRACE(std::string("V") + version.number + " in " + dir);
  std::vector<std::string> expected = FilesOf(version);
  expected.push_back("Samples");
  expected.insert(expected.end(), extras.begin(), extras.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(dir), expected);

  uint64_t bytes = 0;
  for (const std::string& name : FilesOf(version)) {
    SCOPED_TRACE(name);
    std::vector<char> installed = ReadWholeFile(dir + "\\" + name);
    bytes += installed.size();
    if (name == "Uninst.exe") {
      EXPECT_EQ(MajorVersionOf(dir + "\\" + name), version.number[0] - '0') << "the uninstaller of another version";
    } else {
      EXPECT_TRUE(installed == ReadWholeFile(SourceIn(version, name))) << "not the packaged bytes";
    }
  }

  std::vector<std::string> links = Shortcuts();
  for (size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i]);
    bool wanted = i + 1 < links.size() || version.desktopShortcut;
    ASSERT_EQ(FileExists(links[i]), wanted);
    if (wanted) {
      EXPECT_NE(Lower(LinkCommand(links[i])).find(Lower(dir + "\\")), std::string::npos) << LinkCommand(links[i]);
    }
  }

  std::string key = UninstallKeyPath();
  EXPECT_EQ(RegString(key, "DisplayName"), ProductName);
  EXPECT_EQ(RegString(key, "DisplayVersion"), version.number);
  EXPECT_EQ(RegString(key, "UninstallString"), Quoted(dir + "\\Uninst.exe"));
  EXPECT_EQ(RegString(key, "QuietUninstallString"), Quoted(dir + "\\Uninst.exe") + " /VERYSILENT");
  EXPECT_EQ(RegString(key, "InstallLocation"), dir);
  EXPECT_EQ(RegString(key, "DisplayIcon"), Quoted(dir + "\\Cindervane.exe") + ",0");
  EXPECT_EQ(RegString(key, "Publisher"), "Brenvaldt");
  EXPECT_NE(RegString(key, "URLInfoAbout"), "<missing>");
  EXPECT_EQ(RegDword(key, "EstimatedSize"), static_cast<DWORD>((bytes + 1023) / 1024));
  EXPECT_EQ(RegString(key, "InstallDate"), Today());
  EXPECT_EQ(RegDword(key, "NoModify"), 1u);
  EXPECT_EQ(RegDword(key, "NoRepair"), 1u);
}

// Everything an installed copy consists of, to compare before and after a run
// that must leave it alone: the files below its folder and their bytes, every
// value of its uninstall key, the shortcut files and their bytes.
struct InstalledState {
  std::vector<std::string> files;
  std::map<std::string, std::vector<char>> bytes;
  std::map<std::string, std::string> keyValues;
  std::map<std::string, std::vector<char>> links;
};

InstalledState Capture(const std::string& dir) {
  InstalledState state;
  state.files = FilesBelow(dir);
  for (const std::string& name : state.files) {
    std::string path = dir + "\\" + name;
    if (!(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) state.bytes[name] = ReadWholeFile(path);
  }
  state.keyValues = KeyValues(UninstallKeyPath());
  for (const std::string& link : Shortcuts())
    if (FileExists(link)) state.links[link] = ReadWholeFile(link);
  return state;
}

void ExpectUnchanged(const InstalledState& before, const std::string& dir) {
  InstalledState now = Capture(dir);
  EXPECT_EQ(now.files, before.files) << "files below " << dir;
  for (const auto& [name, bytes] : before.bytes) {
    auto found = now.bytes.find(name);
    EXPECT_TRUE(found != now.bytes.end() && found->second == bytes) << name << " changed";
  }
  EXPECT_EQ(now.keyValues, before.keyValues) << "the uninstall key";
  std::vector<std::string> linksBefore, linksNow;
  for (const auto& [link, bytes] : before.links) linksBefore.push_back(link);
  for (const auto& [link, bytes] : now.links) linksNow.push_back(link);
  EXPECT_EQ(linksNow, linksBefore);
  for (const auto& [link, bytes] : before.links) {
    auto found = now.links.find(link);
    EXPECT_TRUE(found != now.links.end() && found->second == bytes) << link << " changed";
  }
}

// A fixture setup (copied into a download folder of its own first) or an
// installed uninstaller, run by the update tests.
class UpdateRun : public StartedRun {
 public:
  UpdateRun(const Version& version, const std::string& switches) : UpdateRun(FixtureSetup(version.setup), switches, true) {}
  // A setup file (copied first) or a command line (started as it is).
  UpdateRun(const std::string& program, const std::string& switches, bool copy)
      : StartedRun(program, switches, copy ? "UpdateRun" : nullptr, "CindervaneSetup.exe", 4 * DialogWait) {}
};

// A fixture setup run under switches to its end; its exit code.
DWORD RunSetup(const Version& version, const std::string& switches, std::string* windows = nullptr) {
  UpdateRun run(version, switches);
  return run.Wait(windows);
}

// Presses the box's button with that id, or OK where it has none (a box that
// was not expected, so that the run ends).
void Answer(HWND box, int button) {
  Press(box, GetDlgItem(box, button) != nullptr ? button : IDOK);
  WaitGone(box);
}

// The finish dialog, once the copy has ended; null when the run ends or shows a
// box first (its text goes to *seen, and it is answered).
HWND WaitFinished(const StartedRun& run, std::string* seen) {
  DWORD start = GetTickCount();
  while (run.Running() && GetTickCount() - start < 4 * DialogWait) {
    HWND finish = WaitDialog(run.id(), "Finished", 0);
    if (finish != nullptr) return finish;
    HWND box = WaitDialog(run.id(), "Install", 0);
    if (box != nullptr) {
      *seen += "box: " + MessageText(box) + "\n";
      Answer(box, IDCANCEL);
    }
    Sleep(30);
  }
  return nullptr;
}


std::string LogSwitch(const std::string& log) { return "/LOG=" + Quoted(log); }

// The box about a held file: "another program" where the holder is not known
// (Wine's Restart Manager names none), or the holder's name.
void ExpectHeldFileText(const std::string& text, const std::string& path) {
  std::string unknown = "The file " + path +
                        " is in use by another program and cannot be replaced.\n\nClose that program "
                        "and click Retry, or click Cancel to stop the setup; the installed version "
                        "stays as it was.";
  std::string head = "The file " + path + " is in use by ";
  std::string tail = " and cannot be replaced.\n\n";
  bool named = text.compare(0, head.size(), head) == 0 && text.find(tail) != std::string::npos &&
               text.find("click Retry, or click Cancel to stop the setup; the installed version stays as it was.") !=
                   std::string::npos;
  EXPECT_TRUE(text == unknown || named) << text;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveTree(AppsFolder);
    RemoveTree(LogFolder);
    CreateDirectoryA(LogFolder, nullptr);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    RemoveTree(AppsFolder);
    RemoveTree(LogFolder);
  }
  // Installs a version as a deployment tool does, into the default folder (*dir).
  ::testing::AssertionResult InstallFirst(const Version& version, std::string* dir) {
    std::string log = Log("first.log");
    *dir = DefaultInstallDir();
    DWORD code = RunSetup(version, "/VERYSILENT /SUPPRESSMSGBOXES " + LogSwitch(log));
    if (code != 0 || RegString(UninstallKeyPath(), "DisplayVersion") != version.number)
      return ::testing::AssertionFailure() << "the first install of V" << version.number << " ended with "
                                           << code << ":\n" << ReadText(log);
    return ::testing::AssertionSuccess();
  }
  // A log's path, with no file there yet: a run watched through its log is
  // never judged by the log of an earlier run.
  std::string Log(const char* name) {
    std::string path = std::string(LogFolder) + "\\" + name;
    DeleteFileA(path.c_str());
    return path;
  }
  PrefixGuard guard_;
};

// --- The table of updates ----------------------------------------------------

struct UpdateCase {
  const char* id;
  const Version* installed;
  const Version* next;
  bool moves;                   // to MovedDir through /DIR
  const char* userFile;         // a file of the user's, put into the installed folder first; may be null
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.id; }

const UpdateCase UpdateCases[] = {
    {"NewerVersion", &V1, &V2, false, "Samples\\My wind.vane"},
    {"SameVersion", &V1, &V1, false, nullptr},
    {"OlderVersion", &V2, &V1, false, nullptr},
    {"NewerVersionDropsASampleAndTheDesktopShortcut", &V1, &V2Slim, false, nullptr},
    {"NewerVersionIntoAnotherFolder", &V1, &V2, true, nullptr},
    {"NewerVersionIntoAnotherFolderUsersFileStays", &V1, &V2, true, "Notes.txt"},
};

class Updates : public UpdateTest, public ::testing::WithParamInterface<UpdateCase> {
 protected:
  // Installs the case's first version, with the user's file, into *dir.
  ::testing::AssertionResult Prepare(std::string* dir) {
    ::testing::AssertionResult installed = InstallFirst(*GetParam().installed, dir);
    if (installed && GetParam().userFile != nullptr)
      WriteWholeFile(*dir + "\\" + GetParam().userFile, {'m', 'i', 'n', 'e'});
    return installed;
  }
  std::string TargetDir(const std::string& installedDir) const {
    return GetParam().moves ? MovedDir : installedDir;
  }
  std::string DirSwitch() const { return GetParam().moves ? std::string(" /DIR=") + Quoted(MovedDir) : ""; }

  // After the run: the new version complete, nothing of the old list left.
  void ExpectOutcome(const std::string& installedDir, const std::string& log) {
    const UpdateCase& c = GetParam();
    std::string text = ReadText(log);
    EXPECT_NE(LogLineStarting(text, std::string("Installed copy found: ") + ProductName + " V" +
                                        c.installed->number + " in " + installedDir),
              "")
        << text;
    EXPECT_NE(LogLineStarting(text, KindLine(*c.installed, *c.next)), "") << text;
    std::vector<std::string> userFiles;
    if (c.userFile != nullptr && !c.moves) userFiles.push_back(c.userFile);
    ExpectInstalledCopy(*c.next, TargetDir(installedDir), userFiles);
    if (c.moves) {
      // The old folder keeps only what its list does not name.
      if (c.userFile != nullptr) {
        EXPECT_EQ(FilesBelow(installedDir), std::vector<std::string>{c.userFile});
      } else {
        EXPECT_FALSE(FileExists(installedDir)) << "the old folder stayed: " << ::testing::PrintToString(FilesBelow(installedDir));
      }
    }
  }
};

TEST_P(Updates, UnderVerySilent) {
  std::string dir;
  ASSERT_TRUE(Prepare(&dir));
  std::string log = Log("update.log");
  std::string windows;
  EXPECT_EQ(RunSetup(*GetParam().next, "/VERYSILENT /SUPPRESSMSGBOXES " + LogSwitch(log) + DirSwitch(), &windows),
            0u)
      << ReadText(log);
  EXPECT_EQ(windows, "") << "windows appeared under /VERYSILENT";
  ExpectOutcome(dir, log);
}

TEST_P(Updates, ThroughTheDialogs) {
  const UpdateCase& c = GetParam();
  std::string dir;
  ASSERT_TRUE(Prepare(&dir));
  std::string log = Log("update.log");
  UpdateRun run(*c.next, LogSwitch(log) + DirSwitch());
  ASSERT_TRUE(run.started());
  HWND welcome = WaitDialog(run.id(), "Install");
  ASSERT_NE(welcome, nullptr) << "no welcome dialog";
  EXPECT_EQ(ControlText(welcome, MainText), WelcomeText(*c.installed, *c.next));
  EXPECT_EQ(ControlText(welcome, DirectoryLine), TargetDir(dir));
  Press(welcome, FinishButton);
  ASSERT_TRUE(WaitGone(welcome));
  std::string seen;
  HWND finish = WaitFinished(run, &seen);
  ASSERT_NE(finish, nullptr) << "no finish dialog; " << seen << ReadText(log);
  FinishWithoutRunning(finish);
  EXPECT_EQ(run.Wait(), 0u);
  EXPECT_EQ(FindWindowA("CindervaneWindow", nullptr), nullptr) << "the product was started";
  ExpectOutcome(dir, log);
}

INSTANTIATE_TEST_SUITE_P(Table, Updates, ::testing::ValuesIn(UpdateCases),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.id; });

// --- Updates that must change nothing --------------------------------------------

using UpdateStopped = UpdateTest;

TEST_F(UpdateStopped, HeldFileWithoutBoxesIsFourAndChangesNothing) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  InstalledState before = Capture(dir);
  std::string held = dir + "\\" + HeldSample;
  for (const char* switches : {"/VERYSILENT", "/SILENT /SUPPRESSMSGBOXES"}) {
    SCOPED_TRACE(switches);
    FileHolder holder(held);
    ASSERT_TRUE(holder.held());
    std::string log = Log("held.log");
    std::string windows;
    EXPECT_EQ(RunSetup(V2, std::string(switches) + " " + LogSwitch(log), &windows), 4u);
    EXPECT_EQ(windows.find("#32770 'Install'"), std::string::npos) << "a box: " << windows;
    std::string text = ReadText(log);
    EXPECT_NE(LogLineStarting(text, "File in use:").find(held), std::string::npos) << text;
    holder.Release();
    ExpectUnchanged(before, dir);
  }
}

TEST_F(UpdateStopped, HeldFileUnderSilentAsksAndCancelIsFour) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  InstalledState before = Capture(dir);
  std::string held = dir + "\\" + HeldSample;
  FileHolder holder(held);
  ASSERT_TRUE(holder.held());
  std::string log = Log("held.log");
  UpdateRun run(V2, "/SILENT " + LogSwitch(log));
  ASSERT_TRUE(run.started());
  HWND box = WaitDialog(run.id(), "Install", 4 * DialogWait);
  ASSERT_NE(box, nullptr) << "no box about the held file";
  ExpectHeldFileText(MessageText(box), held);
  EXPECT_NE(GetDlgItem(box, IDRETRY), nullptr);
  EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
  Answer(box, IDCANCEL);
  EXPECT_EQ(run.Wait(), 4u);
  EXPECT_NE(LogLineStarting(ReadText(log), "Answered Cancel"), "") << ReadText(log);
  holder.Release();
  ExpectUnchanged(before, dir);
}

TEST_F(UpdateStopped, HeldFileRetryOnceItIsLetGoCompletesTheUpdate) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  std::string held = dir + "\\" + HeldSample;
  FileHolder holder(held);
  ASSERT_TRUE(holder.held());
  std::string log = Log("retry.log");
  UpdateRun run(V2, LogSwitch(log));
  ASSERT_TRUE(run.started());
  HWND welcome = WaitDialog(run.id(), "Install");
  ASSERT_NE(welcome, nullptr);
  Press(welcome, FinishButton);
  ASSERT_TRUE(WaitGone(welcome));
  // Retry while it is still held asks again; once it is let go, the update goes on.
  for (bool stillHeld : {true, false}) {
    SCOPED_TRACE(stillHeld ? "Retry while held" : "Retry after the release");
    HWND box = WaitDialog(run.id(), "Install", 4 * DialogWait);
    ASSERT_NE(box, nullptr) << "no box about the held file";
    std::string text = MessageText(box);
    ExpectHeldFileText(text, held);
    if (!stillHeld) holder.Release();
    Answer(box, IDRETRY);
    ASSERT_FALSE(HasFailure()) << text;
  }
  std::string seen;
  HWND finish = WaitFinished(run, &seen);
  ASSERT_NE(finish, nullptr) << "no finish dialog; " << seen;
  FinishWithoutRunning(finish);
  EXPECT_EQ(run.Wait(), 0u);
  ExpectInstalledCopy(V2, dir);
  // Each box's answer is logged as the button pressed.
  std::string text = ReadText(log);
  size_t retries = 0;
  for (size_t at = text.find("Answered Retry\r\n"); at != std::string::npos; at = text.find("Answered Retry\r\n", at + 1))
    ++retries;
  EXPECT_EQ(retries, 2u) << text;
}

TEST_F(UpdateStopped, CancelInTheProgressIsFiveAndChangesNothing) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  InstalledState before = Capture(dir);
  std::string log = Log("cancel.log");
  UpdateRun run(V2, "/SILENT " + LogSwitch(log));
  ASSERT_TRUE(run.started());
  HWND progress = WaitDialog(run.id(), "Installing", 4 * DialogWait);
  ASSERT_NE(progress, nullptr) << "no progress dialog";
  // Once several files have been replaced.
  while (FilesLogged(ReadText(log), dir) < 3 && run.Running()) Sleep(5);
  Press(progress, ProgressCancel);
  HWND box = WaitDialog(run.id(), "Confirm");
  ASSERT_NE(box, nullptr) << "no question; the log:\n" << ReadText(log);
  EXPECT_EQ(MessageText(box), ConfirmText);
  Answer(box, IDYES);
  std::string windows;
  EXPECT_EQ(run.Wait(&windows), 5u);
  EXPECT_EQ(windows.find("Finished"), std::string::npos) << windows;
  ExpectUnchanged(before, dir);
}

TEST_F(UpdateStopped, DamagedEntryAfterSeveralFilesIsFourAndChangesNothing) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  InstalledState before = Capture(dir);
  // Season.vane comes after the programs, the readme, the help and three samples.
  std::string source = FixtureSetup(V2.setup);
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(EntryData(source, "File7", &offset, &size));
  std::vector<char> bytes = WithoutIntegrityEntry(ReadWholeFile(source), source);
  bytes[offset + size / 2] ^= 0x5A;  // inside the block data: its checksum no longer holds
  std::string folder = MakeScratchFolder("DamagedUpdate");
  std::string damaged = folder + "\\damaged.exe";
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  std::string log = Log("damaged.log");
  {
    UpdateRun run(damaged, "/VERYSILENT " + LogSwitch(log), true);
    EXPECT_EQ(run.Wait(), 4u);
  }
  std::string text = ReadText(log);
  EXPECT_GE(FilesLogged(text, dir), 3) << text;
  EXPECT_NE(text.find("Damaged or missing data for: " + dir + "\\Samples\\Season.vane"), std::string::npos) << text;
  ExpectUnchanged(before, dir);
  RemoveTree(folder);
}

// --- A running program, a killed run, an orphaned key ------------------------

// The installed main program as a running process: its image mapped the way a
// running program's is, and no window that the setup could ask to quit.
TEST_F(UpdateTest, RunningMainProgramIsReplaced) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  std::string program = dir + "\\Cindervane.exe";
  std::vector<char> line(program.begin(), program.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running = {};
  ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, dir.c_str(), &startup, &running));
  std::string log = Log("running.log");
  DWORD code = RunSetup(V2, "/VERYSILENT " + LogSwitch(log));
  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, 10000);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
  std::string text = ReadText(log);
  EXPECT_EQ(code, 0u) << text;
  // A backup the system would not delete is left for the restart, and said so.
  std::vector<std::string> scheduled;
  for (const std::string& name : FilesBelow(dir))
    if (name.find(BackupMark) != std::string::npos &&
        LogLineStarting(text, "Backup scheduled for deletion at restart:").find(dir + "\\" + name) != std::string::npos)
      scheduled.push_back(name);
  ExpectInstalledCopy(V2, dir, scheduled);

  // Once the program has ended, the uninstaller takes such a backup with the
  // product: nothing of it is left in the folder.
  std::string removalLog = Log("running-removal.log");
  UpdateRun removal(RegString(UninstallKeyPath(), "QuietUninstallString"), LogSwitch(removalLog), false);
  ASSERT_TRUE(removal.started());
  std::string windows;
  EXPECT_EQ(removal.Wait(&windows), 0u) << ReadText(removalLog);
  DWORD start = GetTickCount();
  while ((FileExists(dir) || !SelfRemovalBatchesLeft().empty()) && GetTickCount() - start < 4 * DialogWait) Sleep(100);
  EXPECT_EQ(FilesBelow(dir), std::vector<std::string>{}) << "left in " << dir << "\n" << ReadText(removalLog);
  EXPECT_FALSE(FileExists(dir));
}

// The system's list of files to delete at the next restart, kept as it was
// found: the test's entries never reach a restart of the prefix.
class PendingDeletions {
 public:
  PendingDeletions() { had_ = Read(&saved_); }
  ~PendingDeletions() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (had_)
      RegSetValueExA(key, Value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(saved_.data()),
                     static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueA(key, Value);
    RegCloseKey(key);
  }
  PendingDeletions(const PendingDeletions&) = delete;
  PendingDeletions& operator=(const PendingDeletions&) = delete;
  // True when the list names path (in any letter case, as the system writes it).
  bool Names(const std::string& path) const {
    std::string now;
    Read(&now);
    std::string list = Lower(now), wanted = Lower(path);
    for (size_t at = list.find(wanted); at != std::string::npos; at = list.find(wanted, at + 1))
      if (at + wanted.size() == list.size() || list[at + wanted.size()] == '\0') return true;
    return false;
  }

 private:
  static constexpr char Key[] = "System\\CurrentControlSet\\Control\\Session Manager";
  static constexpr char Value[] = "PendingFileRenameOperations";
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static bool Read(std::string* bytes) {
    bytes->clear();
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0, type = 0;
    bool found = RegQueryValueExA(key, Value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
      bytes->resize(size);
      found = RegQueryValueExA(key, Value, nullptr, &type, reinterpret_cast<BYTE*>(&(*bytes)[0]), &size) ==
              ERROR_SUCCESS;
      bytes->resize(found ? size : 0);
    }
    RegCloseKey(key);
    return found;
  }
  std::string saved_;
  bool had_ = false;
};

// A file held open when it should go (a sample the update drops, a file the
// uninstaller removes) does not stop the run: the system deletes it at the
// next restart, and the log says so.
TEST_F(UpdateTest, HeldFileThatShouldGoIsDeletedAtRestart) {
  PendingDeletions pending;
  std::string dir;
  ASSERT_TRUE(InstallFirst(V1, &dir));
  struct Step {
    const char* label;
    const char* heldFile;
    bool uninstall;  // else the update to V2Slim, which drops the held sample
  };
  const Step steps[] = {{"dropped by the update", "Samples\\Noise.dat", false},
                        {"removed by the uninstaller", "Samples\\Season.vane", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    std::string held = dir + "\\" + step.heldFile;
    FileHolder holder(held);
    ASSERT_TRUE(holder.held());
    std::string log = Log("held-goes.log");
    std::string windows;
    if (step.uninstall) {
      UpdateRun removal(RegString(UninstallKeyPath(), "QuietUninstallString"), LogSwitch(log), false);
      ASSERT_TRUE(removal.started());
      EXPECT_EQ(removal.Wait(&windows), 0u) << ReadText(log);
    } else {
      EXPECT_EQ(RunSetup(V2Slim, "/VERYSILENT " + LogSwitch(log), &windows), 0u) << ReadText(log);
    }
    std::string text = ReadText(log);
    EXPECT_NE(LogLineStarting(text, "In use, scheduled for deletion at restart: " + held), "") << text;
    EXPECT_EQ(LogLineStarting(text, "Could not remove " + held), "") << text;
    EXPECT_TRUE(pending.Names(held)) << held;
    holder.Release();
    if (step.uninstall) {
      // The self-removal batch outlives the uninstaller: the next test installs
      // into the same folder only once it is done.
      DWORD start = GetTickCount();
      while (!SelfRemovalBatchesLeft().empty() && GetTickCount() - start < 4 * DialogWait) Sleep(100);
      EXPECT_EQ(SelfRemovalBatchesLeft(), "");
    }
  }
}

TEST_F(UpdateTest, KilledUpdateIsRolledBackByTheNextRun) {
  enum class Next { Setup, Uninstaller };
  for (Next next : {Next::Setup, Next::Uninstaller}) {
    SCOPED_TRACE(next == Next::Setup ? "the setup again" : "the installed uninstaller");
    PrefixGuard guard;
    std::string dir;
    ASSERT_TRUE(InstallFirst(V1, &dir));
    std::string killedLog = Log("killed.log");
    {
      UpdateRun killed(V2, "/VERYSILENT " + LogSwitch(killedLog));
      ASSERT_TRUE(killed.started());
      while (FilesLogged(ReadText(killedLog), dir) < 3 && killed.Running()) Sleep(2);
      ASSERT_TRUE(killed.Kill()) << "the update ended before it could be killed";
    }
    ASSERT_TRUE(FileExists(dir + "\\" + JournalName))
        << "no journal after the kill; in the folder: " << ::testing::PrintToString(FilesBelow(dir)) << "\n"
        << ReadText(killedLog);

    std::string log = Log("next.log");
    std::string windows;
    if (next == Next::Setup) {
      EXPECT_EQ(RunSetup(V2, "/VERYSILENT " + LogSwitch(log)), 0u) << ReadText(log);
    } else {
      UpdateRun removal(RegString(UninstallKeyPath(), "QuietUninstallString"), LogSwitch(log), false);
      ASSERT_TRUE(removal.started());
      EXPECT_EQ(removal.Wait(&windows), 0u) << ReadText(log);
    }
    std::string text = ReadText(log);
    std::string journalLine = LogLineStarting(text, "Journal found:");
    EXPECT_NE(journalLine, "") << text;
    EXPECT_NE(LogLineStarting(text, "Rollback: "), "") << text;
    // The rollback comes before the run's own work: the setup then finds the
    // installed copy as it was, the uninstaller removes it.
    std::string firstOwnStep = next == Next::Setup ? "Installed " + dir + "\\" : "Removed " + dir + "\\Cindervane.exe";
    if (!journalLine.empty()) {
      EXPECT_LT(text.find(journalLine), text.find(firstOwnStep)) << text;
    }
    if (next == Next::Setup) {
      EXPECT_NE(LogLineStarting(text, KindLine(V1, V2)), "") << text;
      ExpectInstalledCopy(V2, dir);
    } else {
      EXPECT_EQ(windows, "");
      DWORD start = GetTickCount();
      while ((FileExists(dir) || !SelfRemovalBatchesLeft().empty()) && GetTickCount() - start < 4 * DialogWait) Sleep(100);
      EXPECT_EQ(FilesBelow(dir), std::vector<std::string>{}) << "left in " << dir;
      EXPECT_FALSE(FileExists(dir));
      EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
      for (const std::string& link : Shortcuts()) EXPECT_FALSE(FileExists(link)) << link;
    }
  }
}

TEST_F(UpdateTest, OrphanedKeyInstallsAsOnACleanMachine) {
  struct Case {
    const char* label;
    const char* removed;  // below the installed folder; empty: the folder itself
    bool dialogs;
  };
  for (const Case& c : {Case{"folder deleted, through the dialogs", "", true},
                        Case{"folder deleted, /VERYSILENT", "", false},
                        Case{"uninstaller deleted, /VERYSILENT", "\\Uninst.exe", false}}) {
    SCOPED_TRACE(c.label);
    PrefixGuard guard;
    std::string dir;
    ASSERT_TRUE(InstallFirst(V1, &dir));
    if (c.removed[0] == '\0') {
      RemoveTree(dir);
    } else {
      DeleteFileA((dir + c.removed).c_str());
    }
    std::string log = Log("orphan.log");
    if (c.dialogs) {
      UpdateRun run(V1, LogSwitch(log));
      ASSERT_TRUE(run.started());
      HWND welcome = WaitDialog(run.id(), "Install");
      ASSERT_NE(welcome, nullptr);
      EXPECT_EQ(ControlText(welcome, MainText), CleanWelcomeText(V1));
      EXPECT_EQ(ControlText(welcome, DirectoryLine), DefaultInstallDir());
      Press(welcome, FinishButton);
      ASSERT_TRUE(WaitGone(welcome));
      std::string seen;
      HWND finish = WaitFinished(run, &seen);
      ASSERT_NE(finish, nullptr) << "no finish dialog; " << seen;
      FinishWithoutRunning(finish);
      EXPECT_EQ(run.Wait(), 0u);
    } else {
      EXPECT_EQ(RunSetup(V1, "/VERYSILENT " + LogSwitch(log)), 0u);
    }
    std::string text = ReadText(log);
    EXPECT_NE(LogLineStarting(text, "Orphaned uninstall key"), "") << text;
    EXPECT_EQ(LogLineStarting(text, "Installed copy found:"), "") << text;
    ExpectInstalledCopy(V1, dir);
  }
}

}  // namespace
