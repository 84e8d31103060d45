// The uninstaller end to end: the demo product is packaged by mksetup and
// installed by the real installer, then the uninstaller that the installer wrote
// into the installation directory is started by its registered command and
// driven as a person would, until its batch has removed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/wine_host.h"
#include "uninstaller/uninstall_driver.h"

namespace {

// The demo product, as examples/cindervane/cindervane.toml describes it.
const char ProductName[] = "Cindervane";
const char ProductVersion[] = "1.0";
const char ProductFolder[] = "Brenvaldt";
const char UninstallerName[] = "Uninst.exe";
const char* const InstalledFiles[] = {
    "Uninst.exe",         "Cindervane.exe",        "Readme.txt",
    "Cindervane.hlp",     "Samples\\Harbour.vane", "Samples\\Ridge.vane",
    "Samples\\Tiny.vane", "Samples\\Season.vane",  "Samples\\Noise.dat",
};
// The shortcuts the installer makes, by Shell Folders value; the Startup one only
// when the setup was built with a Startup shortcut.
const char* const ProgramsShortcuts[] = {
    "Brenvaldt\\Cindervane\\Uninstall Cindervane.lnk",
    "Brenvaldt\\Cindervane\\Cindervane.lnk",
    "Brenvaldt\\Cindervane\\Cindervane Help.lnk",
};

const char UninstallKeyPath[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char ShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The texts of control 108 of the two dialogs, for the demo product.
std::string ConfirmText() {
  char text[1024];
  snprintf(text, sizeof text,
           "Welcome to the %s uninstall program.\n\nThis program will remove all of the files, "
           "components and shortcuts that were installed on your computer by the %s setup "
           "program.\n\nIf you do not want to remove the software, then click on Cancel.",
           ProductName, ProductName);
  return text;
}

std::string DoneText() {
  char text[1024];
  snprintf(text, sizeof text,
           "The uninstall program has successfully removed the %s %s software from your "
           "computer.\n\nIf you would like to use this software again, you will need to run the "
           "setup program and re-install it.\n\nPress the OK button.",
           ProductName, ProductVersion);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ReadString(HKEY root, const char* keyPath, const char* valueName) {
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
  char value[1024];
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  LONG status =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  value[size] = '\0';
  return value;
}

bool KeyExists(const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Every file and folder below a folder, as paths relative to it.
void ListTree(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    out.insert(prefix + name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListTree(folder + "\\" + name, prefix + name + "\\", out);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> entries;
  ListTree(folder, "", entries);
  return entries;
}

// The user's shortcut folders as the installer finds them.
struct ShellFolders {
  std::string programs = ReadString(HKEY_CURRENT_USER, ShellFoldersKey, "Programs");
  std::string desktop = ReadString(HKEY_CURRENT_USER, ShellFoldersKey, "Desktop");
  std::string startup = ReadString(HKEY_CURRENT_USER, ShellFoldersKey, "Startup");
};

// What the three shortcut folders hold, each entry prefixed by its folder.
std::set<std::string> ShortcutFolders() {
  ShellFolders folders;
  std::set<std::string> entries;
  for (const std::string& folder : {folders.programs, folders.desktop, folders.startup})
    for (const std::string& entry : Tree(folder)) entries.insert(folder + "\\" + entry);
  return entries;
}

std::vector<std::string> Difference(const std::set<std::string>& a,
                                    const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// How long mksetup.exe may take to package the demo product.
constexpr DWORD MksetupWait = 300000;

// The two setups of the demo product, built once for all tests: as its manifest
// has it (no Startup shortcut: the record's StartupArgs begin with '|') and with
// a Startup shortcut.
struct DemoSetups {
  std::string folder;
  std::string plain;
  std::string withStartup;
};
DemoSetups demo;

std::string BuildDemoSetup(const std::string& output, const std::string& extra) {
  std::string samples = ProgramFromEnvironment("CINDERVANE_SAMPLES");
  std::string arguments =
      "build " + Quoted(ProgramFromEnvironment("CINDERVANE_MANIFEST")) + " -o " + Quoted(output) +
      " --runtime " + Quoted(ProgramFromEnvironment("SETUP_RUNTIME")) + " -q --level fast" +
      " --set " + Quoted("files[1].source=" + ProgramFromEnvironment("CINDERVANE_PROGRAM")) +
      " --set " + Quoted("files[7].source=" + samples + "\\Season.vane") + " --set " +
      Quoted("files[8].source=" + samples + "\\Noise.dat") + extra;
  if (RunMksetup(arguments, MksetupWait) != 0) return "";
  return output;
}

class UninstallEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo.folder = MakeScratchFolder("demo setups");
    // Setups packaged before the run (the 32-bit build's, by the native
    // packager) are copied, so that the suite still owns what it installs from.
    std::string prebuilt = ProgramFromEnvironment("DEMO_SETUPS");
    if (!prebuilt.empty()) {
      demo.plain = demo.folder + "\\CindervaneSetup.exe";
      demo.withStartup = demo.folder + "\\CindervaneStartup.exe";
      if (!CopyFileTo(prebuilt + "\\CindervaneSetup.exe", demo.plain)) demo.plain.clear();
      if (!CopyFileTo(prebuilt + "\\CindervaneStartup.exe", demo.withStartup))
        demo.withStartup.clear();
      return;
    }
    demo.plain = BuildDemoSetup(demo.folder + "\\CindervaneSetup64.exe", "");
    demo.withStartup =
        BuildDemoSetup(demo.folder + "\\CindervaneStartup64.exe", " --set shortcuts.startup=true");
  }
  static void TearDownTestSuite() {
    RemoveTree(demo.folder);
    RemoveScratchParent(demo.folder);
  }

  void SetUp() override {
    ASSERT_FALSE(demo.plain.empty()) << "mksetup could not build the demo setup";
    ASSERT_FALSE(demo.withStartup.empty()) << "mksetup could not build the demo setup";
    savedProgramFiles_ = ReadString(HKEY_LOCAL_MACHINE, CurrentVersionKey, "ProgramFilesDir");
    ASSERT_FALSE(savedProgramFiles_.empty());
    ASSERT_FALSE(KeyExists(UninstallKeyPath)) << "a demo installation is left from before";
    // A batch an earlier, killed run left would be taken for this one's.
    RemoveSelfRemovalBatches();
    shortcutsBefore_ = ShortcutFolders();
  }

  void TearDown() override {
    if (process_ != nullptr) {
      if (WaitForExit(process_, 0) == STILL_ACTIVE) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    SetProgramFilesDir(savedProgramFiles_);
    // The prefix is left as it was found, whatever the test saw.
    EXPECT_FALSE(KeyExists(UninstallKeyPath));
    EXPECT_EQ(SelfRemovalBatchesLeft(), "");
    for (const std::string& entry : Difference(ShortcutFolders(), shortcutsBefore_)) {
      ADD_FAILURE() << "left behind: " << entry;
      DeleteFileA(entry.c_str());
    }
    for (const std::string& entry : Difference(ShortcutFolders(), shortcutsBefore_))
      RemoveTree(entry);  // the folders, once their links are gone
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKeyPath);
    if (!installDir_.empty()) RemoveTree(installDir_);
    if (!programFiles_.empty() && programFiles_ != savedProgramFiles_) RemoveTree(programFiles_);
  }

  static void SetProgramFilesDir(const std::string& folder) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
  }

  // Installs a setup through its own dialogs, into programFiles + "\Brenvaldt";
  // an empty programFiles keeps the system's Program Files folder.
  void Install(const std::string& setup, const std::string& programFiles) {
    programFiles_ = programFiles.empty() ? savedProgramFiles_ : programFiles;
    installDir_ = programFiles_ + "\\" + ProductFolder;
    if (!programFiles.empty()) {
      RemoveTree(programFiles);
      ASSERT_TRUE(CreateDirectoryA(programFiles.c_str(), nullptr)) << programFiles;
      SetProgramFilesDir(programFiles);
    }
    ASSERT_FALSE(FileExists(installDir_)) << installDir_;
    DWORD processId = 0;
    process_ = StartCommand(Quoted(setup), "C:\\", &processId);
    ASSERT_NE(process_, nullptr);
    HWND welcome = WaitForDialog("Install", processId, 60000);
    ASSERT_NE(welcome, nullptr) << "no welcome dialog";
    ClickButton(welcome, 6);  // Finish: install
    HWND finish = WaitForDialog("Finished", processId, 300000);
    ASSERT_NE(finish, nullptr) << "no finish dialog";
    // The product is not started at the end: its check box starts ticked.
    HWND run = GetDlgItem(finish, 1001);
    if (SendMessageA(run, BM_GETCHECK, 0, 0) == BST_CHECKED) SendMessageA(run, BM_CLICK, 0, 0);
    ASSERT_EQ(SendMessageA(run, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ClickButton(finish, 6);
    ASSERT_NE(WaitForExit(process_, 60000), STILL_ACTIVE);
    CloseHandle(process_);
    process_ = nullptr;
    SetProgramFilesDir(savedProgramFiles_);

    for (const char* file : InstalledFiles)
      ASSERT_TRUE(FileExists(installDir_ + "\\" + file)) << file;
    ASSERT_EQ(ReadString(HKEY_LOCAL_MACHINE, UninstallKeyPath, "UninstallString"),
              Quoted(installDir_ + "\\" + UninstallerName));
    installedShortcuts_ = Difference(ShortcutFolders(), shortcutsBefore_);
  }

  // The shortcuts a setup makes, as full paths (with their group folders).
  std::set<std::string> ExpectedShortcuts(bool withStartup) const {
    ShellFolders folders;
    std::set<std::string> expected = {folders.programs + "\\Brenvaldt",
                                      folders.programs + "\\Brenvaldt\\Cindervane",
                                      folders.desktop + "\\Cindervane.lnk"};
    for (const char* link : ProgramsShortcuts) expected.insert(folders.programs + "\\" + link);
    if (withStartup) expected.insert(folders.startup + "\\Cindervane.lnk");
    return expected;
  }

  // Starts the uninstaller by the command the installer registered and waits for
  // its confirmation dialog, whose text it checks.
  HWND StartUninstaller() {
    std::string command = ReadString(HKEY_LOCAL_MACHINE, UninstallKeyPath, "UninstallString");
    EXPECT_FALSE(command.empty());
    process_ = StartCommand(command, "C:\\", &processId_);
    EXPECT_NE(process_, nullptr);
    if (process_ == nullptr) return nullptr;
    HWND confirm = WaitForDialog("Uninstall", processId_, 60000);
    EXPECT_NE(confirm, nullptr) << "no dialog 301";
    if (confirm != nullptr) {
      EXPECT_EQ(ControlText(confirm, 108), ConfirmText());
    }
    return confirm;
  }

  // Chooses "Uninstall", checks dialog 302, presses OK and waits for the
  // program to end. The removal is done when dialog 302 shows.
  void UninstallAndFinish(HWND confirm) {
    ClickButton(confirm, 1);
    HWND done = WaitForDialog("Finished", processId_, 60000);
    ASSERT_NE(done, nullptr) << "no dialog 302";
    EXPECT_EQ(ControlText(done, 108), DoneText());
    removedWhileRunning_ = Tree(installDir_);
    ClickButton(done, 1);
    EXPECT_EQ(WaitForExit(process_, 30000), 0u);
  }

  // Polls until the batch has deleted the uninstaller and itself.
  void ExpectBatchFinished() {
    std::string uninstaller = installDir_ + "\\" + UninstallerName;
    EXPECT_TRUE(
        WaitUntil([&] { return !FileExists(uninstaller) && SelfRemovalBatchesLeft().empty(); }, 60000))
        << "the batch did not delete the uninstaller and itself";
  }

  std::string savedProgramFiles_;
  std::string programFiles_;
  std::string installDir_;
  std::set<std::string> shortcutsBefore_;
  std::vector<std::string> installedShortcuts_;
  std::set<std::string> removedWhileRunning_;
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
};

// Run with Wine reporting an older Windows (WINDOWS_VERSION "4.10" for 98,
// "5.1" for XP), the programs started here see that version, and the 9x family
// as such: the uninstaller's batch then goes through COMSPEC.
TEST(UninstallerPlatform, ReportsTheVersionAskedFor) {
  const char* expected = std::getenv("WINDOWS_VERSION");
  if (expected == nullptr) GTEST_SKIP() << "no WINDOWS_VERSION asked for";
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  char reported[32];
  snprintf(reported, sizeof reported, "%lu.%lu", version.dwMajorVersion, version.dwMinorVersion);
  EXPECT_STREQ(reported, expected);
  DWORD family = version.dwMajorVersion == 4 && version.dwMinorVersion > 0
                     ? VER_PLATFORM_WIN32_WINDOWS
                     : VER_PLATFORM_WIN32_NT;
  EXPECT_EQ(version.dwPlatformId, family);
}

TEST_F(UninstallEndToEnd, EnterChoosesCancelAndNothingIsRemoved) {
  ASSERT_NO_FATAL_FAILURE(Install(demo.plain, "C:\\Cinder Enter"));
  std::set<std::string> installed = Tree(installDir_);
  HWND confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  PressEnter(confirm);
  EXPECT_EQ(WaitForExit(process_, 30000), 0u);
  EXPECT_EQ(Tree(installDir_), installed);
  EXPECT_EQ(Difference(ShortcutFolders(), shortcutsBefore_), installedShortcuts_);
  EXPECT_TRUE(KeyExists(UninstallKeyPath));
  EXPECT_EQ(SelfRemovalBatchesLeft(), "");
  CloseHandle(process_);
  process_ = nullptr;

  // The product is still installed, and its uninstaller still removes it.
  confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  UninstallAndFinish(confirm);
  ExpectBatchFinished();
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(installDir_); }, 10000));
}

// The setup with a Startup shortcut, in the system's Program Files folder. The
// help viewer's index files lie beside the help file.
TEST_F(UninstallEndToEnd, RemovesEverythingThenItself) {
  ASSERT_NO_FATAL_FAILURE(Install(demo.withStartup, ""));
  std::vector<std::string> expected;
  for (const std::string& entry : ExpectedShortcuts(true)) expected.push_back(entry);
  ASSERT_EQ(installedShortcuts_, expected);
  ASSERT_TRUE(WriteSmallFile(installDir_ + "\\Cindervane.gid"));
  ASSERT_TRUE(WriteSmallFile(installDir_ + "\\Cindervane.fts"));

  HWND confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  UninstallAndFinish(confirm);
  // While dialog 302 showed, only the running uninstaller was left.
  EXPECT_EQ(removedWhileRunning_, std::set<std::string>{UninstallerName});
  EXPECT_TRUE(Difference(ShortcutFolders(), shortcutsBefore_).empty());
  EXPECT_FALSE(KeyExists(UninstallKeyPath));
  ExpectBatchFinished();
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(installDir_); }, 10000));
}

// The demo as its manifest has it makes no Startup shortcut, so the uninstaller
// does not look for one: a link of that name that the user made stays.
TEST_F(UninstallEndToEnd, NoStartupShortcutIsLookedForAfterABar) {
  ASSERT_NO_FATAL_FAILURE(Install(demo.plain, "C:\\Cinder Bar"));
  std::vector<std::string> expected;
  for (const std::string& entry : ExpectedShortcuts(false)) expected.push_back(entry);
  ASSERT_EQ(installedShortcuts_, expected);
  std::string usersLink = ShellFolders().startup + "\\Cindervane.lnk";
  ASSERT_TRUE(WriteSmallFile(usersLink));

  HWND confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  UninstallAndFinish(confirm);
  EXPECT_TRUE(FileExists(usersLink));
  EXPECT_FALSE(KeyExists(UninstallKeyPath));
  ExpectBatchFinished();
  DeleteFileA(usersLink.c_str());
}

// Files the user put beside the product keep their folders; the batch's rmdir
// fails and it still deletes itself.
TEST_F(UninstallEndToEnd, UsersFilesKeepTheirFolders) {
  ASSERT_NO_FATAL_FAILURE(Install(demo.plain, "C:\\Cinder Users"));
  ASSERT_TRUE(WriteSmallFile(installDir_ + "\\my notes.txt"));
  ASSERT_TRUE(WriteSmallFile(installDir_ + "\\Samples\\my wind.vane"));

  HWND confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  UninstallAndFinish(confirm);
  ExpectBatchFinished();
  std::set<std::string> left = {"my notes.txt", "Samples", "Samples\\my wind.vane"};
  EXPECT_EQ(Tree(installDir_), left);
}

// Blanks, a '%' and an '&' in the installation directory's path.
TEST_F(UninstallEndToEnd, DirectoryWithBlanksAndPercentGoesCompletely) {
  ASSERT_NO_FATAL_FAILURE(Install(demo.plain, "C:\\Cinder Tests 100% & more"));
  HWND confirm = StartUninstaller();
  ASSERT_NE(confirm, nullptr);
  UninstallAndFinish(confirm);
  EXPECT_EQ(removedWhileRunning_, std::set<std::string>{UninstallerName});
  ExpectBatchFinished();
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(installDir_); }, 10000));
  EXPECT_TRUE(FileExists(programFiles_));
}

}  // namespace
