// Whom a format-2 setup installs for, under real runs: per user into the
// user's Programs folder with the key under HKCU and nothing for all users;
// per machine into Program Files with the key under HKLM and the all-users
// shortcuts; an update staying where the product is; the quiet uninstall of
// each leaving nothing; the refusals; the choice a person makes; and the
// execution level each setup asks the system for.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "resource_ids.h"
#include "support/wine_host.h"

namespace {

const char Product[] = "Lantern";
const char Uninstaller[] = "Uninst.exe";
const char LogFolder[] = "C:\\scope-logs";
const char KeyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Lantern";
constexpr REGSAM View64 = KEY_WOW64_64KEY, View32 = KEY_WOW64_32KEY;

std::string LanternSetup(const char* variant) { return FixtureSetup(("Lantern-" + std::string(variant) + ".exe").c_str()); }

std::string ShellPath(int folder) {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, folder, nullptr, 0, path);
  return path;
}

// Where each scope puts the product.
std::string UserDir() { return ShellPath(CSIDL_LOCAL_APPDATA) + "\\Programs\\" + Product; }
std::string MachineDir() { return ShellPath(CSIDL_PROGRAM_FILES) + "\\" + Product; }
std::string MachineDir32() { return ShellPath(CSIDL_PROGRAM_FILESX86) + "\\" + Product; }
std::string UserGroup() { return ShellPath(CSIDL_PROGRAMS) + "\\" + Product; }
std::string CommonGroup() { return ShellPath(CSIDL_COMMON_PROGRAMS) + "\\" + Product; }
std::string UserDesktopLink() { return ShellPath(CSIDL_DESKTOPDIRECTORY) + "\\" + Product + ".lnk"; }
std::string CommonDesktopLink() { return ShellPath(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\" + Product + ".lnk"; }

bool KeyIn(HKEY root, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExA(root, KeyPath, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
bool MachineKey() { return KeyIn(HKEY_LOCAL_MACHINE, View64) || KeyIn(HKEY_LOCAL_MACHINE, View32); }
bool UserKey() { return KeyIn(HKEY_CURRENT_USER, 0); }

std::string KeyString(HKEY root, const char* name) {
  char value[1024] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(root, KeyPath, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return "<missing>";
  return value;
}

// Everything either scope may leave, removed whatever a failed test left.
void RemoveEverything() {
  for (const std::string& dir : {UserDir(), MachineDir(), MachineDir32(), UserGroup(), CommonGroup()}) RemoveTree(dir);
  DeleteFileA(UserDesktopLink().c_str());
  DeleteFileA(CommonDesktopLink().c_str());
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, KeyPath, View64, 0);
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, KeyPath, View32, 0);
  RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath);
}

// What a per-user install leaves: its files and links in the user's folders,
// its key under HKCU naming them, and nothing for all users.
void ExpectInstalledForThisUser(const char* version) {
  SCOPED_TRACE(std::string("per user, version ") + version);
  EXPECT_EQ(FilesBelow(UserDir()), (std::vector<std::string>{Uninstaller, "bin", "bin\\Lantern.exe", "readme.txt"}));
  EXPECT_EQ(KeyString(HKEY_CURRENT_USER, "DisplayVersion"), version);
  EXPECT_EQ(KeyString(HKEY_CURRENT_USER, "InstallLocation"), UserDir());
  EXPECT_EQ(KeyString(HKEY_CURRENT_USER, "QuietUninstallString"),
            Quoted(UserDir() + "\\" + Uninstaller) + " /VERYSILENT");
  EXPECT_TRUE(FileExists(UserGroup() + "\\Lantern.lnk"));
  EXPECT_TRUE(FileExists(UserDesktopLink()));
  EXPECT_FALSE(MachineKey()) << "a key under HKLM";
  EXPECT_FALSE(FileExists(MachineDir())) << MachineDir();
  EXPECT_FALSE(FileExists(MachineDir32())) << MachineDir32();
  EXPECT_FALSE(FileExists(CommonGroup())) << CommonGroup();
  EXPECT_FALSE(FileExists(CommonDesktopLink())) << CommonDesktopLink();
}

void ExpectInstalledForAllUsers(const char* version) {
  SCOPED_TRACE(std::string("per machine, version ") + version);
  EXPECT_EQ(FilesBelow(MachineDir()), (std::vector<std::string>{Uninstaller, "bin", "bin\\Lantern.exe", "readme.txt"}));
  EXPECT_TRUE(KeyIn(HKEY_LOCAL_MACHINE, View64)) << "no key in the 64-bit view";
  EXPECT_EQ(KeyString(HKEY_LOCAL_MACHINE, "DisplayVersion"), version);
  EXPECT_EQ(KeyString(HKEY_LOCAL_MACHINE, "InstallLocation"), MachineDir());
  EXPECT_TRUE(FileExists(CommonGroup() + "\\Lantern.lnk")) << CommonGroup();
  EXPECT_TRUE(FileExists(CommonDesktopLink())) << CommonDesktopLink();
  EXPECT_FALSE(UserKey()) << "a key under HKCU";
  EXPECT_FALSE(FileExists(UserDir())) << UserDir();
  EXPECT_FALSE(FileExists(UserGroup())) << UserGroup();
  EXPECT_FALSE(FileExists(UserDesktopLink())) << UserDesktopLink();
}

void ExpectNothingLeft() {
  SCOPED_TRACE("nothing left");
  for (const std::string& path : {UserDir(), MachineDir(), MachineDir32(), UserGroup(), CommonGroup(),
                                  UserDesktopLink(), CommonDesktopLink()})
    EXPECT_FALSE(FileExists(path)) << path;
  EXPECT_FALSE(MachineKey()) << "a key under HKLM";
  EXPECT_FALSE(UserKey()) << "a key under HKCU";
}

// The execution level in the application manifest of a built setup.
std::string ExecutionLevel(const std::string& setup) {
  HMODULE image = LoadLibraryExA(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return "<not loaded>";
  std::string level = "<no manifest>";
  HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (HGLOBAL loaded = found != nullptr ? LoadResource(image, found) : nullptr) {
    std::string text(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, found));
    size_t at = text.find("level=\"");
    level = at == std::string::npos ? "<no level>" : text.substr(at + 7, text.find('"', at + 7) - at - 7);
  }
  FreeLibrary(image);
  return level;
}

// Starts a program as Windows starts it for a user whose rights are not
// raised: with the limited token linked to this (elevated) one, as Explorer
// holds it. Null when there is no such token.
HANDLE StartWithoutRights(const std::string& program, const std::string& switches, DWORD* processId) {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  bool found = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size) != 0;
  CloseHandle(own);
  if (!found) return nullptr;
  std::string line = Quoted(program) + (switches.empty() ? "" : " " + switches);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessAsUserA(linked.LinkedToken, nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 "C:\\", &startup, &started);
  CloseHandle(linked.LinkedToken);
  if (!ok) return nullptr;
  CloseHandle(started.hThread);
  *processId = started.dwProcessId;
  return started.hProcess;
}

struct OtherDialogSearch {
  DWORD notOf;
  const char* title;
  HWND found;
};

BOOL CALLBACK MatchOtherDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<OtherDialogSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char text[256];
  if (owner == search->notOf || owner == GetCurrentProcessId() || !IsWindowVisible(window) ||
      GetClassNameA(window, text, sizeof text) == 0 || lstrcmpA(text, DialogClass) != 0)
    return TRUE;
  GetWindowTextA(window, text, sizeof text);
  if (lstrcmpA(text, search->title) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

// A dialog of that title shown by another process than notOf: the setup's run
// with administrator rights.
HWND WaitOtherDialog(DWORD notOf, const char* title) {
  DWORD start = GetTickCount();
  for (;;) {
    OtherDialogSearch search = {notOf, title, nullptr};
    EnumWindows(MatchOtherDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || GetTickCount() - start >= DialogWait) return search.found;
    Sleep(30);
  }
}

DWORD WaitEnd(HANDLE process) {
  DWORD code = 99;
  if (WaitForSingleObject(process, 4 * DialogWait) != WAIT_OBJECT_0) TerminateProcess(process, 99);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveEverything();
    RemoveTree(LogFolder);
    CreateDirectoryA(LogFolder, nullptr);
  }
  void TearDown() override {
    RemoveEverything();
    RemoveTree(LogFolder);
  }
  std::string Log(const char* name) { return std::string(LogFolder) + "\\" + name; }

  // Runs a setup as a deployment tool does, with a log; its exit code.
  DWORD Run(const char* variant, const std::string& switches, const char* logName) {
    std::string windows;
    StartedRun run(LanternSetup(variant), switches + " /LOG=" + Quoted(Log(logName)), "ScopeRun",
                   "LanternSetup.exe", 4 * DialogWait);
    DWORD code = run.Wait(&windows);
    EXPECT_EQ(windows, "") << "windows appeared: " << switches;
    return code;
  }
  // The quiet uninstall the key under root names, and its self-removal batch.
  DWORD Uninstall(HKEY root, const char* logName) {
    std::string dir = KeyString(root, "InstallLocation");
    StartedRun removal(KeyString(root, "QuietUninstallString"), "/LOG=" + Quoted(Log(logName)), nullptr, nullptr,
                       4 * DialogWait);
    if (!removal.started()) return 0xFFFFFFFF;
    DWORD code = removal.Wait();
    DWORD start = GetTickCount();
    while ((FileExists(dir) || !SelfRemovalBatchesLeft().empty()) && GetTickCount() - start < 4 * DialogWait)
      Sleep(100);
    return code;
  }
};

// /CURRENTUSER: the user's Programs folder and HKCU; an either setup of a
// newer version, whose default is all users, updates it where it is; the
// quiet uninstall removes all of it.
TEST_F(ScopeTest, PerUserInstallUpdateAndUninstall) {
  ASSERT_EQ(Run("user", "/CURRENTUSER /VERYSILENT", "user.log"), 0u) << ReadText(Log("user.log"));
  ExpectInstalledForThisUser("1.0");
  EXPECT_NE(LogLineStarting(ReadText(Log("user.log")), "Scope: per user (the switch)"), "") << ReadText(Log("user.log"));

  ASSERT_EQ(Run("either_machine", "/VERYSILENT", "update.log"), 0u) << ReadText(Log("update.log"));
  std::string update = ReadText(Log("update.log"));
  EXPECT_NE(LogLineStarting(update, "Update from V1.0 to V2.0"), "") << update;
  EXPECT_NE(LogLineStarting(update, "Scope: per user (an update stays where the installed copy is)"), "") << update;
  ExpectInstalledForThisUser("2.0");

  ASSERT_EQ(Uninstall(HKEY_CURRENT_USER, "uninstall.log"), 0u) << ReadText(Log("uninstall.log"));
  EXPECT_NE(LogLineStarting(ReadText(Log("uninstall.log")), "Uninstall key under HKCU"), "")
      << ReadText(Log("uninstall.log"));
  ExpectNothingLeft();
}

// /ALLUSERS: Program Files, HKLM and the all-users shortcuts; an either setup
// whose default is the current user updates it where it is.
TEST_F(ScopeTest, PerMachineInstallUpdateAndUninstall) {
  ASSERT_EQ(Run("machine", "/ALLUSERS /VERYSILENT", "machine.log"), 0u) << ReadText(Log("machine.log"));
  ExpectInstalledForAllUsers("1.0");

  ASSERT_EQ(Run("either_user", "/VERYSILENT", "update.log"), 0u) << ReadText(Log("update.log"));
  std::string update = ReadText(Log("update.log"));
  EXPECT_NE(LogLineStarting(update, "Scope: per machine (an update stays where the installed copy is)"), "")
      << update;
  ExpectInstalledForAllUsers("2.0");

  ASSERT_EQ(Uninstall(HKEY_LOCAL_MACHINE, "uninstall.log"), 0u) << ReadText(Log("uninstall.log"));
  ExpectNothingLeft();
}

// Links that an earlier release left in the user's own folders for a product
// for all users move to the all-users folders with the update.
TEST_F(ScopeTest, UpdateMovesEarlierLinksToTheAllUsersFolders) {
  ASSERT_EQ(Run("machine", "/VERYSILENT", "machine.log"), 0u) << ReadText(Log("machine.log"));
  // As an earlier release left them: the group and the desktop link in the user's folders.
  ASSERT_TRUE(MoveFileA(CommonGroup().c_str(), UserGroup().c_str())) << UserGroup();
  ASSERT_TRUE(MoveFileA(CommonDesktopLink().c_str(), UserDesktopLink().c_str())) << UserDesktopLink();
  ASSERT_EQ(Run("either_user", "/VERYSILENT", "update.log"), 0u) << ReadText(Log("update.log"));
  ExpectInstalledForAllUsers("2.0");
}

// Switches a setup cannot honour stop it before anything is written.
TEST_F(ScopeTest, RefusedSwitchesWriteNothing) {
  struct Case {
    const char* setup;
    const char* switches;
    const char* logged;
  };
  const Case cases[] = {
      {"machine", "/CURRENTUSER", "Scope: refused (the switch asks for a scope this setup does not offer)"},
      {"user", "/ALLUSERS", "Scope: refused (the switch asks for a scope this setup does not offer)"},
      {"either_user", "/ALLUSERS /CURRENTUSER",
       "Message (Install, answered OK): The switches /CURRENTUSER and /ALLUSERS cannot be used together."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " " + c.switches);
    EXPECT_EQ(Run(c.setup, std::string(c.switches) + " /VERYSILENT", "refused.log"), 1u);
    std::string log = ReadText(Log("refused.log"));
    EXPECT_NE(LogLineStarting(log, c.logged), "") << log;
    ExpectNothingLeft();
  }
  // A format-1 setup installs for all users only.
  std::string windows;
  std::string log = Log("format1.log");
  StartedRun run(FixtureSetup("CindervaneSetup.exe"), "/CURRENTUSER /VERYSILENT /LOG=" + Quoted(log), "ScopeRun",
                 "CindervaneSetup.exe", 4 * DialogWait);
  EXPECT_EQ(run.Wait(&windows), 1u);
  EXPECT_NE(LogLineStarting(ReadText(log), "Message (Install, answered OK): This setup program installs for all "
                                           "users of the computer only."),
            "")
      << ReadText(log);
  EXPECT_FALSE(FileExists(DefaultInstallDir()));
}

// An update never moves the product: a switch for the other scope is refused.
TEST_F(ScopeTest, SwitchForTheOtherScopeOfAnInstalledCopyIsRefused) {
  ASSERT_EQ(Run("user", "/VERYSILENT", "user.log"), 0u) << ReadText(Log("user.log"));
  EXPECT_EQ(Run("either_user", "/ALLUSERS /VERYSILENT", "other.log"), 1u);
  std::string log = ReadText(Log("other.log"));
  EXPECT_NE(LogLineStarting(log, "Message (Install, answered OK): Lantern is installed for the current user only."),
            "")
      << log;
  ExpectInstalledForThisUser("1.0");
}

// The level each setup asks the system for: a user or either setup runs as
// it is started, a machine-only one (and every format-1 setup) asks for rights.
TEST_F(ScopeTest, ExecutionLevelOfEachSetup) {
  EXPECT_EQ(ExecutionLevel(LanternSetup("user")), "asInvoker");
  EXPECT_EQ(ExecutionLevel(LanternSetup("either_user")), "asInvoker");
  EXPECT_EQ(ExecutionLevel(LanternSetup("machine")), "requireAdministrator");
  EXPECT_EQ(ExecutionLevel(FixtureSetup("CindervaneSetup.exe")), "requireAdministrator");
}

// The choice a person makes: "Only for me" installs per user; the choice
// closed installs nothing. (A run with administrator rights already goes
// on per machine at "For all users": Wine starts every program with them.)
TEST_F(ScopeTest, ChoiceOnlyForMeInstallsForThisUser) {
  RunningSetup setup = StartSetup(LanternSetup("either_machine"), "ScopeChoice");
  ASSERT_NE(setup.process, nullptr);
  HWND choice = WaitDialog(setup.processId, "Install");
  ASSERT_NE(choice, nullptr) << "no choice";
  ASSERT_NE(GetDlgItem(choice, IDC_SCOPE_FOR_ME), nullptr) << "not the choice: " << ControlText(choice, IDC_DIALOG_TEXT);
  EXPECT_EQ(ControlText(choice, IDC_SCOPE_ALL_USERS), "For all users");
  EXPECT_NE(ControlText(choice, IDC_DIALOG_TEXT).find("Install Lantern only for you"), std::string::npos);
  Press(choice, IDC_SCOPE_FOR_ME);
  ASSERT_TRUE(WaitGone(choice));
  HWND welcome = WaitDialog(setup.processId, "Install");
  ASSERT_NE(welcome, nullptr) << "no welcome";
  Press(welcome, IDC_FINISH_BUTTON);
  HWND finish = WaitDialog(setup.processId, "Finished", 4 * DialogWait);
  ASSERT_NE(finish, nullptr) << "no finish dialog";
  FinishWithoutRunning(finish);
  EXPECT_EQ(FinishSetup(setup), 0u);
  ExpectInstalledForThisUser("2.0");
  ASSERT_EQ(Uninstall(HKEY_CURRENT_USER, "uninstall.log"), 0u) << ReadText(Log("uninstall.log"));
  ExpectNothingLeft();
}

TEST_F(ScopeTest, ChoiceClosedInstallsNothing) {
  RunningSetup setup = StartSetup(LanternSetup("either_user"), "ScopeChoice");
  ASSERT_NE(setup.process, nullptr);
  HWND choice = WaitDialog(setup.processId, "Install");
  ASSERT_NE(choice, nullptr);
  ASSERT_NE(GetDlgItem(choice, IDC_SCOPE_FOR_ME), nullptr) << "not the choice";
  Press(choice, IDC_SCOPE_CANCEL);
  EXPECT_EQ(FinishSetup(setup), 0u);  // as a cancelled welcome without switches
  ExpectNothingLeft();
}

// Without administrator rights, /ALLUSERS starts the setup again through the
// elevation prompt with the same switches, and ends with that run's exit
// code; the log holds both runs. Wine starts a run asked for from a limited
// token without the rights: that run must say so and stop, never start another.
TEST_F(ScopeTest, AllUsersWithoutRightsRunsTheSetupForTheRights) {
  std::string copy = CopySetup(LanternSetup("either_user"), "ScopeElevated");
  ASSERT_FALSE(copy.empty());
  DWORD id = 0;
  HANDLE process = StartWithoutRights(copy, "/ALLUSERS /VERYSILENT /LOG=" + Quoted(Log("elevated.log")), &id);
  if (process == nullptr) GTEST_SKIP() << "no limited token to start the setup with";
  DWORD code = WaitEnd(process);
  std::string log = ReadText(Log("elevated.log"));
  if (code == 0) {
    // Raised: the second run installed for all users.
    EXPECT_NE(LogLineStarting(log, "Scope: per machine (the switch)"), "") << log;
    EXPECT_NE(LogLineStarting(log, "The run with administrator rights ended with exit code 0"), "") << log;
    ExpectInstalledForAllUsers("2.0");
    ASSERT_EQ(Uninstall(HKEY_LOCAL_MACHINE, "uninstall.log"), 0u) << ReadText(Log("uninstall.log"));
  } else {
    EXPECT_EQ(code, 1u) << log;
    EXPECT_NE(LogLineStarting(log, "This run was started for administrator rights and has none"), "") << log;
    EXPECT_NE(LogLineStarting(log, "The run with administrator rights ended with exit code 1"), "") << log;
    EXPECT_EQ(log.find("/ALLUSERS /ALLUSERS /ALLUSERS"), std::string::npos) << "a chain of runs:\n" << log;
  }
  RemoveTree(copy.substr(0, copy.find_last_of('\\')));
  ExpectNothingLeft();
}

// "For all users" without the rights starts the run for them, which asks
// nothing more; the first run ends with its exit code.
TEST_F(ScopeTest, ChoiceForAllUsersWithoutRightsRunsTheSetupForTheRights) {
  std::string copy = CopySetup(LanternSetup("either_user"), "ScopeElevated");
  ASSERT_FALSE(copy.empty());
  DWORD id = 0;
  HANDLE process = StartWithoutRights(copy, "", &id);
  if (process == nullptr) GTEST_SKIP() << "no limited token to start the setup with";
  HWND choice = WaitDialog(id, "Install");
  ASSERT_NE(choice, nullptr) << "no choice";
  ASSERT_NE(GetDlgItem(choice, IDC_SCOPE_ALL_USERS), nullptr) << "not the choice";
  Press(choice, IDC_SCOPE_ALL_USERS);
  // The second run's first window: its welcome when raised, else its message.
  HWND shown = WaitOtherDialog(id, "Install");
  ASSERT_NE(shown, nullptr) << "nothing from the run for administrator rights";
  EXPECT_EQ(GetDlgItem(shown, IDC_SCOPE_FOR_ME), nullptr) << "the run for the rights asked again";
  if (GetDlgItem(shown, IDC_FINISH_BUTTON) != nullptr) {
    DWORD elevated = 0;
    GetWindowThreadProcessId(shown, &elevated);
    Press(shown, IDC_FINISH_BUTTON);
    HWND finish = WaitDialog(elevated, "Finished", 4 * DialogWait);
    ASSERT_NE(finish, nullptr) << "no finish dialog";
    FinishWithoutRunning(finish);
    EXPECT_EQ(WaitEnd(process), 0u);
    ExpectInstalledForAllUsers("2.0");
    ASSERT_EQ(Uninstall(HKEY_LOCAL_MACHINE, "uninstall.log"), 0u) << ReadText(Log("uninstall.log"));
  } else {
    EXPECT_EQ(MessageText(shown), "This setup program could not be started with administrator rights.");
    Press(shown, IDOK);
    EXPECT_EQ(WaitEnd(process), 1u);
  }
  RemoveTree(copy.substr(0, copy.find_last_of('\\')));
  ExpectNothingLeft();
}

}  // namespace
