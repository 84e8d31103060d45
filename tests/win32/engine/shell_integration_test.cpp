// The shell and registry operations against the real registry and shell-link
// object of the Wine prefix. Every test puts back the keys, values, folders and
// links it touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "engine/engine_fixture.h"
#include "engine/install_worker.h"
#include "engine/shell_integration.h"
#include "support/wine_host.h"
#include "uninstaller/removal.h"

namespace {

// ProgramFilesDir is read from this key below HKEY_LOCAL_MACHINE.
const char CurrentVersionKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion";

class ShellTest : public ::testing::Test {
 protected:
  // The record is saved before FillRecord and written back in TearDown, and the installation
  // directory is cleared, so each test starts from the default record values.
  void SetUp() override {
    saved_ = WritableProgramRecord();
    FillRecord(RecordValues());
  }
  void TearDown() override {
    WritableProgramRecord() = saved_;
    SetInstallDir("");
  }
  SetupRecord saved_;
};

TEST_F(ShellTest, FormatProductNameSubstitutesOnlyTheFirstName) {
  struct Case {
    const char* format;
    int size;
    int result;
    // expected is the buffer's text afterwards; when result is 0 it must be empty, not a partly
    // written name.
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
    // Filling the buffer with 'x' means a missing NUL or a skipped write shows up as stray x's in
    // the STREQ. c.size can be smaller than the array, so the limit passed in is tested on its
    // own.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatProductName(buffer, c.size, c.format, "Cindervane"), c.result);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(ShellTest, DefaultInstallDirFollowsProgramFilesDir) {
  RegistrySnapshot currentVersion(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath);
  // This variable is what the REG_EXPAND_SZ case expands. For example,
  // "%ENGINE_TEST_ROOT%\Programs" becomes D:\Tools\Programs, and the product folder is then
  // appended after a backslash.
  SetEnvironmentVariableA("ENGINE_TEST_ROOT", "D:\\Tools");
  struct Case {
    const char* label;
    const char* value;  // null: no value
    DWORD type;
    const char* productFolder;
    const char* expected;
  } cases[] = {
      {"REG_SZ", "E:\\Apps", REG_SZ, "Brenvaldt", "E:\\Apps\\Brenvaldt"},
      {"REG_EXPAND_SZ", "%ENGINE_TEST_ROOT%\\Programs", REG_EXPAND_SZ, "Brenvaldt",
       "D:\\Tools\\Programs\\Brenvaldt"},
      {"empty product folder", "E:\\Apps", REG_SZ, "", "E:\\Apps"},
      {"empty value", "", REG_SZ, "Brenvaldt", "C:\\Program Files\\Brenvaldt"},
      {"not a string", nullptr, REG_DWORD, "Brenvaldt", "C:\\Program Files\\Brenvaldt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordValues values;
    values.productFolder = c.productFolder;
    FillRecord(values);
    if (c.type == REG_DWORD) {
      HKEY key;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, 0, KEY_SET_VALUE, &key),
                ERROR_SUCCESS);
      // A DWORD 7 gives a ProgramFilesDir that exists but is not a string, so the fallback path
      // must be taken.
      DWORD number = 7;
      RegSetValueExA(key, "ProgramFilesDir", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number),
                     sizeof number);
      RegCloseKey(key);
    } else {
      WriteRegistryString(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, "ProgramFilesDir", c.value,
                          c.type);
    }
    // Each case overwrites the value before this call, so the result depends only on that case's
    // value and product folder.
    SetDefaultInstallDir();
    EXPECT_STREQ(InstallDir(), c.expected);
  }
  // Passing null removes the variable again.
  SetEnvironmentVariableA("ENGINE_TEST_ROOT", nullptr);
}

// Without the value the fallback folder is used and made; the test moves the
// prefix's own Program Files aside for that and puts it back.
TEST_F(ShellTest, MissingProgramFilesDirCreatesTheFallback) {
  RegistrySnapshot currentVersion(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath);
  // With the value gone, SetDefaultInstallDir has to take its fallback folder.
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, "ProgramFilesDir");
  const char aside[] = "C:\\Program Files.engine-test";
  // Renaming the real folder away lets FolderExists below prove the folder was created by the call
  // and did not already exist.
  ASSERT_TRUE(MoveFileA("C:\\Program Files", aside)) << "cannot move Program Files aside";
  SetDefaultInstallDir();
  bool created = FolderExists("C:\\Program Files");
  // RemoveDirectoryA succeeds only on an empty folder, so success proves nothing was made inside
  // it. The folder also has to be gone before the move back, because MoveFileA fails when the
  // target exists.
  bool empty = RemoveDirectoryA("C:\\Program Files") != 0;
  // This is an ASSERT, so if the move back fails the test stops with a message naming where the
  // folder is left.
  ASSERT_TRUE(MoveFileA(aside, "C:\\Program Files")) << "Program Files is still at " << aside;
  EXPECT_STREQ(InstallDir(), "C:\\Program Files\\Brenvaldt");
  EXPECT_TRUE(created);
  EXPECT_TRUE(empty) << "only the folder itself is made, not the product's folder";
}

// A product window whose thread ignores WM_QUIT and counts it.
struct StubbornWindow {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  LONG quits = 0;
  HWND window = nullptr;

  // Same stubborn window thread as in the running-copies tests: WM_QUIT is counted and never ends
  // the loop.
  static DWORD WINAPI Run(LPVOID parameter) {
    auto* self = static_cast<StubbornWindow*>(parameter);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "CindervaneTestClass";
    RegisterClassA(&windowClass);
    self->window = CreateWindowExA(0, "CindervaneTestClass", "Cindervane", WS_OVERLAPPED, 0, 0,
                                   10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetEvent(self->ready);
    while (WaitForSingleObject(self->stop, 0) == WAIT_TIMEOUT) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
          InterlockedIncrement(&self->quits);
        else
          DispatchMessageA(&message);
      }
      MsgWaitForMultipleObjects(1, &self->stop, FALSE, 20, QS_ALLINPUT);
    }
    DestroyWindow(self->window);
    UnregisterClassA("CindervaneTestClass", windowClass.hInstance);
    return 0;
  }
  void Start() {
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    // If the thread takes longer than 5 s, window may still be null, and the test's ASSERT_NE
    // catches that.
    WaitForSingleObject(ready, 5000);
  }
  ~StubbornWindow() {
    SetEvent(stop);
    if (thread != nullptr) {
      WaitForSingleObject(thread, 5000);
      CloseHandle(thread);
    }
    CloseHandle(ready);
    CloseHandle(stop);
  }
};

TEST_F(ShellTest, CloseRunningCopiesGivesUpOnAWindowThatStays) {
  StubbornWindow stubborn;
  stubborn.Start();
  ASSERT_NE(stubborn.window, nullptr);
  DWORD start = GetTickCount();
  CloseRunningCopies();
  DWORD elapsed = GetTickCount() - start;
  Sleep(100);  // let the last post arrive
  // Four WM_QUIT messages arrive, one per post. The 100 ms sleep gives the window thread's 20 ms
  // wait time to take the last one.
  EXPECT_EQ(stubborn.quits, 4);
  // Four posts 200 ms apart, then the fifth sighting ends it.
  EXPECT_GE(elapsed, 700u);
  EXPECT_LT(elapsed, 3000u);
}

TEST_F(ShellTest, CloseRunningCopiesWithoutAWindowReturnsAtOnce) {
  DWORD start = GetTickCount();
  CloseRunningCopies();
  EXPECT_LT(GetTickCount() - start, 150u);
}

// The demo product ends on WM_QUIT.
TEST_F(ShellTest, CloseRunningCopiesEndsTheRunningProduct) {
  const char* product = std::getenv("CINDERVANE_PROGRAM");
  if (product == nullptr) GTEST_SKIP() << "CINDERVANE_PROGRAM is not set";
  std::string folder = MakeScratchFolder("RunningCopy");
  std::string program = folder + "\\Cindervane.exe";
  ASSERT_TRUE(CopyFileTo(WindowsPathOf(product), program));
  const char* windowClass = std::getenv("CINDERVANE_WINDOW_CLASS");
  RecordValues values;
  values.windowClass = windowClass != nullptr ? windowClass : "CindervaneWindow";
  FillRecord(values);
  DWORD processId = 0;
  HANDLE process = StartProgram(program, "", &processId);
  ASSERT_NE(process, nullptr);
  EXPECT_NE(WaitForWindow(values.windowClass.c_str(), nullptr, processId, 20000), nullptr);
  // The record's window class, set by FillRecord above, is what CloseRunningCopies looks for.
  CloseRunningCopies();
  DWORD code = WaitForExit(process, 10000);
  if (code == STILL_ACTIVE) TerminateProcess(process, 1);
  EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the product did not end on WM_QUIT";
  CloseHandle(process);
  RemoveTree(folder);
}

// Shortcuts go to scratch folders that stand in for the user's folders.
class ShortcutTest : public ShellTest {
 protected:
  // folders_ is declared before root_, and members are built in declaration order, so root_ can
  // read the scratch root from it.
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
      {"other kind behaves as startup", static_cast<ShortcutKind>(7), "", "%s", "-x", TargetIcon,
       "Startup\\Cindervane.lnk", "-x"},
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
    // The link's description must equal what FormatProductName makes from the same format, the
    // link's file name without ".lnk".
    FormatProductName(name, sizeof name, c.format, "Cindervane");
    EXPECT_EQ(contents.description, name);
    if (c.icon == UninstallIcon) {
      // An uninstaller-icon link points its icon at the target itself, index 1.
      EXPECT_EQ(contents.iconPath, target);
      EXPECT_EQ(contents.iconIndex, 1);
    } else {
      EXPECT_EQ(contents.iconPath, "") << "no icon location: the target's first icon";
    }
    RemoveShortcut("Cindervane", c.format, c.kind);
    EXPECT_FALSE(FileExists(link));
    // For Startup and Desktop links no group folder was ever made, so this check holds for them as
    // well.
    EXPECT_FALSE(FolderExists(root_ + "\\Programs\\Brenvaldt")) << "group folders go with the last link";
    EXPECT_TRUE(FolderExists(root_ + "\\Programs"));
  }
}

TEST_F(ShortcutTest, GroupFoldersStayUntilTheLastLinkGoes) {
  const char* target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
  // Both links go into the same subfolder, so removing the first must leave that folder and the
  // group folder in place.
  ASSERT_EQ(CreateShortcut(target, "Cindervane", "%s", nullptr, ShortcutPrograms), 1);
  ASSERT_EQ(CreateShortcut(target, "Cindervane", "%s Help", nullptr, ShortcutPrograms), 1);
  std::string group = root_ + "\\Programs\\Brenvaldt";
  RemoveShortcut("Cindervane", "%s", ShortcutPrograms);
  EXPECT_FALSE(FileExists(group + "\\Cindervane\\Cindervane.lnk"));
  EXPECT_TRUE(FileExists(group + "\\Cindervane\\Cindervane Help.lnk"));
  EXPECT_TRUE(FolderExists(group + "\\Cindervane"));
  RemoveShortcut("Cindervane", "%s Help", ShortcutPrograms);
  // The second removal leaves the subfolder empty, and it goes together with the product's group
  // folder above it.
  EXPECT_FALSE(FolderExists(group + "\\Cindervane"));
  EXPECT_FALSE(FolderExists(group));
  // Removing again: nothing there is no error.
  RemoveShortcut("Cindervane", "%s Help", ShortcutPrograms);
}

TEST_F(ShortcutTest, RemovalNeverTakesTheUsersProgramsFolder) {
  RecordValues values;
  values.productFolder = "";
  values.groupSubfolder = "";
  // With no product folder and no subfolder, the link lands directly in Programs.
  FillRecord(values);
  ASSERT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutPrograms), 1);
  RemoveShortcut("Cindervane", "%s", ShortcutPrograms);
  EXPECT_FALSE(FileExists(root_ + "\\Programs\\Cindervane.lnk"));
  // Programs is empty after the removal, yet it must stay.
  EXPECT_TRUE(FolderExists(root_ + "\\Programs"));
}

TEST_F(ShortcutTest, ExpandableFolderValueIsExpanded) {
  SetEnvironmentVariableA("ENGINE_TEST_LINKS", root_.c_str());
  // REG_EXPAND_SZ points the Desktop value at an environment variable set to the scratch root, so
  // the link appears only if the value is expanded.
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
  // With the current directory at the scratch root, a link saved under a bare relative name would
  // land in root_ and be caught below. "\Cindervane.lnk" checks the root of the current drive.
  SetCurrentDirectoryA(root_.c_str());
  // Only the Desktop value is removed. The RemoveShortcut that follows has no folder to look in
  // and must simply return.
  folders_.Remove("Desktop");
  EXPECT_FALSE(
      CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutDesktop, UninstallIcon));
  EXPECT_FALSE(FileExists(root_ + "\\Cindervane.lnk"));
  EXPECT_FALSE(FileExists("\\Cindervane.lnk"));
  RemoveShortcut("Cindervane", "%s", ShortcutDesktop);

  // The whole key gone: the same.
  RegDeleteKeyA(HKEY_CURRENT_USER, ShellFoldersKeyPath);
  // With both folder keys gone, no lookup yields a folder, and the Startup link is refused the
  // same way.
  RegDeleteKeyA(HKEY_CURRENT_USER, UserShellFoldersKeyPath);
  EXPECT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutStartup), 0);
  EXPECT_FALSE(FileExists(root_ + "\\Cindervane.lnk"));
  EXPECT_FALSE(FileExists("\\Cindervane.lnk"));
  // The current directory belongs to the whole process, so it is put back for the tests after this
  // one.
  SetCurrentDirectoryA(current);
}

TEST_F(ShortcutTest, LinkPathThatDoesNotFitIsSkipped) {
  // The 200-character folder is created and set as Desktop, so only the length of the link path
  // can make the call fail.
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
  // The uninstall key is snapshotted around the removals in the loop.
  RegistrySnapshot key(HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane");
  std::string dir = root_ + "\\Installed";
  // The installation directory points under the scratch root, so RemoveInstalledProduct works
  // there.
  SetInstallDir(dir.c_str());
  std::string link = root_ + "\\Desktop\\Cindervane.lnk";
  for (int value : {0, 1, 2, -1}) {
    SCOPED_TRACE("DesktopShortcut " + std::to_string(value));
    RecordValues values;
    values.desktopShortcut = value;
    FillRecord(values);
    ASSERT_EQ(CreateShortcut("C:\\x.exe", "Cindervane", "%s", nullptr, ShortcutDesktop), 1);
    RemoveInstalledProduct();
    // The link stays only when DesktopShortcut is 0. For 1, 2 and -1 it is removed.
    EXPECT_EQ(FileExists(link), value == 0);
    // Clearing any leftover link means the next round's CreateShortcut starts from nothing.
    DeleteFileA(link.c_str());
  }
}

TEST_F(ShellTest, UninstallKeyHoldsItsFourValues) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  SetInstallDir("C:\\Program Files\\Brenvaldt");
  char built[UninstallKeyPathSize];
  // UninstallKeyPath gives 1 once it has built the path from the product's name.
  ASSERT_EQ(UninstallKeyPath(built), 1);
  EXPECT_STREQ(built, keyPath);
  WriteUninstallKey();
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "DisplayName"), "Cindervane");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "UninstallString"),
            "\"C:\\Program Files\\Brenvaldt\\Uninst.exe\"");
  // Publisher and URLInfoAbout come from the build-config macros, and the next line pins the
  // publisher name.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Publisher"), SETUP_PUBLISHER_NAME);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "URLInfoAbout"), SETUP_PUBLISHER_URL);
  EXPECT_EQ(std::string(SETUP_PUBLISHER_NAME), "Brenvaldt");
}

TEST_F(ShellTest, UninstallKeyHoldsWhatDeploymentToolsRead) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  RecordValues values;
  // Missing.hlp is in the list but is never created, so it adds no bytes to the estimate.
  values.fileNames = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Missing.hlp", "Sample.vane"};
  FillRecord(values);
  // Five bytes copy "2.10" together with its NUL.
  memcpy(WritableProgramRecord().ProductVersion, "2.10", 5);
  // The space in the folder name makes the quoting of DisplayIcon and the uninstall commands
  // matter.
  std::string dir = MakeScratchFolder("EstimatedSize") + "\\Cinder vane";
  CreateDirectoryA(dir.c_str(), nullptr);
  // Sample.vane goes into a Samples subfolder, the same place InstalledFilePath gives .vane files
  // further down.
  CreateDirectoryA((dir + "\\Samples").c_str(), nullptr);
  // 1 + 1024 + 1025 + 0 + 1 bytes: 2051, three kilobytes once rounded up; the
  // missing file counts nothing.
  const std::pair<const char*, size_t> files[] = {
      {"Uninst.exe", 1}, {"Cindervane.exe", 1024}, {"Readme.txt", 1025}, {"Samples\\Sample.vane", 1}};
  for (const auto& [name, size] : files) {
    HANDLE file = CreateFileA((dir + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    std::string bytes(size, 'b');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
  }
  SetInstallDir(dir.c_str());
  EXPECT_EQ(InstalledKilobytes(), 3u);
  WriteUninstallKey();

  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  // InstallDate is compared with the local date as YYYYMMDD.
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  struct Text {
    const char* name;
    std::string value;
  };
  const Text texts[] = {
      {"DisplayName", "Cindervane"},
      {"DisplayVersion", "2.10"},
      {"DisplayIcon", "\"" + dir + "\\Cindervane.exe\",0"},
      {"InstallLocation", dir},
      {"InstallDate", date},
      {"UninstallString", "\"" + dir + "\\Uninst.exe\""},
      {"QuietUninstallString", "\"" + dir + "\\Uninst.exe\" /VERYSILENT"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, t.name), t.value);
  }
  // EstimatedSize is in kilobytes, 3 for the 2051 bytes. NoModify and NoRepair must be REG_DWORD
  // 1.
  const std::pair<const char*, DWORD> numbers[] = {{"EstimatedSize", 3}, {"NoModify", 1}, {"NoRepair", 1}};
  for (const auto& [name, expected] : numbers) {
    SCOPED_TRACE(name);
    // size starts at the buffer's size, because RegQueryValueExA reads it as the room available
    // and writes back the length of the value.
    DWORD value = 0, type = 0, size = sizeof value;
    HKEY opened;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    RegCloseKey(opened);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, expected);
  }
  // Cutting off the last path component leaves the folder MakeScratchFolder made, and that whole
  // folder is removed.
  RemoveTree(dir.substr(0, dir.find_last_of('\\')));
}

TEST_F(ShellTest, UninstallCommandIsNeverCut) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  // A long but valid installation directory: the quoted command is over 127 characters.
  std::string dir = "C:\\" + std::string(200, 'p');
  SetInstallDir(dir.c_str());
  WriteUninstallKey();
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "UninstallString"),
            "\"" + dir + "\\Uninst.exe\"");
}

TEST_F(ShellTest, NamelessProductWritesNoKey) {
  const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, uninstallKey);
  RecordValues values;
  values.productName = "";
  FillRecord(values);
  char built[UninstallKeyPathSize];
  // With no product name there is no key path, so UninstallKeyPath gives 0.
  EXPECT_EQ(UninstallKeyPath(built), 0);
  WriteUninstallKey();
  // The check is on the parent UnInstall key, where the values would end up with an empty product
  // name. "<missing>" is what ReadRegistryString gives here for a value that is not there.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName"), "<missing>");
}

TEST_F(ShellTest, SetMachineStringCreatesTheKey) {
  const char keyPath[] = "SOFTWARE\\BrenvaldtEngineTest\\Nested";
  // Neither key exists beforehand, so the call must create both the parent and the nested key.
  EXPECT_EQ(SetMachineString(keyPath, "Value", "text"), 1);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Value"), "text");
  // The child key is deleted before its parent, because RegDeleteKeyA does not delete a key that
  // still has subkeys.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\BrenvaldtEngineTest");
}

}  // namespace

namespace {

TEST_F(ShellTest, FileListNamesAndPathsStayInsideTheirBuffers) {
  RecordValues values;
  values.fileNames = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Help.hlp", "One.vane"};
  FillRecord(values);
  EXPECT_STREQ(InstalledFileName(0), "Uninst.exe");
  EXPECT_STREQ(InstalledFileName(4), "One.vane");
  // The index runs one past the last name, into the zero-filled rest of the field, where an empty
  // name is read.
  EXPECT_STREQ(InstalledFileName(5), "") << "the zero-filled rest of the field";
  EXPECT_EQ(InstalledFileName(-1), nullptr);
  EXPECT_EQ(InstalledFileName(600), nullptr) << "past the field's end";

  // A name that runs to the field's end without its NUL is no name.
  memset(WritableProgramRecord().FileNames, 'x', sizeof WritableProgramRecord().FileNames);
  // Eleven bytes copy "Uninst.exe" with its NUL. After that, name 1 is all 'x' up to the field's
  // end.
  memcpy(WritableProgramRecord().FileNames, "Uninst.exe", 11);
  EXPECT_STREQ(InstalledFileName(0), "Uninst.exe");
  EXPECT_EQ(InstalledFileName(1), nullptr);

  SetInstallDir("C:\\Apps\\Brenvaldt");
  char path[InstallPathSize];
  ASSERT_EQ(InstalledFilePath(3, "Help.hlp", path), 1);
  EXPECT_STREQ(path, "C:\\Apps\\Brenvaldt\\Help.hlp");
  ASSERT_EQ(InstalledFilePath(4, "One.vane", path), 1);
  // A .vane file is placed in the Samples subfolder, while Help.hlp stays directly in the
  // directory.
  EXPECT_STREQ(path, "C:\\Apps\\Brenvaldt\\Samples\\One.vane");
  // The prefix is 18 characters, so the name fills the path to InstallPathSize - 1 characters, 237
  // with a size of 256.
  std::string longest(InstallPathSize - 1 - strlen("C:\\Apps\\Brenvaldt\\"), 'n');
  EXPECT_EQ(InstalledFilePath(1, longest.c_str(), path), 1) << "255 characters fit";
  // One more character makes the path too long: the call gives 0 and leaves an empty buffer.
  EXPECT_EQ(InstalledFilePath(1, (longest + "n").c_str(), path), 0);
  EXPECT_STREQ(path, "") << "never a shortened path";
}

// A directory that does not fit is refused whole: the one before it stays.
TEST(InstallDir, RefusesWhatDoesNotFitAndKeepsTheLastOne) {
  // "C:\" takes 3 characters, so this directory is exactly InstallPathSize - 1 long.
  std::string longest = "C:\\" + std::string(InstallPathSize - 1 - 3, 'd');
  ASSERT_TRUE(SetInstallDir(longest.c_str())) << "255 characters fit";
  EXPECT_EQ(std::string(InstallDir()), longest);
  // The refused directory leaves the previous one in place, as the next line checks.
  EXPECT_FALSE(SetInstallDir((longest + "d").c_str()));
  EXPECT_EQ(std::string(InstallDir()), longest);
  // The empty string is accepted and clears the directory, so later tests start without one.
  ASSERT_TRUE(SetInstallDir(""));
  EXPECT_STREQ(InstallDir(), "");
}

}  // namespace
