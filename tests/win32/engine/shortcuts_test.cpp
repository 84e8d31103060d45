// Shortcuts against the real shell-link object of the Wine prefix, in scratch
// folders that stand in for the user's; every test puts back the folders and
// links it touched.
#include <gtest/gtest.h>

#include <string>

#include "engine/shell_fixture.h"
#include "engine/shortcuts.h"
#include "support/wine_host.h"
#include "uninstaller/removal.h"

namespace {

TEST_F(ShellTest, FormatProductNameSubstitutesOnlyTheFirstName) {
  struct Case {
    const char* format;
    int size;
    int result;
    const char* expected;
  } cases[] = {
      {"%s", 64, 1, "Cindervane"},
      {"%s Help", 64, 1, "Cindervane Help"},
      {"Uninstall %s", 64, 1, "Uninstall Cindervane"},
      {"100%% %s", 64, 1, "100% Cindervane"},
      {"%s and %s", 64, 1, "Cindervane and %s"},  // no second argument is ever read
      {"%d %n %x", 64, 1, "%d %n %x"},            // nothing else is a directive
      {"no name", 64, 1, "no name"},
      {"%s Help", 16, 1, "Cindervane Help"},      // 15 characters and the NUL fit
      {"%s Help!", 16, 0, ""},                   // cut short it would be another name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatProductName(buffer, c.size, c.format, "Cindervane"), c.result);
    EXPECT_STREQ(buffer, c.expected);
  }
}

// Shortcuts go to scratch folders that stand in for the user's folders.
class ShortcutTest : public ShellTest {
 protected:
  RedirectedShellFolders folders_{"Shortcuts"};
  std::string root_ = folders_.root();
};

TEST_F(ShortcutTest, EachKindLandsInItsFolderAndReadsBack) {
  struct Case {
    const char* label;
    ShortcutKind kind;
    const char* subfolder;
    const char* format;
    const char* arguments;
    LinkIcon icon;
    const char* linkPath;  // under the scratch root
    const char* expectedArguments;
  } cases[] = {
      {"group with subfolder", ShortcutPrograms, "Cindervane", "%s", nullptr, TargetIcon,
       "Programs\\Brenvaldt\\Cindervane\\Cindervane.lnk", ""},
      {"group without subfolder", ShortcutPrograms, "", "%s Help", nullptr, TargetIcon,
       "Programs\\Brenvaldt\\Cindervane Help.lnk", ""},
      {"uninstaller's icon", ShortcutPrograms, "Cindervane", "Uninstall %s", nullptr, UninstallIcon,
       "Programs\\Brenvaldt\\Cindervane\\Uninstall Cindervane.lnk", ""},
      {"startup with arguments", ShortcutStartup, "Cindervane", "%s", "-tray -quiet", TargetIcon,
       "Startup\\Cindervane.lnk", "-tray -quiet"},
      {"startup with empty arguments", ShortcutStartup, "Cindervane", "%s", "", TargetIcon,
       "Startup\\Cindervane.lnk", ""},
      {"desktop", ShortcutDesktop, "Cindervane", "%s", nullptr, TargetIcon,
       "Desktop\\Cindervane.lnk", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordValues values;
    values.groupSubfolder = c.subfolder;
    FillRecord(values);
    std::string target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
    EXPECT_TRUE(
        CreateShortcut(target.c_str(), "Cindervane", c.format, c.arguments, c.kind, c.icon));
    std::string link = root_ + "\\" + c.linkPath;
    LinkContents contents = ReadLink(link);
    ASSERT_TRUE(contents.loaded) << link;
    EXPECT_EQ(contents.path, target);
    EXPECT_EQ(contents.arguments, c.expectedArguments);
    char name[64];
    FormatProductName(name, sizeof name, c.format, "Cindervane");
    EXPECT_EQ(contents.description, name);
    if (c.icon == UninstallIcon) {
      EXPECT_EQ(contents.iconPath, target);
      EXPECT_EQ(contents.iconIndex, 1);
    } else {
      EXPECT_EQ(contents.iconPath, "") << "no icon location: the target's first icon";
    }
    RemoveShortcut("Cindervane", c.format, c.kind);
    EXPECT_FALSE(FileExists(link));
    EXPECT_FALSE(FolderExists(root_ + "\\Programs\\Brenvaldt")) << "group folders go with the last link";
    EXPECT_TRUE(FolderExists(root_ + "\\Programs"));
  }
}

TEST_F(ShortcutTest, GroupFoldersStayUntilTheLastLinkGoes) {
  const char* target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
  ASSERT_EQ(CreateShortcut(target, "Cindervane", "%s", nullptr, ShortcutPrograms), 1);
  ASSERT_EQ(CreateShortcut(target, "Cindervane", "%s Help", nullptr, ShortcutPrograms), 1);
  std::string group = root_ + "\\Programs\\Brenvaldt";
  RemoveShortcut("Cindervane", "%s", ShortcutPrograms);
  EXPECT_FALSE(FileExists(group + "\\Cindervane\\Cindervane.lnk"));
  EXPECT_TRUE(FileExists(group + "\\Cindervane\\Cindervane Help.lnk"));
  EXPECT_TRUE(FolderExists(group + "\\Cindervane"));
  RemoveShortcut("Cindervane", "%s Help", ShortcutPrograms);
  EXPECT_FALSE(FolderExists(group + "\\Cindervane"));
  EXPECT_FALSE(FolderExists(group));
  // Removing again: nothing there is no error.
  RemoveShortcut("Cindervane", "%s Help", ShortcutPrograms);
}

TEST_F(ShortcutTest, RemovalNeverTakesTheUsersProgramsFolder) {
  RecordValues values;
  values.productFolder = "";
  values.groupSubfolder = "";
  FillRecord(values);
  ASSERT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutPrograms), 1);
  RemoveShortcut("Cindervane", "%s", ShortcutPrograms);
  EXPECT_FALSE(FileExists(root_ + "\\Programs\\Cindervane.lnk"));
  EXPECT_TRUE(FolderExists(root_ + "\\Programs"));
}

TEST_F(ShortcutTest, ExpandableFolderValueIsExpanded) {
  SetEnvironmentVariableA("ENGINE_TEST_LINKS", root_.c_str());
  folders_.Set("Desktop", "%ENGINE_TEST_LINKS%\\Desktop", REG_EXPAND_SZ);
  EXPECT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutDesktop), 1);
  EXPECT_TRUE(ReadLink(root_ + "\\Desktop\\Cindervane.lnk").loaded);
  SetEnvironmentVariableA("ENGINE_TEST_LINKS", nullptr);
}

// Without the user's folder the shortcut is skipped, not saved at a path with
// no folder part.
TEST_F(ShortcutTest, MissingShellFolderSkipsTheShortcut) {
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  SetCurrentDirectoryA(root_.c_str());
  folders_.Remove("Desktop");
  EXPECT_FALSE(
      CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutDesktop, UninstallIcon));
  EXPECT_FALSE(FileExists(root_ + "\\Cindervane.lnk"));
  EXPECT_FALSE(FileExists("\\Cindervane.lnk"));
  RemoveShortcut("Cindervane", "%s", ShortcutDesktop);

  // The whole key gone: the same.
  RegDeleteKeyA(HKEY_CURRENT_USER, ShellFoldersKeyPath);
  RegDeleteKeyA(HKEY_CURRENT_USER, UserShellFoldersKeyPath);
  EXPECT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutStartup), 0);
  EXPECT_FALSE(FileExists(root_ + "\\Cindervane.lnk"));
  EXPECT_FALSE(FileExists("\\Cindervane.lnk"));
  SetCurrentDirectoryA(current);
}

TEST_F(ShortcutTest, LinkPathThatDoesNotFitIsSkipped) {
  std::string deep = root_ + "\\" + std::string(200, 'd');
  CreateDirectoryA(deep.c_str(), nullptr);
  folders_.Set("Desktop", deep);
  // 200 + root + "\" + 31 + ".lnk" is past 259 characters.
  EXPECT_EQ(CreateShortcut("C:\\x.exe", std::string(31, 'n').c_str(), "%s", nullptr,
                           ShortcutDesktop),
            0);
}

// The uninstaller takes the Desktop link for every value the worker makes it
// for (any non-zero one, as a hand-made record may hold); with 0 the worker made
// none, so a link of that name is the user's own and stays.
TEST_F(ShortcutTest, UninstallRemovesTheDesktopLinkForAnyNonZeroValue) {
  RegistrySnapshot key(HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane");
  std::string dir = root_ + "\\Installed";
  SetInstallDir(dir.c_str());
  std::string link = root_ + "\\Desktop\\Cindervane.lnk";
  for (int value : {0, 1, 2, -1}) {
    SCOPED_TRACE("DesktopShortcut " + std::to_string(value));
    RecordValues values;
    values.desktopShortcut = value;
    FillRecord(values);
    ASSERT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutDesktop), 1);
    RemoveInstalledProduct();
    EXPECT_EQ(FileExists(link), value == 0);
    DeleteFileA(link.c_str());
  }
}

}  // namespace
