// What a product of folders installs, from its record and its file table:
// paths built below the chosen folder, the check of the longest one, an
// update's difference (sorted, case folded as Windows folds code page 1252)
// and the order its folders go in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/file_table.h"
#include "archive/file_table_writer.h"
#include "startup/install_table.h"

namespace {

// A record as mksetup writes it for a product of folders: the uninstaller
// is its one file.
SetupRecord TreeRecord() {
  SetupRecord record = {};
  memcpy(record.FileNames, "Uninst.exe", 11);
  record.FileCount = 1;
  strcpy(record.ProductName, "Tree");
  strcpy(record.ProductVersion, "1.0");
  strcpy(record.ProductFolder, "Tree");
  strcpy(record.StartupArgs, "|");
  strcpy(record.UninstallShortcutFormat, "Uninstall %s");
  return record;
}

struct Product {
  std::vector<std::string> folders;  // "a", "a/b": parents listed first
  std::vector<std::string> files;    // "a/b/x.txt"
  std::vector<uint32_t> folderFlags;
};

// The folder index of a "/"-path in p.folders (0: the installation folder).
uint32_t FolderOf(const Product& p, const std::string& path) {
  for (size_t i = 0; i < p.folders.size(); ++i)
    if (p.folders[i] == path) return static_cast<uint32_t>(i + 1);
  return 0;
}

// The table's bytes for a product: every file empty.
std::vector<uint8_t> TableOf(const Product& p) {
  FileTableInput in;
  in.folders.push_back({NoIndex, "", 0, 0});
  for (size_t i = 0; i < p.folders.size(); ++i) {
    const std::string& path = p.folders[i];
    size_t slash = path.rfind('/');
    TableFolderInput folder;
    folder.parent = slash == std::string::npos ? 0 : FolderOf(p, path.substr(0, slash));
    folder.name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder.flags = i < p.folderFlags.size() ? p.folderFlags[i] : 0;
    in.folders.push_back(folder);
  }
  for (const std::string& path : p.files) {
    size_t slash = path.rfind('/');
    TableFileInput file;
    file.folder = slash == std::string::npos ? 0 : FolderOf(p, path.substr(0, slash));
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    in.files.push_back(file);
  }
  in.shortcuts = {{ShortcutPlace::Programs, "Uninstall Tree", NoIndex, "", 1}};
  return EncodeFileTable(in);
}

// A table built and checked, with the install table made from it.
struct Built {
  std::vector<uint8_t> bytes;
  FileTableView view;
  InstallTable table;
  TableStatus status;
  // utf8: the names kept in UTF-8, as the runtime's UTF-8 file calls take them.
  Built(const Product& p, const char* dir, bool utf8 = false) : bytes(TableOf(p)) {
    EXPECT_EQ(DecodeFileTable(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &view), TableStatus::Ok);
    status = utf8 ? BuildUtf8InstallTable(record, &view, dir, &table) : BuildInstallTable(record, &view, dir, &table);
  }
  SetupRecord record = TreeRecord();
};

std::vector<std::string> Paths(const InstallTable& table, const int* indices, int count, bool folders) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(folders ? table.folders[indices[i]].path : table.files[indices[i]].path);
  return out;
}

TEST(TreeTable, FoldersFilesAndShortcutsBelowTheChosenFolder) {
  Product p{{"bin", "bin/plug", "docs"}, {"bin/App.exe", "bin/plug/p.dll", "docs/Read me.txt", "top.txt"}, {}};
  Built b(p, "C:\\Apps\\Tree");
  ASSERT_EQ(b.status, TableStatus::Ok);
  const InstallTable& t = b.table;
  ASSERT_EQ(t.fileCount, 5);
  EXPECT_STREQ(t.files[0].path, "C:\\Apps\\Tree\\Uninst.exe");
  EXPECT_EQ(t.files[0].row, NoIndex);
  const char* expected[] = {"bin\\App.exe", "bin\\plug\\p.dll", "docs\\Read me.txt", "top.txt"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(std::string(t.files[i + 1].path), std::string("C:\\Apps\\Tree\\") + expected[i]);
    EXPECT_EQ(t.files[i + 1].row, static_cast<uint32_t>(i));
    EXPECT_EQ(t.files[i + 1].status, PlannedFileStatus::Ready);
  }
  ASSERT_EQ(t.folderCount, 3);
  EXPECT_STREQ(t.folders[1].path, "C:\\Apps\\Tree\\bin\\plug");
  EXPECT_EQ(t.folders[1].parent, 0u);
  ASSERT_EQ(t.shortcutCount, 1);
  EXPECT_EQ(t.shortcuts[0].target, 0);
  EXPECT_EQ(t.shortcuts[0].icon, UninstallIcon);
}

// The longest path decides: a folder that leaves it 255 characters fits, one
// byte more does not, and the message names that path, cut with "..." when
// it is longer than the text's room.
TEST(TreeTable, TheLongestPathAgainstTheFolderLength) {
  const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e');
  Product p{{std::string(100, 'd'), deep}, {deep + "/file.txt", "short.txt"}, {}};
  const int tail = 100 + 1 + 100 + 1 + 8;  // below the folder
  struct Case {
    const char* label;
    int dirLength;
    bool fits;
  } cases[] = {{"exactly 255", 255 - 1 - tail, true}, {"one more", 256 - 1 - tail, false}, {"far longer", 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string dir = "C:\\" + std::string(static_cast<size_t>(c.dirLength - 3), 'x');
    Built b(p, dir.c_str());
    EXPECT_EQ(TablePathsFit(b.table, c.dirLength), c.fits);
    char shown[512];
    LongestTablePath(b.table, shown, sizeof shown);
    std::string whole = dir + "\\" + std::string(100, 'd') + "\\" + std::string(100, 'e') + "\\file.txt";
    EXPECT_EQ(std::string(shown), whole);
    char cut[64];
    LongestTablePath(b.table, cut, sizeof cut);
    EXPECT_EQ(std::string(cut), whole.substr(0, 60) + "...");
    if (!c.fits) {
      EXPECT_EQ(b.table.files[1].status, PlannedFileStatus::PathTooLong);
    }
  }
}

// Names that would take the place of the uninstaller or the journal, and
// names without a code page 1252 form, are refused; the table then holds the
// record's list alone.
TEST(TreeTable, ReservedNamesAreRefused) {
  const char* names[] = {"uninst.EXE", "Setup.journal", "SETUP.JOURNAL"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Built asFile(Product{{}, {name}, {}}, "C:\\T");
    EXPECT_EQ(asFile.status, TableStatus::BadName);
    EXPECT_EQ(asFile.table.fileCount, 1);
    Built asFolder(Product{{name}, {std::string(name) + "/x"}, {}}, "C:\\T");
    EXPECT_EQ(asFolder.status, TableStatus::BadName);
  }
  Built below(Product{{"sub"}, {"sub/Setup.journal"}, {}}, "C:\\T");
  EXPECT_EQ(below.status, TableStatus::Ok);
}

// An update removes what the old version had and the new one has not: files
// by path (case folded for the letters of code page 1252, so that a renamed
// "Ä" is the same file as "ä"), in the table's order; folders children first.
TEST(TreeTable, AnUpdatesDifference) {
  Product oldP{{"a", "a/b", "c", "keep"},
               {"a/b/gone.txt", "a/stay.txt", "c/x.txt", "\xC3\x84rger.txt", "keep/user.ini", "GONE2.txt"},
               {0, 0, 0, FolderKeep}};
  Product newP{{"a", "C"}, {"a/STAY.txt", "C/x.txt", "\xC3\xA4rger.txt"}, {}};
  Built before(oldP, "C:\\T");
  Built after(newP, "C:\\T");
  ASSERT_EQ(before.status, TableStatus::Ok);
  std::vector<int> dropped(static_cast<size_t>(before.table.fileCount + before.table.folderCount));
  int count = DroppedFiles(before.table, after.table, dropped.data());
  // The uninstaller stays (both have it); the kept folder's file is never removed.
  EXPECT_EQ(Paths(before.table, dropped.data(), count, false),
            (std::vector<std::string>{"C:\\T\\a\\b\\gone.txt", "C:\\T\\GONE2.txt"}));
  count = DroppedFolders(before.table, after.table, dropped.data());
  EXPECT_EQ(Paths(before.table, dropped.data(), count, true), (std::vector<std::string>{"C:\\T\\a\\b"}));
}

// Two UTF-8 tables compare by the names' fold: a Greek or Cyrillic name that
// changed case is the same file, a Japanese name that changed is another,
// and a name the old table had beside an emoji goes. Tables of two forms
// drop nothing: their names outside ASCII could never match.
TEST(TreeTable, TheDifferenceOfUtf8Tables) {
  Product oldP{{u8"Ελληνικά", u8"日本語"},
               {u8"Ελληνικά/ΆΛΦΑ.txt", u8"日本語/古い.txt", u8"Жук.txt", u8"🎉/x", u8"café.txt"},
               {}};
  oldP.folders.push_back(u8"🎉");
  Product newP{{u8"ελληνικά", u8"日本語"}, {u8"ελληνικά/άλφα.txt", u8"日本語/新しい.txt", u8"жук.txt", u8"CAFÉ.txt"}, {}};
  Built before(oldP, u8"C:\\Τ", true);
  Built after(newP, u8"C:\\Τ", true);
  ASSERT_EQ(before.status, TableStatus::Ok);
  ASSERT_EQ(after.status, TableStatus::Ok);
  ASSERT_TRUE(before.table.utf8 && after.table.utf8);
  std::vector<int> dropped(static_cast<size_t>(before.table.fileCount + before.table.folderCount));
  int count = DroppedFiles(before.table, after.table, dropped.data());
  EXPECT_EQ(Paths(before.table, dropped.data(), count, false),
            (std::vector<std::string>{u8"C:\\Τ\\日本語\\古い.txt", u8"C:\\Τ\\🎉\\x"}));
  count = DroppedFolders(before.table, after.table, dropped.data());
  EXPECT_EQ(Paths(before.table, dropped.data(), count, true), (std::vector<std::string>{u8"C:\\Τ\\🎉"}));

  Built ansi(Product{{}, {u8"café.txt"}, {}}, "C:\\T");
  Built wide(Product{{}, {u8"Жук.txt"}, {}}, "C:\\T", true);
  EXPECT_EQ(DroppedFiles(ansi.table, wide.table, dropped.data()), 0);
  EXPECT_EQ(DroppedFiles(wide.table, ansi.table, dropped.data()), 0);
}

// Thousands of rows: the difference of two large tables, one file in three
// dropped, comes out whole and in order.
TEST(TreeTable, TheDifferenceOfLargeTables) {
  Product oldP, newP;
  for (int f = 0; f < 40; ++f) {
    oldP.folders.push_back("f" + std::to_string(f));
    newP.folders.push_back("F" + std::to_string(f));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string path = "f" + std::to_string(i % 40) + "/n" + std::to_string(i) + ".txt";
    oldP.files.push_back(path);
    if (i % 3 == 0)
      expected.push_back("C:\\T\\f" + std::to_string(i % 40) + "\\n" + std::to_string(i) + ".txt");
    else
      newP.files.push_back("F" + path.substr(1));
  }
  Built before(oldP, "C:\\T");
  Built after(newP, "C:\\T");
  std::vector<int> dropped(static_cast<size_t>(before.table.fileCount));
  int count = DroppedFiles(before.table, after.table, dropped.data());
  EXPECT_EQ(Paths(before.table, dropped.data(), count, false), expected);
  EXPECT_EQ(DroppedFolders(before.table, after.table, dropped.data()), 0);
}

}  // namespace
