// The installation directory, kept inside its buffer.
#include <gtest/gtest.h>

#include <string>

#include "engine/install_dir.h"
#include "startup/install_table.h"

namespace {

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
