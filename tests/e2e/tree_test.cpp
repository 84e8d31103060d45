// Products of folders: a tree of a few thousand files in some forty folders,
// installed, updated, stopped and removed by real setup runs under the
// deployment switches. What a run leaves is compared with the folders the
// fixture packaged (tests/e2e/tree_source.h), byte for byte: exactly their
// files and folders, the read-only file read-only, every file's time kept,
// and the user's own files wherever the user put them.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_table_io.h"
#include "e2e_support.h"
#include "integrity_support.h"
#include "support/wine_host.h"
#include "tree_source.h"

namespace {

constexpr int WelcomeCancel = 7;
const char LogFolder[] = "C:\\tree-logs";
const char JournalName[] = "Setup.journal";

// What the user keeps in the installed tree: a folder of their own, a file in
// an installed folder, and a file in the folder that version 2 drops.
const std::vector<std::string> UserFiles = {"My notes\\todo.txt", "data\\my settings.ini",
                                            std::string(TreeDroppedSubfolder) + "\\my skin.txt"};

// A run of a setup or uninstaller may take this long: thousands of files,
// emulated in the 32-bit build.
DWORD RunWait() { return 10 * DialogWait; }

std::string TreeSource(int version) {
  const char* folder = std::getenv("TREE_DIR");
  return WindowsPathOf(std::string(folder != nullptr ? folder : ".") + "/v" + std::to_string(version));
}

std::string TreeSetup(int version) { return FixtureSetup(version == 1 ? "TidewellV1.exe" : "TidewellV2.exe"); }

std::string TreeInstallDir() {
  std::string demo = DefaultInstallDir();
  return demo.substr(0, demo.find_last_of('\\') + 1) + TreeProductFolder;
}

std::string TreeKey() {
  return std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\") + TreeProductName;
}

// A product of folders for all users has its group in the all-users Programs folder.
std::string TreeGroup() {
  char programs[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs);
  return std::string(programs) + "\\" + TreeProductFolder;
}

// The paths and every folder above them, sorted.
std::vector<std::string> WithFolders(const std::vector<std::string>& paths) {
  std::vector<std::string> all;
  for (const std::string& path : paths)
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
      all.push_back(path.substr(0, at));
  all.insert(all.end(), paths.begin(), paths.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// A few of the names, and how many there are: a listing of thousands says
// what went wrong without printing all of them.
std::string Some(const char* what, const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = std::string(what) + " (" + std::to_string(names.size()) + "):";
  for (size_t i = 0; i < names.size() && i < 12; ++i) text += " [" + names[i] + "]";
  return text + (names.size() > 12 ? " ...\n" : "\n");
}

// What differs between two sorted listings; empty when they are the same.
std::string ListingDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::vector<std::string> missing, unexpected;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
  return Some("missing", missing) + Some("not expected", unexpected);
}

// A log of thousands of files without its lines of one file each written or
// removed: what a failure shows.
std::string NotableLines(const std::string& log) {
  std::string kept;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find("\r\n", start);
    end = end == std::string::npos ? log.size() : end + 2;
    std::string line = log.substr(start, end - start);
    size_t text = line.find("  ");  // after the time stamp
    bool routine = text != std::string::npos && (line.compare(text + 2, 10, "Installed ") == 0 ||
                                                 line.compare(text + 2, 8, "Removed ") == 0 ||
                                                 line.compare(text + 2, 10, "Rollback: ") == 0);
    if (!routine) kept += line;
    start = end;
  }
  return kept;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The version complete in dir: exactly its tree, the uninstaller and the
// user's files (with their folders); each file with its packaged bytes, its
// time, and read-only where the manifest says so; the uninstall key naming
// the version and the folder.
void ExpectInstalledTree(const std::string& dir, int version, const std::vector<std::string>& userFiles) {
  SCOPED_TRACE("version " + std::to_string(version) + " in " + dir);
  std::string source = TreeSource(version);
  std::vector<std::string> entries = FilesBelow(source);
  ASSERT_GT(entries.size(), 100u) << "no tree at " << source;
  std::vector<std::string> expected = WithFolders(userFiles);
  expected.insert(expected.end(), entries.begin(), entries.end());
  expected.push_back(TreeUninstaller);
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(ListingDifference(expected, FilesBelow(dir)), "");

  std::vector<std::string> differing, attributes, times;
  FILETIME packagedTime = TreeFileTime();
  for (const std::string& name : entries) {
    WIN32_FILE_ATTRIBUTE_DATA installed;
    std::string path = dir + "\\" + name;
    if (IsFolder(source + "\\" + name) || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &installed))
      continue;  // a missing file is in the listing's difference
    bool readOnly = (installed.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly != (name == TreeReadOnlyFile)) attributes.push_back(name);
    if (CompareFileTime(&installed.ftLastWriteTime, &packagedTime) != 0) times.push_back(name);
    if (ReadWholeFile(path) != ReadWholeFile(source + "\\" + name)) differing.push_back(name);
  }
  EXPECT_EQ(Some("not the packaged bytes", differing), "");
  EXPECT_EQ(Some("read-only where the manifest does not say so, or not where it does", attributes), "");
  EXPECT_EQ(Some("not the packaged time", times), "");

  std::string key = TreeKey();
  EXPECT_EQ(RegString(key, "DisplayName"), TreeProductName);
  EXPECT_EQ(RegString(key, "DisplayVersion"), version == 1 ? "1.0" : "2.0");
  EXPECT_EQ(RegString(key, "InstallLocation"), dir);
  EXPECT_EQ(RegString(key, "QuietUninstallString"), Quoted(dir + "\\" + TreeUninstaller) + " /VERYSILENT");
  EXPECT_TRUE(IsFolder(TreeGroup())) << "no Programs group " << TreeGroup();
}

// An installed tree to compare before and after a run that must leave it
// alone: the files below its folder and their bytes and attributes, every
// value of its uninstall key, the links of its Programs group.
struct TreeState {
  std::vector<std::string> entries;
  std::map<std::string, std::vector<char>> bytes;
  std::map<std::string, DWORD> attributes;
  std::map<std::string, std::string> keyValues;
  std::vector<std::string> links;
};

TreeState CaptureTree(const std::string& dir) {
  TreeState state;
  state.entries = FilesBelow(dir);
  for (const std::string& name : state.entries) {
    std::string path = dir + "\\" + name;
    state.attributes[name] = GetFileAttributesA(path.c_str());
    if (!IsFolder(path)) state.bytes[name] = ReadWholeFile(path);
  }
  state.keyValues = KeyValues(TreeKey());
  state.links = FilesBelow(TreeGroup());
  return state;
}

void ExpectTreeUnchanged(const TreeState& before, const std::string& dir) {
  TreeState now = CaptureTree(dir);
  EXPECT_EQ(ListingDifference(before.entries, now.entries), "") << "below " << dir;
  std::vector<std::string> changed, attributes;
  for (const auto& [name, bytes] : before.bytes) {
    auto found = now.bytes.find(name);
    if (found != now.bytes.end() && found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, value] : before.attributes) {
    auto found = now.attributes.find(name);
    if (found != now.attributes.end() && found->second != value) attributes.push_back(name);
  }
  EXPECT_EQ(Some("changed", changed), "");
  EXPECT_EQ(Some("other attributes", attributes), "");
  EXPECT_EQ(now.keyValues, before.keyValues) << "the uninstall key";
  EXPECT_EQ(now.links, before.links) << "the Programs group";
}

// Nothing of the product: no folder, no uninstall key, no Programs group.
void ExpectNothingInstalled() {
  EXPECT_FALSE(FileExists(TreeInstallDir())) << "left: " << Some("", FilesBelow(TreeInstallDir()));
  EXPECT_FALSE(KeyExists(TreeKey().c_str()));
  EXPECT_FALSE(FileExists(TreeGroup()));
}

// A setup or uninstaller run as a deployment tool runs it.
class TreeRun : public StartedRun {
 public:
  // program: a fixture setup (copied into a download folder of its own first)
  // or an installed program's command line (started as it is).
  TreeRun(const std::string& program, const std::string& switches, bool copy)
      : StartedRun(program, switches, copy ? "TreeRun" : nullptr, "TidewellSetup.exe", RunWait()) {}
};

std::string LogSwitch(const std::string& log) { return "/LOG=" + Quoted(log); }

class TreeSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveTree(TreeInstallDir());
    RemoveTree(LogFolder);
    CreateDirectoryA(LogFolder, nullptr);
  }
  void TearDown() override {
    RemoveTree(TreeInstallDir());
    RemoveTree(LogFolder);
  }
  // A log's path, with no file there yet.
  std::string Log(const char* name) {
    std::string path = std::string(LogFolder) + "\\" + name;
    DeleteFileA(path.c_str());
    return path;
  }
  // Installs version 1 as a deployment tool does, into the default folder (*dir).
  ::testing::AssertionResult InstallFirst(std::string* dir) {
    std::string log = Log("first.log");
    *dir = TreeInstallDir();
    std::string windows;
    TreeRun run(TreeSetup(1), "/VERYSILENT /SUPPRESSMSGBOXES " + LogSwitch(log), true);
    DWORD code = run.Wait(&windows);
    if (code != 0 || RegString(TreeKey(), "DisplayVersion") != "1.0" || !windows.empty())
      return ::testing::AssertionFailure() << "the first install ended with " << code << " (windows: " << windows
                                           << ") " << run.failure() << ":\n" << NotableLines(ReadText(log));
    return ::testing::AssertionSuccess();
  }
  // Runs the installed uninstaller as the uninstall key says, and waits for
  // its self-removal batch; its exit code.
  DWORD Uninstall(const std::string& dir, const std::string& log, std::string* windows) {
    TreeRun removal(RegString(TreeKey(), "QuietUninstallString"), LogSwitch(log), false);
    if (!removal.started()) return 0xFFFFFFFF;
    DWORD code = removal.Wait(windows);
    DWORD start = GetTickCount();
    while ((FileExists(dir + "\\" + TreeUninstaller) || !SelfRemovalBatchesLeft().empty()) &&
           GetTickCount() - start < 4 * DialogWait)
      Sleep(100);
    return code;
  }
  PrefixGuard guard_;
};

// --- A tree installed, updated and removed -------------------------------------

// Installed, with the user's files added, then uninstalled: once straight
// away, once after the update to version 2, which adds, changes, drops and
// moves files and folders.
TEST_F(TreeSetupTest, InstallUpdateAndUninstallKeepTheUsersFiles) {
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "updated, then uninstalled" : "uninstalled");
    std::string dir;
    ASSERT_TRUE(InstallFirst(&dir));
    {
      SCOPED_TRACE("installed");
      ExpectInstalledTree(dir, 1, {});
      EXPECT_TRUE(IsFolder(dir + "\\" + TreeEmptyFolder));
      EXPECT_EQ(FilesBelow(dir + "\\" + TreeEmptyFolder), std::vector<std::string>{}) << "the empty folder";
    }
    CreateDirectoryA((dir + "\\My notes").c_str(), nullptr);
    for (const std::string& file : UserFiles)
      ASSERT_TRUE(WriteWholeFile(dir + "\\" + file, {'m', 'i', 'n', 'e'})) << file;

    if (update) {
      std::string log = Log("update.log");
      std::string windows;
      ASSERT_EQ(TreeRun(TreeSetup(2), "/VERYSILENT /SUPPRESSMSGBOXES " + LogSwitch(log), true).Wait(&windows), 0u)
          << NotableLines(ReadText(log));
      EXPECT_EQ(windows, "") << "windows appeared under /VERYSILENT";
      std::string text = ReadText(log);
      EXPECT_NE(LogLineStarting(text, "Update from V1.0 to V2.0"), "") << NotableLines(text);
      // Among the user's files, one in the folder version 2 drops: it stays, and so does its folder.
      ExpectInstalledTree(dir, 2, UserFiles);
      for (const std::string& file : UserFiles)
        EXPECT_EQ(ReadWholeFile(dir + "\\" + file), (std::vector<char>{'m', 'i', 'n', 'e'})) << file;
      if (HasFailure()) ADD_FAILURE() << "the update's log:\n" << NotableLines(text);
    }

    std::string log = Log("uninstall.log");
    std::string windows;
    ASSERT_EQ(Uninstall(dir, log, &windows), 0u) << NotableLines(ReadText(log));
    EXPECT_EQ(windows, "") << "windows appeared under /VERYSILENT";
    // The user's files and the folders that hold them; nothing else.
    EXPECT_EQ(ListingDifference(WithFolders(UserFiles), FilesBelow(dir)), "") << NotableLines(ReadText(log));
    EXPECT_FALSE(KeyExists(TreeKey().c_str()));
    EXPECT_FALSE(FileExists(TreeGroup()));
    RemoveTree(dir);
  }
}

// --- Updates that stop: the installed tree stays as it was ---------------------

// Unattended, the box about a held file takes its Cancel: exit code 4.
TEST_F(TreeSetupTest, HeldFileWithoutBoxesIsFourAndChangesNothing) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(&dir));
  TreeState before = CaptureTree(dir);
  std::string held = dir + "\\" + TreeChangedFile;
  for (const char* switches : {"/VERYSILENT", "/SILENT /SUPPRESSMSGBOXES"}) {
    SCOPED_TRACE(switches);
    FileHolder holder(held);
    ASSERT_TRUE(holder.held());
    std::string log = Log("held.log");
    std::string windows;
    EXPECT_EQ(TreeRun(TreeSetup(2), std::string(switches) + " " + LogSwitch(log), true).Wait(&windows), 4u)
        << NotableLines(ReadText(log));
    EXPECT_EQ(windows.find("#32770 'Install'"), std::string::npos) << "a box: " << windows;
    std::string text = ReadText(log);
    EXPECT_NE(LogLineStarting(text, "File in use:").find(held), std::string::npos) << NotableLines(text);
    holder.Release();
    ExpectTreeUnchanged(before, dir);
  }
}

TEST_F(TreeSetupTest, KilledUpdateIsUndoneByTheNextRun) {
  std::string dir;
  ASSERT_TRUE(InstallFirst(&dir));
  TreeState before = CaptureTree(dir);
  std::string killedLog = Log("killed.log");
  {
    TreeRun killed(TreeSetup(2), "/VERYSILENT " + LogSwitch(killedLog), true);
    ASSERT_TRUE(killed.started()) << killed.failure();
    // Once a quarter of the files have been replaced.
    int quarter = static_cast<int>(before.bytes.size() / 4);
    while (FilesLogged(ReadText(killedLog), dir) < quarter && killed.Running()) Sleep(20);
    ASSERT_TRUE(killed.Kill()) << "the update ended before it could be killed:\n" << NotableLines(ReadText(killedLog));
  }
  ASSERT_TRUE(FileExists(dir + "\\" + JournalName)) << "no journal after the kill";
  // The kill left the tree half updated: files of version 1 already moved aside or replaced.
  size_t touched = 0;
  for (const auto& [name, bytes] : before.bytes)
    if (ReadWholeFile(dir + "\\" + name) != bytes || !FileExists(dir + "\\" + name)) ++touched;
  EXPECT_GT(touched, 0u) << "the kill came before the update changed anything";

  // The next run undoes it before it asks anything: by its welcome the tree is the old one.
  std::string log = Log("next.log");
  TreeRun next(TreeSetup(2), LogSwitch(log), true);
  ASSERT_TRUE(next.started()) << next.failure();
  HWND welcome = WaitDialog(next.id(), "Install", RunWait());
  ASSERT_NE(welcome, nullptr) << "no welcome dialog:\n" << NotableLines(ReadText(log));
  EXPECT_NE(LogLineStarting(ReadText(log), "Journal found:"), "") << NotableLines(ReadText(log));
  ExpectTreeUnchanged(before, dir);
  Press(welcome, WelcomeCancel);
  HWND confirm = WaitDialog(next.id(), "Confirm");
  ASSERT_NE(confirm, nullptr);
  Press(confirm, IDYES);
  EXPECT_EQ(next.Wait(), 2u) << NotableLines(ReadText(log));
  ExpectTreeUnchanged(before, dir);
}

// --- A damaged setup --------------------------------------------------------------

// A copy of version 1's setup, without its integrity entry, with one byte
// flipped in the middle of the data of a row of that kind past the middle of
// the table (so that many files are written first); the row's installed path.
::testing::AssertionResult DamagedCopy(int version, RowKind kind, const std::string& path, std::string* rowPath) {
  std::string source = TreeSetup(version);
  uint32_t payload = 0, payloadSize = 0;
  if (!EntryData(source, PayloadEntryName, &payload, &payloadSize))
    return ::testing::AssertionFailure() << "no PAYLOAD in " << source;
  auto reader = std::make_unique<ArchiveReader>();
  if (!OpenInputArchive(*reader, source.c_str())) return ::testing::AssertionFailure() << "cannot open " << source;
  LoadedFileTable table;
  TableStatus status = LoadFileTable(*reader, nullptr, &table);
  uint32_t offset = 0;
  bool found = false;
  for (uint32_t i = table.view.fileCount * 2 / 3; status == TableStatus::Ok && i < table.view.fileCount && !found; ++i) {
    TableFile row = TableFileAt(table.view, i);
    if (row.kind != kind || row.packedSize < 64) continue;
    char folder[MAX_PATH];
    if (!TableFolderPath(table.view, row.folder, folder, sizeof folder)) continue;
    *rowPath = (folder[0] != '\0' ? std::string(folder) + "\\" : "") + row.name;
    offset = payload + row.offset + row.packedSize / 2;
    found = true;
  }
  FreeFileTable(&table);
  CloseArchive(*reader);
  if (!found) return ::testing::AssertionFailure() << "no such row (" << TableStatusText(status) << ")";
  std::vector<char> bytes = WithoutIntegrityEntry(ReadWholeFile(source), source);
  bytes[offset] ^= 0x5A;
  if (!WriteWholeFile(path, bytes)) return ::testing::AssertionFailure() << "cannot write " << path;
  return ::testing::AssertionSuccess();
}

TEST_F(TreeSetupTest, DamagedRowIsFourAndLeavesNothing) {
  struct Case {
    const char* label;
    int version;  // version 1 packs with deflate, version 2 with lzhuf
    RowKind kind;
  };
  for (const Case& c : {Case{"a deflate row", 1, RowKind::Deflate}, Case{"an LZHUF row", 2, RowKind::Lzhuf},
                        Case{"a stored row", 1, RowKind::Stored}}) {
    SCOPED_TRACE(c.label);
    PrefixGuard guard;
    std::string folder = MakeScratchFolder("DamagedTree");
    std::string damaged = folder + "\\damaged.exe", rowPath;
    ASSERT_TRUE(DamagedCopy(c.version, c.kind, damaged, &rowPath));
    std::string log = Log("damaged.log");
    std::string windows;
    EXPECT_EQ(TreeRun(damaged, "/VERYSILENT " + LogSwitch(log), true).Wait(&windows), 4u)
        << NotableLines(ReadText(log));
    EXPECT_EQ(windows, "");
    std::string text = ReadText(log);
    EXPECT_GE(FilesLogged(text, TreeInstallDir()), 100) << "the damage was found before the copy:\n" << NotableLines(text);
    EXPECT_NE(text.find("Damaged or missing data for: " + TreeInstallDir() + "\\" + rowPath), std::string::npos)
        << NotableLines(text);
    ExpectNothingInstalled();
    RemoveTree(folder);
  }
}

}  // namespace
