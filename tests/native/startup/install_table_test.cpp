// What a version installs, worked out from its record: files, their paths and
// entries, the shortcuts; what an update leaves out; the order of versions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "startup/install_table.h"
#include "startup/version_order.h"

namespace {

// A record as the demo product's manifest makes it.
SetupRecord DemoRecord(std::vector<std::string> names = {"Uninst.exe", "Cindervane.exe", "Readme.txt",
                                                          "Cindervane.hlp", "Harbour.vane", "Ridge.vane",
                                                          "Tiny.vane", "Season.vane", "Noise.dat"}) {
  // Zeroing the whole record first leaves every unset text empty and every unset flag 0, so only
  // the fields set below shape the table.
  SetupRecord record = {};
  // at is the write offset into FileNames. The names lie back to back, each with its NUL, so the
  // nine demo names take their lengths plus nine bytes.
  size_t at = 0;
  for (const std::string& name : names) {
    memcpy(record.FileNames + at, name.c_str(), name.size() + 1);
    at += name.size() + 1;
  }
  // By default the count matches the list; the edge cases later change it so the two disagree.
  record.FileCount = static_cast<int32_t>(names.size());
  strcpy(record.ProductName, "Cindervane");
  strcpy(record.ProductVersion, "1.0");
  strcpy(record.ProductFolder, "Brenvaldt");
  strcpy(record.GroupSubfolder, "Cindervane");
  // With "|" the demo plans no Startup link, as the first test's shortcut list shows; the edge
  // test puts "-tray" here to get one.
  strcpy(record.StartupArgs, "|");
  strcpy(record.UninstallShortcutFormat, "Uninstall %s");
  record.DesktopShortcut = 1;
  return record;
}

// Flattens a shortcut to kind:name->target, the target being a file index. Arguments follow after
// a space, and " [icon 1]" is added when the link takes UninstallIcon, so whole lists compare as
// strings.
std::string Describe(const PlannedShortcut& s) {
  const char* kind = s.kind == ShortcutPrograms ? "programs" : s.kind == ShortcutDesktop ? "desktop" : "startup";
  return std::string(kind) + ":" + s.name + "->" + std::to_string(s.target) +
         (s.arguments[0] != '\0' ? std::string(" ") + s.arguments : "") + (s.icon == UninstallIcon ? " [icon 1]" : "");
}

std::vector<std::string> Shortcuts(const InstallTable& table) {
  std::vector<std::string> out;
  for (int i = 0; i < table.shortcutCount; ++i) out.push_back(Describe(table.shortcuts[i]));
  return out;
}

TEST(InstallTable, TheDemoRecordsFilesAndShortcuts) {
  static InstallTable table;
  SetupRecord record = DemoRecord();
  // Files 0 to 3 go straight under the product directory and files 4 onward under its Samples
  // folder, as the loop checks.
  BuildInstallTable(record, "C:\\Program Files\\Brenvaldt", &table);
  // ASSERT stops the test here, because the loop below indexes nine files.
  ASSERT_EQ(table.fileCount, 9);
  const char* paths[] = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Cindervane.hlp", "Samples\\Harbour.vane",
                         "Samples\\Ridge.vane", "Samples\\Tiny.vane", "Samples\\Season.vane", "Samples\\Noise.dat"};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const PlannedFile& file = table.files[i];
    EXPECT_EQ(file.index, i);
    EXPECT_EQ(file.status, PlannedFileStatus::Ready);
    EXPECT_EQ(std::string(file.path), std::string("C:\\Program Files\\Brenvaldt\\") + paths[i]);
    EXPECT_EQ(file.folder, i >= 4 ? InstallFolder::Samples : InstallFolder::Product);
    // Each entry text is "File" plus the file's index, File0 to File8 here.
    EXPECT_EQ(std::string(file.entry.text), "File" + std::to_string(i));
  }
  // Four links in this order: the uninstaller (file 0, named through UninstallShortcutFormat with
  // the product name, icon 1), the program (file 1) in Programs and again on the desktop, and a
  // help link to file 3.
  EXPECT_EQ(Shortcuts(table), (std::vector<std::string>{"programs:Uninstall Cindervane->0 [icon 1]",
                                                         "programs:Cindervane->1", "desktop:Cindervane->1",
                                                         "programs:Cindervane Help->3"}));
  EXPECT_STREQ(table.productFolder, "Brenvaldt");
  EXPECT_STREQ(table.groupSubfolder, "Cindervane");
  // The short directory leaves room for "\Samples", so samplesDir is kept whole.
  EXPECT_STREQ(table.samplesDir, "C:\\Program Files\\Brenvaldt\\Samples");
}

// A file's path as a message shows it: whole when it fits, its beginning and
// "..." when not, and a Samples folder that does not fit is shown as far as it goes.
TEST(InstallTable, ShownPathsOfFilesThatDoNotFit) {
  static InstallTable table;
  SetupRecord record = DemoRecord();
  // This is 3 + (InstallPathSize - 9) = InstallPathSize - 6 characters. With the NUL, only 5
  // places remain, too few for the 8 of "\Samples", so samplesDir comes out empty.
  const std::string noSamples = "C:\\" + std::string(InstallPathSize - 1 - 3 - 5, 'd');  // 250 characters
  struct Case {
    const char* label;
    std::string dir;
    int file;
    int size;
    std::string shown;
    std::string samplesDir;
  };
  // The second case passes twice InstallPathSize, so the sample's full path shows whole even with
  // samplesDir empty. The third passes InstallPathSize, so InstallPathSize - 4 characters plus
  // "..." fill it to one short of the size, leaving the NUL last (252 + 3 when the size is 256).
  const Case cases[] = {
      {"a file that fits", "C:\\A", 4, InstallPathSize, "C:\\A\\Samples\\Harbour.vane", "C:\\A\\Samples"},
      {"a sample under a directory without room for Samples", noSamples, 6, 2 * InstallPathSize,
       noSamples + "\\Samples\\Tiny.vane", ""},
      {"cut to its buffer", noSamples, 1, InstallPathSize, (noSamples + "\\Cindervane.exe").substr(0, InstallPathSize - 4) + "...",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BuildInstallTable(record, c.dir.c_str(), &table);
    EXPECT_EQ(std::string(table.samplesDir), c.samplesDir);
    // Sized for the largest size any case passes, 2 * InstallPathSize.
    char shown[2 * InstallPathSize];
    // The size argument bounds the result, as the "cut to its buffer" case shows.
    ShownFilePath(table, table.files[c.file], shown, c.size);
    EXPECT_EQ(std::string(shown), c.shown);
  }
}

TEST(InstallTable, EdgeRecords) {
  static InstallTable table;
  struct Case {
    const char* label;
    void (*change)(SetupRecord&);
    std::string dir;
    int fileCount;
    std::vector<PlannedFileStatus> statuses;  // of the files, in order
    std::vector<std::string> shortcuts;
  };
  using S = PlannedFileStatus;
  // "\Uninst.exe" and "\Readme.txt" just fit under it; longer names do not.
  const std::string longDir = "C:\\" + std::string(InstallPathSize - 1 - 3 - 11, 'd');
  // longDir has InstallPathSize - 12 characters. The 11-character "\Uninst.exe" or "\Readme.txt"
  // then ends one short of the size with room for the NUL, while "\Cindervane.exe",
  // "\Cindervane.hlp" and anything under Samples do not fit. Only the uninstaller link survives,
  // since the links to files 1 and 3 go with their paths.
  Case cases[] = {
      {"the list ends before the count",
       [](SetupRecord& r) {
         // Twelve files are claimed, but only nine names are terminated and a tenth unterminated
         // one follows. The table stops at ten files and marks the tenth NameMissing.
         r.FileCount = 12;
         // The tenth name runs to the end of the field without its NUL.
         size_t used = 0;
         // Steps past the nine demo names to where the tenth would begin.
         for (int i = 0; i < 9; ++i) used += strlen(r.FileNames + used) + 1;
         // Fills the rest of FileNames with 'x' and no NUL at all.
         memset(r.FileNames + used, 'x', sizeof r.FileNames - used);
       },
       "C:\\A", 10,
       {S::Ready, S::Ready, S::Ready, S::Ready, S::Ready, S::Ready, S::Ready, S::Ready, S::Ready, S::NameMissing},
       {"programs:Uninstall Cindervane->0 [icon 1]", "programs:Cindervane->1", "desktop:Cindervane->1",
        "programs:Cindervane Help->3"}},
      {"a negative count installs nothing", [](SetupRecord& r) { r.FileCount = -3; }, "C:\\A", 0, {}, {}},
      {"startup link with arguments, no desktop",
       [](SetupRecord& r) {
         // Keeping two files leaves no file 3, so the help link disappears with it.
         r.FileCount = 2;
         // Non-empty arguments bring a Startup link to file 1 that carries them.
         strcpy(r.StartupArgs, "-tray");
         r.DesktopShortcut = 0;
       },
       "C:\\A", 2, {S::Ready, S::Ready},
       {"programs:Uninstall Cindervane->0 [icon 1]", "programs:Cindervane->1", "startup:Cindervane->1 -tray"}},
      {"samples that do not fit are too long, never cut", [](SetupRecord& r) { r.FileCount = 5; }, longDir, 5,
       {S::Ready, S::PathTooLong, S::Ready, S::PathTooLong, S::PathTooLong},
       {"programs:Uninstall Cindervane->0 [icon 1]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetupRecord record = DemoRecord();
    c.change(record);
    BuildInstallTable(record, c.dir.c_str(), &table);
    ASSERT_EQ(table.fileCount, c.fileCount);
    // The double bound keeps the index inside the vector even for a case that lists no statuses.
    for (int i = 0; i < table.fileCount && i < static_cast<int>(c.statuses.size()); ++i)
      EXPECT_EQ(table.files[i].status, c.statuses[static_cast<size_t>(i)]) << "file " << i;
    EXPECT_EQ(Shortcuts(table), c.shortcuts);
  }
}

TEST(InstallTable, WhatAnUpdateLeavesOut) {
  static InstallTable before, after;
  // Receives indices into before's arrays, reused first for files and then for shortcuts.
  static int dropped[MaxPlannedShortcuts];
  struct Case {
    const char* label;
    std::vector<std::string> newNames;
    int32_t newDesktop;
    const char* newDir;
    const char* newSubfolder;
    std::vector<std::string> files;      // installed paths of before's dropped files
    std::vector<std::string> shortcuts;  // before's dropped shortcuts
  };
  const std::vector<std::string> demo = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Cindervane.hlp",
                                         "Harbour.vane", "Ridge.vane", "Tiny.vane", "Season.vane", "Noise.dat"};
  // Erasing index 6 drops Tiny.vane and moves Season.vane and Noise.dat down a place. Only Tiny is
  // expected dropped, so files are matched by path, not by index.
  std::vector<std::string> noTiny = demo;
  noTiny.erase(noTiny.begin() + 6);
  // Notes.txt takes file 3's place and only Harbour.vane stays among the samples. Cindervane.hlp
  // and four samples are dropped, and the help link goes with them.
  std::vector<std::string> noHelp = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Notes.txt", "Harbour.vane"};
  // The "c:\a" row shows paths are matched without regard to case. The move to D: drops every file
  // yet no shortcut, so links are matched without the directory. A new group subfolder drops the
  // Programs links but keeps the desktop one.
  Case cases[] = {
      {"the same version", demo, 1, "C:\\A", "Cindervane", {}, {}},
      {"same files, other case of the folder", demo, 1, "c:\\a", "Cindervane", {}, {}},
      {"a sample and the desktop link dropped", noTiny, 0, "C:\\A", "Cindervane", {"C:\\A\\Samples\\Tiny.vane"},
       {"desktop:Cindervane->1"}},
      {"the help file gives way to another",
       noHelp,
       1,
       "C:\\A",
       "Cindervane",
       {"C:\\A\\Cindervane.hlp", "C:\\A\\Samples\\Ridge.vane", "C:\\A\\Samples\\Tiny.vane",
        "C:\\A\\Samples\\Season.vane", "C:\\A\\Samples\\Noise.dat"},
       {"programs:Cindervane Help->3"}},
      {"moved to another folder: every file, no shortcut", demo, 1, "D:\\Apps\\Cinder", "Cindervane",
       {"C:\\A\\Uninst.exe", "C:\\A\\Cindervane.exe", "C:\\A\\Readme.txt", "C:\\A\\Cindervane.hlp",
        "C:\\A\\Samples\\Harbour.vane", "C:\\A\\Samples\\Ridge.vane", "C:\\A\\Samples\\Tiny.vane",
        "C:\\A\\Samples\\Season.vane", "C:\\A\\Samples\\Noise.dat"},
       {}},
      {"another group folder: the Programs links, not the desktop one", demo, 1, "C:\\A", "Tools", {},
       {"programs:Uninstall Cindervane->0 [icon 1]", "programs:Cindervane->1", "programs:Cindervane Help->3"}},
  };
  SetupRecord old = DemoRecord();
  // The installed side is built once, from the demo under C:\A, and each new version is compared
  // against it.
  BuildInstallTable(old, "C:\\A", &before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetupRecord now = DemoRecord(c.newNames);
    now.DesktopShortcut = c.newDesktop;
    strcpy(now.GroupSubfolder, c.newSubfolder);
    BuildInstallTable(now, c.newDir, &after);
    std::vector<std::string> files, shortcuts;
    // Returns how many of before's files have no match in after and writes their indices, in
    // before's order, to dropped.
    int count = DroppedFiles(before, after, dropped);
    for (int i = 0; i < count; ++i) files.push_back(before.files[dropped[i]].path);
    count = DroppedShortcuts(before, after, dropped);
    for (int i = 0; i < count; ++i) shortcuts.push_back(Describe(before.shortcuts[dropped[i]]));
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(shortcuts, c.shortcuts);
  }
}

TEST(VersionOrder, ComparesAsAPublisherCounts) {
  struct Case {
    const char* a;
    const char* b;
    int order;
    UpdateKind kind;  // a installed, b in the setup
  } cases[] = {
      {"1.0", "2.0", -1, UpdateKind::Update},
      {"1.0", "1.0", 0, UpdateKind::Reinstall},
      {"2.0", "1.0", 1, UpdateKind::Downgrade},
      {"1.9", "1.10", -1, UpdateKind::Update},
      {"1", "1.0", 0, UpdateKind::Reinstall},
      {"1.0", "1.0.1", -1, UpdateKind::Update},
      {"1.0b", "1.0", -1, UpdateKind::Update},
      {"1.0a", "1.0b", -1, UpdateKind::Update},
      {"", "1.0", -1, UpdateKind::Update},
      {"", "", 0, UpdateKind::Reinstall},
      {"99999999999999999999", "1", 1, UpdateKind::Downgrade},
  };
  // The rows fix the order. Numeric parts compare as numbers (1.9 before 1.10), and missing parts
  // count as zero (1 equals 1.0). A trailing letter sorts before none, and letters compare among
  // themselves (1.0a, 1.0b, 1.0). An empty text sorts first, and a twenty-digit part still
  // compares above 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int order = CompareVersions(c.a, c.b);
    // Only the sign of CompareVersions counts, so it is folded to -1, 0 or 1 before comparing.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
    // Swapping the arguments must flip the sign, so neither argument position is favoured.
    int reverse = CompareVersions(c.b, c.a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.order);
    // UpdateKindOf takes the installed version first, and its kind follows the sign: Update below,
    // Reinstall equal, Downgrade above.
    EXPECT_EQ(UpdateKindOf(c.a, c.b), c.kind);
  }
}

}  // namespace
