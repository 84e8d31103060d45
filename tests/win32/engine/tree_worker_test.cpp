// The install worker on a product of folders (a file table), built by
// mksetup: folders parent first, every row's bytes, attributes and time, the
// uninstaller carrying the table, a damaged row rolled back, an update that
// removes what the new version dropped and keeps what the user added, and the
// removal by the uninstaller's own table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "archive/archive.h"
#include "archive/file_table.h"
#include "engine/install_journal.h"
#include "engine/install_worker.h"
#include "engine/installed_copy.h"
#include "engine/product_removal.h"
#include "engine/program_table.h"
#include "engine/progress_protocol.h"
#include "engine/worker_fixture.h"
#include "startup/installed_record.h"
#include "support/wide_paths.h"
#include "support/wine_host.h"

namespace {

std::string TreeSetup(int version) {
  const char* base = std::getenv("ENGINE_TREE_SETUP");
  return base != nullptr ? WindowsPathOf(std::string(base) + std::to_string(version) + ".exe") : std::string();
}

std::string TreeFiles() {
  const char* files = std::getenv("ENGINE_TREE_FILES");
  return files != nullptr ? WindowsPathOf(files) : std::string();
}

// The installed tree's files of version 1, below the installation folder.
const char* const TreeV1Files[] = {"top.txt", "bin\\app.exe", "docs\\readme.txt", "docs\\deep\\notes.txt",
                                   "old\\gone.txt"};

// A host path given by the build, in its Windows form; empty when not given.
std::string HostPathOf(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

// The bytes of the file at a UTF-8 path, read through the wide calls; empty
// when it cannot be opened.
std::vector<char> ReadWideFile(const std::string& utf8Path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileW(WideOf(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  CloseHandle(file);
  return bytes;
}

// The Unicode tree's files below the installation folder (UTF-8), files
// before their folders: the order to remove them in.
const char* const UnicodeTreeFiles[] = {u8"Ελληνικά\\άλφα.txt", u8"日本語\\説明\\読んで.txt", u8"🎉 party.txt",
                                        u8"café.txt", "plain.txt"};
const char* const UnicodeTreeFolders[] = {u8"Ελληνικά", u8"日本語\\説明", u8"日本語"};

// A copy of setup at copy with the last byte of its PAYLOAD changed: the last
// row's CRC-32 fails, after the rows before it were written.
bool WriteDamagedCopy(const std::string& setup, const std::string& copy) {
  std::vector<char> bytes = ReadWholeFile(setup);
  ArchiveReader& reader = *new ArchiveReader;
  bool opened = OpenInputArchive(reader, setup.c_str());
  const ArchiveEntry* payload = opened ? FindEntry(reader, PayloadEntryName, FindData) : nullptr;
  size_t last = payload != nullptr ? EntryDataOffset(*payload) + EntryStoredSize(*payload) - 1 : 0;
  if (opened) CloseArchive(reader);
  delete &reader;
  if (payload == nullptr || last >= bytes.size()) return false;
  bytes[last] = static_cast<char>(bytes[last] ^ 0x20);
  return WriteWholeFile(copy, bytes);
}

// A string value of a key under HKEY_LOCAL_MACHINE read with the wide call, in UTF-8.
std::string ReadWideRegistryString(const std::string& keyPath, const wchar_t* valueName) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideOf(keyPath).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return "<missing>";
  wchar_t value[1024] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  LONG status = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "<missing>";
  char text[3072];
  return WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, nullptr, nullptr) > 0 ? text : "";
}

uint64_t LastWriteOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

class TreeWorkerTest : public WorkerTest {
 protected:
  void TearDown() override {
    // The table's read-only file would keep the scratch folder.
    SetFileAttributesA((Dir() + "\\docs\\readme.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    // The scratch folder's own removal takes ANSI names only.
    ClearWideFolder(Scratch());
    UnloadProgramTable();
    WorkerTest::TearDown();
    // The update's copy found is forgotten with its key: the next test installs afresh.
    FindInstalledCopy();
  }
  // Opens version's setup with its table, as the installer does at start.
  void UseTree(int version) {
    UnloadProgramTable();
    CloseArchive(archive_);
    UseSetup(TreeSetup(version));
    ASSERT_EQ(LoadProgramTable(false), ProgramTableState::Loaded);
  }
  std::string Dir() const { return InstallDir(); }
  WorkerResult Install() {
    Progress.stopCopying.store(0);
    WorkerResult result = InstallWorker(nullptr);
    if (result.outcome != WorkerOutcome::Installed) RollBackJournal(InstallDir(), nullptr, nullptr);
    return result;
  }
};

TEST_F(TreeWorkerTest, InstallsFoldersFilesTimesAttributesAndTheCarriedTable) {
  UseTree(1);
  ASSERT_EQ(Install().outcome, WorkerOutcome::Installed);
  for (const char* name : TreeV1Files) {
    SCOPED_TRACE(name);
    std::string path = Dir() + "\\" + name;
    ASSERT_TRUE(FileExists(path));
    EXPECT_TRUE(ReadWholeFile(path) == ReadWholeFile(TreeFiles() + "\\" + name));
    // The source's time, to the second the packager read it at.
    uint64_t installed = LastWriteOf(path), source = LastWriteOf(TreeFiles() + "\\" + name);
    EXPECT_LT(installed > source ? installed - source : source - installed, 20000000u);
  }
  EXPECT_NE(GetFileAttributesA((Dir() + "\\docs\\readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesA((Dir() + "\\top.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(FileExists(Dir() + "\\" + JournalFileName)) << "the journal goes with a finished run";

  // The uninstaller carries the table and not the files' data.
  ArchiveReader& uninstaller = *new ArchiveReader;
  ASSERT_TRUE(OpenInputArchive(uninstaller, (Dir() + "\\Uninst.exe").c_str()));
  EXPECT_NE(FindEntry(uninstaller, FileTableEntryName, FindData), nullptr);
  EXPECT_EQ(FindEntry(uninstaller, PayloadEntryName, FindData), nullptr);
  CloseArchive(uninstaller);
  delete &uninstaller;
  static LoadedFileTable carried;
  EXPECT_EQ(ReadInstalledFileTable((Dir() + "\\Uninst.exe").c_str(), WritableProgramRecord(), &carried),
            TableStatus::Ok);
  EXPECT_EQ(carried.view.fileCount, 5u);
  FreeFileTable(&carried);

  // The main program's link and the key's icon.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, UninstallKeyOf("TreeTest").c_str(), "DisplayIcon"),
            "\"" + Dir() + "\\bin\\app.exe\",0");
  const InstallTable& table = WorkerInstallTable();
  ASSERT_GE(table.mainProgram, 0);
  EXPECT_EQ(std::string(table.files[table.mainProgram].path), Dir() + "\\bin\\app.exe");
}

// Greek, Japanese, an emoji and a code page 1252 name in one table, which no
// ANSI code page holds together: each is installed under its exact name
// through the wide calls, with its bytes as packaged.
TEST_F(TreeWorkerTest, InstallsNamesOfAnyScriptUnderTheirExactNames) {
  UnloadProgramTable();
  CloseArchive(archive_);
  UseSetup(HostPathOf("ENGINE_UNICODE_SETUP"));
  ASSERT_EQ(LoadProgramTable(false), ProgramTableState::Loaded);
  WorkerResult result = Install();
  ASSERT_EQ(result.outcome, WorkerOutcome::Installed) << result.failure.path;
  EXPECT_TRUE(WorkerInstallTable().utf8);
  const std::string source = HostPathOf("ENGINE_UNICODE_FILES");
  for (const char* name : UnicodeTreeFiles) {
    SCOPED_TRACE(name);
    std::vector<char> installed = ReadWideFile(Dir() + "\\" + name);
    EXPECT_FALSE(installed.empty()) << "not installed under its exact name";
    EXPECT_TRUE(installed == ReadWideFile(source + "\\" + name));
  }
  EXPECT_FALSE(FileExists(Dir() + "\\" + JournalFileName)) << "the journal goes with a finished run";
  // The scratch folder's removal takes ANSI names only.
  for (const char* name : UnicodeTreeFiles) DeleteFileW(WideOf(Dir() + "\\" + name).c_str());
  for (const char* name : UnicodeTreeFolders) RemoveDirectoryW(WideOf(Dir() + "\\" + name).c_str());
}

// The Unicode tree through its life: version 1 installed; a damaged
// version 2 that moves the installed files aside, then fails on its last row
// and is rolled back to version 1 exactly; version 2, which drops the
// Japanese folder and adds a Cyrillic one; then the uninstaller's removal by
// the table it carries. After each step the folder holds exactly what it
// should: no backup, no journal, no name outside ASCII left behind.
TEST_F(TreeWorkerTest, AnUpdateARollbackAndTheRemovalOfAUnicodeTree) {
  const std::set<std::string> version1 = {
      "Uninst.exe", u8"café.txt", "plain.txt", u8"🎉 party.txt", u8"Ελληνικά\\", u8"Ελληνικά\\άλφα.txt",
      u8"日本語\\", u8"日本語\\説明\\", u8"日本語\\説明\\読んで.txt"};
  const std::set<std::string> version2 = {"Uninst.exe", u8"café.txt", "plain.txt", u8"🎉 party.txt",
                                          u8"Ελληνικά\\", u8"Ελληνικά\\άλφα.txt", u8"Новое\\",
                                          u8"Новое\\новый.txt"};
  const std::string source = HostPathOf("ENGINE_UNICODE_FILES");
  auto use = [&](const std::string& setup) {
    UnloadProgramTable();
    CloseArchive(archive_);
    UseSetup(setup);
    ASSERT_EQ(LoadProgramTable(false), ProgramTableState::Loaded);
  };

  use(HostPathOf("ENGINE_UNICODE_SETUP"));
  WorkerResult result = Install();
  ASSERT_EQ(result.outcome, WorkerOutcome::Installed) << result.failure.path;
  EXPECT_EQ(WideTreeOf(Dir()), version1);
  // The links and the uninstall entry name the files in their own characters.
  const std::string group = folders_->Folder("Programs") + "\\UnicodeTreeTest";
  const std::string desktopLink = folders_->Folder("Desktop") + u8"\\Ελληνικά.lnk";
  LinkContents japanese = ReadUtf8Link(group + u8"\\説明を読む.lnk");
  EXPECT_TRUE(japanese.loaded);
  EXPECT_EQ(japanese.path, Dir() + u8"\\日本語\\説明\\読んで.txt");
  LinkContents greek = ReadUtf8Link(desktopLink);
  EXPECT_EQ(greek.path, Dir() + u8"\\Ελληνικά\\άλφα.txt");
  EXPECT_EQ(greek.arguments, u8"/thème");
  EXPECT_EQ(ReadUtf8Link(group + "\\UnicodeTreeTest.lnk").path, Dir() + u8"\\🎉 party.txt");
  EXPECT_EQ(ReadWideRegistryString(UninstallKeyOf("UnicodeTreeTest"), L"DisplayIcon"),
            "\"" + Dir() + u8"\\🎉 party.txt\",0");

  FindInstalledCopy();
  ASSERT_TRUE(InstalledListKnown());
  std::string damaged = Scratch() + "\\Damaged2.exe";
  ASSERT_TRUE(WriteDamagedCopy(HostPathOf("ENGINE_UNICODE_SETUP2"), damaged));
  use(damaged);
  result = Install();
  EXPECT_EQ(result.outcome, WorkerOutcome::Failed);
  EXPECT_EQ(result.failure.kind, WorkerFailureKind::DamagedSetup);
  EXPECT_EQ(WideTreeOf(Dir()), version1) << "the rollback puts every file back under its name";
  for (const char* name : UnicodeTreeFiles) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadWideFile(Dir() + "\\" + name) == ReadWideFile(source + "\\" + name));
  }

  use(HostPathOf("ENGINE_UNICODE_SETUP2"));
  result = Install();
  ASSERT_EQ(result.outcome, WorkerOutcome::Installed) << result.failure.path;
  EXPECT_EQ(WideTreeOf(Dir()), version2) << "the dropped files and folders go, the backups with the journal";
  EXPECT_TRUE(ReadWideFile(Dir() + u8"\\Новое\\новый.txt") == ReadWideFile(source + u8"\\café.txt"));
  EXPECT_FALSE(ReadUtf8Link(group + u8"\\説明を読む.lnk").loaded) << "the dropped file's link goes with it";
  EXPECT_TRUE(ReadUtf8Link(desktopLink).loaded);

  // The uninstaller's way: the table it carries, in UTF-8 as the setup installed it.
  static LoadedFileTable carried;
  ASSERT_EQ(ReadInstalledFileTable((Dir() + "\\Uninst.exe").c_str(), WritableProgramRecord(), &carried),
            TableStatus::Ok);
  static InstallTable installed;
  ASSERT_EQ(BuildRunTable(WritableProgramRecord(), &carried.view, Dir().c_str(), true, &installed), TableStatus::Ok);
  EXPECT_TRUE(installed.utf8);
  RemoveTableFiles(installed);
  RemoveTableFolders(installed);
  RemoveTableShortcuts(installed);
  FreeFileTable(&carried);
  EXPECT_EQ(WideTreeOf(Dir()), std::set<std::string>());
  EXPECT_FALSE(ReadUtf8Link(desktopLink).loaded);
  EXPECT_FALSE(FolderExists(group));
  EXPECT_FALSE(FolderExists(Dir())) << "the removal leaves nothing";
  ClearWideFolder(Dir());
}

// One changed byte of the last row's data: its CRC-32 fails, the run fails
// as damaged and is rolled back to nothing.
TEST_F(TreeWorkerTest, ADamagedRowRollsTheRunBack) {
  std::string copy = Scratch() + "\\Damaged.exe";
  std::vector<char> bytes = ReadWholeFile(TreeSetup(1));
  {
    ArchiveReader& reader = *new ArchiveReader;
    ASSERT_TRUE(OpenInputArchive(reader, TreeSetup(1).c_str()));
    const ArchiveEntry* payload = FindEntry(reader, PayloadEntryName, FindData);
    ASSERT_NE(payload, nullptr);
    size_t last = EntryDataOffset(*payload) + EntryStoredSize(*payload) - 1;
    CloseArchive(reader);
    delete &reader;
    bytes[last] = static_cast<char>(bytes[last] ^ 0x20);
  }
  ASSERT_TRUE(WriteWholeFile(copy, bytes));
  UnloadProgramTable();
  UseSetup(copy);
  ASSERT_EQ(LoadProgramTable(false), ProgramTableState::Loaded);
  WorkerResult result = Install();
  EXPECT_EQ(result.outcome, WorkerOutcome::Failed);
  EXPECT_EQ(result.failure.kind, WorkerFailureKind::DamagedSetup);
  EXPECT_EQ(result.failure.status, TransferStatus::DamagedData);
  EXPECT_FALSE(FolderExists(Dir())) << "the rollback removes what the run made";
}

// Version 2 drops old\: its file and folder go, while a file the user put
// into docs\ stays. Then the uninstaller's table removes the product and
// leaves the user's file and the folders that hold it.
TEST_F(TreeWorkerTest, AnUpdateAndTheRemovalKeepWhatTheUserAdded) {
  UseTree(1);
  ASSERT_EQ(Install().outcome, WorkerOutcome::Installed);
  ASSERT_TRUE(WriteWholeFile(Dir() + "\\docs\\mine.txt", {'m'}));

  FindInstalledCopy();
  ASSERT_TRUE(InstalledListKnown());
  UseTree(2);
  ASSERT_EQ(Install().outcome, WorkerOutcome::Installed);
  EXPECT_FALSE(FileExists(Dir() + "\\old\\gone.txt"));
  EXPECT_FALSE(FolderExists(Dir() + "\\old"));
  EXPECT_TRUE(FileExists(Dir() + "\\docs\\mine.txt"));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(FileExists(Dir() + "\\" + TreeV1Files[i])) << TreeV1Files[i];

  // The uninstaller's way: the table it carries, files then folders when empty.
  static LoadedFileTable carried;
  ASSERT_EQ(ReadInstalledFileTable((Dir() + "\\Uninst.exe").c_str(), WritableProgramRecord(), &carried),
            TableStatus::Ok);
  static InstallTable installed;
  ASSERT_EQ(BuildInstallTable(WritableProgramRecord(), &carried.view, Dir().c_str(), &installed), TableStatus::Ok);
  RemoveTableFiles(installed);
  RemoveTableFolders(installed);
  FreeFileTable(&carried);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(FileExists(Dir() + "\\" + TreeV1Files[i])) << TreeV1Files[i];
  EXPECT_FALSE(FileExists(Dir() + "\\Uninst.exe"));
  EXPECT_FALSE(FolderExists(Dir() + "\\bin"));
  EXPECT_FALSE(FolderExists(Dir() + "\\docs\\deep"));
  EXPECT_TRUE(FileExists(Dir() + "\\docs\\mine.txt")) << "never a recursive delete";
}

// A journal of thousands of steps, longer than any list of the record's
// files makes, is undone whole: every file it names goes, then its folder.
TEST_F(TreeWorkerTest, AJournalOfThousandsOfFilesRollsBackWhole) {
  const std::string dir = Scratch() + "\\Many";
  SetInstallDir(dir.c_str());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  ASSERT_TRUE(OpenJournal(dir.c_str()));
  ASSERT_TRUE(JournalFolder(dir.c_str()));
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    std::string path = dir + "\\file number " + std::to_string(i) + " with a longer name than most.txt";
    ASSERT_TRUE(JournalFile(path.c_str()));
    ASSERT_TRUE(WriteWholeFile(path, {'x'}));
  }
  RollBackJournal(dir.c_str(), nullptr, nullptr);
  EXPECT_FALSE(FolderExists(dir)) << "a file the journal names was left";
}

}  // namespace
