// The installed files' names and paths and the installation directory, kept
// inside their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/shell_fixture.h"

namespace {

TEST_F(ShellTest, FileListNamesAndPathsStayInsideTheirBuffers) {
  RecordValues values;
  values.fileNames = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Help.hlp", "One.vane"};
  FillRecord(values);
  EXPECT_STREQ(InstalledFileName(0), "Uninst.exe");
  EXPECT_STREQ(InstalledFileName(4), "One.vane");
  EXPECT_STREQ(InstalledFileName(5), "") << "the zero-filled rest of the field";
  EXPECT_EQ(InstalledFileName(-1), nullptr);
  EXPECT_EQ(InstalledFileName(600), nullptr) << "past the field's end";

  // A name that runs to the field's end without its NUL is no name.
  memset(WritableProgramRecord().FileNames, 'x', sizeof WritableProgramRecord().FileNames);
  memcpy(WritableProgramRecord().FileNames, "Uninst.exe", 11);
  EXPECT_STREQ(InstalledFileName(0), "Uninst.exe");
  EXPECT_EQ(InstalledFileName(1), nullptr);

  SetInstallDir("C:\\Apps\\Brenvaldt");
  char path[InstallPathSize];
  ASSERT_EQ(InstalledFilePath(3, "Help.hlp", path), 1);
  EXPECT_STREQ(path, "C:\\Apps\\Brenvaldt\\Help.hlp");
  ASSERT_EQ(InstalledFilePath(4, "One.vane", path), 1);
  EXPECT_STREQ(path, "C:\\Apps\\Brenvaldt\\Samples\\One.vane");
  std::string longest(InstallPathSize - 1 - strlen("C:\\Apps\\Brenvaldt\\"), 'n');
  EXPECT_EQ(InstalledFilePath(1, longest.c_str(), path), 1) << "255 characters fit";
  EXPECT_EQ(InstalledFilePath(1, (longest + "n").c_str(), path), 0);
  EXPECT_STREQ(path, "") << "never a shortened path";
}

// A directory that does not fit is refused whole: the one before it stays.
TEST(InstallDir, RefusesWhatDoesNotFitAndKeepsTheLastOne) {
  std::string longest = "C:\\" + std::string(InstallPathSize - 1 - 3, 'd');
  ASSERT_TRUE(SetInstallDir(longest.c_str())) << "255 characters fit";
  EXPECT_EQ(std::string(InstallDir()), longest);
  EXPECT_FALSE(SetInstallDir((longest + "d").c_str()));
  EXPECT_EQ(std::string(InstallDir()), longest);
  ASSERT_TRUE(SetInstallDir(""));
  EXPECT_STREQ(InstallDir(), "");
}

}  // namespace
