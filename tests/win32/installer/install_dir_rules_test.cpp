// The folder browser's path rules: where it starts, what a chosen folder
// makes of the installation directory, and whether the files then fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/install_dir_rules.h"
#include "installer/installer_dialogs.h"
#include "startup/setup_record.h"

namespace {

// Drops the last path part only when it equals the product folder without regard to case. A drive
// root keeps its backslash, because "D:" alone would name the drive's current directory.
TEST(BrowseStartPath, DropsTheProductFolderOnce) {
  struct Case {
    const char* label;
    const char* installDir;
    const char* start;
  };
  const Case cases[] = {
      {"default", "C:\\Program Files\\Cindervane", "C:\\Program Files"},
      {"case ignored", "C:\\Program Files\\CINDERVANE", "C:\\Program Files"},
      {"drive root keeps its backslash", "D:\\Cindervane", "D:\\"},
      {"other last folder kept", "C:\\Apps\\Other", "C:\\Apps\\Other"},
      {"product folder inside, not last", "C:\\Cindervane\\Old", "C:\\Cindervane\\Old"},
      {"only the last one goes", "C:\\Cindervane\\Cindervane", "C:\\Cindervane"},
      {"no backslash", "Cindervane", "Cindervane"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char start[InstallDirSize];
    BrowseStartPath(c.installDir, "Cindervane", start);
    EXPECT_STREQ(start, c.start);
  }
}

// Appends the product folder unless the chosen path already ends in it. A match in another case is
// rewritten in the product name's own case, and a trailing backslash is not doubled.
TEST(ChosenInstallDir, AppendsTheProductFolderOnce) {
  struct Case {
    const char* label;
    const char* chosen;
    const char* installDir;
  };
  const Case cases[] = {
      {"a folder", "C:\\Program Files", "C:\\Program Files\\Cindervane"},
      {"drive root", "D:\\", "D:\\Cindervane"},
      {"the product folder itself", "E:\\Tools\\Cindervane", "E:\\Tools\\Cindervane"},
      {"the product folder, other case", "E:\\Tools\\cinderVANE", "E:\\Tools\\Cindervane"},
      {"the product folder at a drive root", "C:\\Cindervane", "C:\\Cindervane"},
      {"trailing backslash", "C:\\Games\\", "C:\\Games\\Cindervane"},
      {"network share", "\\\\server\\share", "\\\\server\\share\\Cindervane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char installDir[InstallDirSize];
    ASSERT_TRUE(ChosenInstallDir(c.chosen, "Cindervane", installDir));
    EXPECT_STREQ(installDir, c.installDir);
  }
}

TEST(ChosenInstallDir, RefusesWhatDoesNotFit) {
  char installDir[InstallDirSize] = "unchanged";
  std::string base = "C:\\" + std::string(240, 'a');  // 243 characters
  // 243 + "\Cindervane" = 254: fits.
  ASSERT_TRUE(ChosenInstallDir(base.c_str(), "Cindervane", installDir));
  EXPECT_EQ(std::string(installDir), base + "\\Cindervane");
  // 245 + 11 = 256 characters: one too many.
  std::string longer = base + "bb";
  EXPECT_FALSE(ChosenInstallDir(longer.c_str(), "Cindervane", installDir));
  // 259 characters with no backslash at all are still refused.
  std::string longest(259, 'c');
  EXPECT_FALSE(ChosenInstallDir(longest.c_str(), "Cindervane", installDir));
}

// A directory is taken when every file of the record, the Samples ones in their
// folder, and the unpack run's temporary name fit under it in 255 characters.
TEST(InstallDirAcceptable, EveryFileAndTheUnpackNameMustFit) {
  SetupRecord saved = WritableProgramRecord();
  // Zeroed so only the names set here and the count set below count; the saved record is put back
  // at the end.
  memset(&WritableProgramRecord(), 0, sizeof(SetupRecord));
  // Lengths past the directory: "\readme.txt" 11, "\Cindervane.exe" 15,
  // "\Samples\sample-file-01.cdv" 1 + 7 + 1 + 18 = 27, and the unpack name "\cdvane.exe" 11.
  const char names[] = "uninst.exe\0Cindervane.exe\0readme.txt\0help.hlp\0sample-file-01.cdv\0";
  memcpy(WritableProgramRecord().FileNames, names, sizeof names);
  struct Case {
    const char* label;
    int count;
    size_t longestDir;  // the longest directory taken
  };
  const Case cases[] = {
      {"no files: the unpack name \\cdvane.exe", 0, 255 - 11},
      {"main program is longest", 4, 255 - 15},
      {"samples file longest", 5, 255 - 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the first count names are checked: with 4 files the samples file is left out, so the
    // limit is set by the main program.
    WritableProgramRecord().FileCount = c.count;
    // "C:\" plus longestDir - 3 letters is exactly longestDir characters long, and one more letter
    // must be refused, which shows the bound is exact.
    std::string dir = "C:\\" + std::string(c.longestDir - 3, 'd');
    EXPECT_TRUE(InstallDirAcceptable(dir.c_str()));
    EXPECT_FALSE(InstallDirAcceptable((dir + "d").c_str()));
  }
  WritableProgramRecord() = saved;
}

}  // namespace
