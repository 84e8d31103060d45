// Names in any script, through real setup runs under the deployment switches:
// a table of names installed under their exact names and removed to nothing
// by the quiet uninstaller, a name whose path the setup cannot hold refused
// before anything is written, and a setup started from a folder named in
// Greek or Japanese. The packager's own column of the table (the names it
// refuses at build) is the native mksetup test's.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/wide_paths.h"
#include "support/wine_host.h"

namespace {

const char NamesProduct[] = "UnicodeNames";
const char LogFolder[] = "C:\\names-logs";

// Removes the folder dir (UTF-8) and all it holds, with the wide calls.
void RemoveWideTree(const std::string& dir) {
  if (dir.size() < 4) return;  // never a drive's root
  ClearWideFolder(dir);
  RemoveDirectoryW(WideOf(dir).c_str());
}

std::vector<char> ReadWide(const std::string& utf8Path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileW(WideOf(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  CloseHandle(file);
  return bytes;
}

// A setup of the fixture (built by the native packager, which reads these names).
std::string NamesSetup(const char* name) { return FixtureSetup(name); }

std::string NamesDir() {
  std::string demo = DefaultInstallDir();
  return demo.substr(0, demo.find_last_of('\\') + 1) + NamesProduct;
}

std::string NamesKey() { return std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\") + NamesProduct; }

std::string NamesSource() {
  const char* folder = std::getenv("NAMES_FILES");
  return WindowsPathOf(folder != nullptr ? folder : ".");
}

// What the names setup installs below its folder.
const std::set<std::string> InstalledNames = {"Uninst.exe",          "ascii.txt",           u8"café.txt", u8"Ω.txt",
                                              u8"日本語\\",          u8"日本語\\日本語.txt", u8"😀.dat"};

// Starts a command line given in UTF-8 as a deployment tool does (from C:\,
// no console), through the wide call: its program may lie in a folder whose
// name has no ANSI form.
Launched LaunchUtf8(const std::string& commandLine) {
  Launched launched;
  std::wstring line = WideOf(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, L"C:\\", &startup,
                      &process))
    return launched;
  CloseHandle(process.hThread);
  launched.process = process.hProcess;
  launched.processId = process.dwProcessId;
  return launched;
}

// Runs the command line to its end; its exit code, the windows it showed into *windows.
DWORD RunUtf8(const std::string& commandLine, std::string* windows) {
  Launched launched = LaunchUtf8(commandLine);
  if (launched.process == nullptr) return 0xFFFFFFFF;
  DWORD code = WaitWatching(launched, windows, 10 * DialogWait);
  CloseHandle(launched.process);
  return code;
}

class UnicodeNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveWideTree(NamesDir());
    RemoveTree(LogFolder);
    CreateDirectoryA(LogFolder, nullptr);
  }
  void TearDown() override {
    RemoveWideTree(NamesDir());
    RemoveTree(LogFolder);
    for (const std::string& folder : copies_) RemoveWideTree(folder);
  }
  std::string Log(const char* name) {
    std::string path = std::string(LogFolder) + "\\" + name;
    DeleteFileA(path.c_str());
    return path;
  }
  // A copy of the fixture setup in a fresh folder C:\<folder> (UTF-8); its path.
  std::string CopyInto(const char* setup, const std::string& folder) {
    std::string dir = "C:\\" + folder;
    RemoveWideTree(dir);
    copies_.push_back(dir);
    std::string path = dir + "\\" + "NamesSetup.exe";
    if (!CreateDirectoryW(WideOf(dir).c_str(), nullptr) ||
        !CopyFileW(WideOf(NamesSetup(setup)).c_str(), WideOf(path).c_str(), FALSE))
      return "";
    return path;
  }
  // The quiet uninstall the key names, waited for to the end of its self-removal.
  DWORD Uninstall(const std::string& log, std::string* windows) {
    DWORD code = RunUtf8(RegString(NamesKey(), "QuietUninstallString") + " /LOG=" + Quoted(log), windows);
    DWORD start = GetTickCount();
    while ((FileExists(NamesDir() + "\\Uninst.exe") || !SelfRemovalBatchesLeft().empty()) &&
           GetTickCount() - start < 4 * DialogWait)
      Sleep(100);
    return code;
  }
  PrefixGuard guard_;
  std::vector<std::string> copies_;
};

// Each name installed under its exact name with its bytes as packaged, the
// Japanese link made; the quiet uninstall leaves nothing of them.
TEST_F(UnicodeNamesTest, NamesOfAnyScriptInstallExactlyAndUninstallToNothing) {
  std::string log = Log("install.log");
  std::string setup = CopyInto("UnicodeNames.exe", "Download");
  ASSERT_NE(setup, "");
  std::string windows;
  ASSERT_EQ(RunUtf8(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /LOG=" + Quoted(log), &windows), 0u)
      << ReadText(log);
  EXPECT_EQ(windows, "") << "windows appeared under /VERYSILENT";
  EXPECT_EQ(WideTreeOf(NamesDir()), InstalledNames) << ReadText(log);
  for (const std::string& name : InstalledNames) {
    if (name.back() == '\\' || name == "Uninst.exe") continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadWide(NamesDir() + "\\" + name) == ReadWide(NamesSource() + "\\" + name));
  }
  // A format-2 setup for all users puts its group in the all-users Programs folder.
  char programs[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs);
  const std::string group = std::string(programs) + "\\" + NamesProduct;
  EXPECT_NE(GetFileAttributesW(WideOf(group + u8"\\日本語.lnk").c_str()), INVALID_FILE_ATTRIBUTES);

  std::string removal = Log("uninstall.log");
  ASSERT_EQ(Uninstall(removal, &windows), 0u) << ReadText(removal);
  EXPECT_EQ(windows, "");
  EXPECT_EQ(WideTreeOf(NamesDir()), std::set<std::string>()) << ReadText(removal);
  EXPECT_FALSE(FileExists(NamesDir()));
  EXPECT_FALSE(KeyExists(NamesKey().c_str()));
  EXPECT_FALSE(FileExists(group));
}

// A name of 255 UTF-16 units: its installed path cannot be held, and the run
// ends with exit 1 before it writes anything, its log naming the file.
TEST_F(UnicodeNamesTest, ANameWhosePathCannotBeHeldIsRefusedBeforeAnyWrite) {
  std::string log = Log("long.log");
  std::string setup = CopyInto("UnicodeNamesLong.exe", "Download");
  ASSERT_NE(setup, "");
  std::string windows;
  EXPECT_EQ(RunUtf8(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /LOG=" + Quoted(log), &windows), 1u)
      << ReadText(log);
  EXPECT_FALSE(FileExists(NamesDir())) << "nothing is written";
  EXPECT_FALSE(KeyExists(NamesKey().c_str()));
  std::string text = ReadText(log);
  EXPECT_NE(text.find(u8"日日日日"), std::string::npos) << "the log names the file:\n" << text;
}

// The setup copied into a folder named in Greek, then one named in Japanese,
// and started from there: it opens itself and installs.
TEST_F(UnicodeNamesTest, ASetupStartedFromAGreekOrJapaneseFolderInstalls) {
  for (const char* folder : {u8"Λήψεις", u8"ダウンロード"}) {
    SCOPED_TRACE(folder);
    std::string log = Log("install.log");
    std::string setup = CopyInto("UnicodeNames.exe", folder);
    ASSERT_NE(setup, "");
    std::string windows;
    ASSERT_EQ(RunUtf8(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /LOG=" + Quoted(log), &windows), 0u)
        << ReadText(log);
    EXPECT_EQ(WideTreeOf(NamesDir()), InstalledNames);
    std::string removal = Log("uninstall.log");
    EXPECT_EQ(Uninstall(removal, &windows), 0u) << ReadText(removal);
    EXPECT_FALSE(FileExists(NamesDir()));
  }
}

// Windows 95, 98 and Me: the ANSI calls, each name taken only in its exact
// form of the code page (1252 here). A table with a name that has none is
// refused before anything is written, its message naming the path; a table
// whose every name has one installs, its é included, and goes again. Runs
// where the system reports the 9x family (the 32-bit build's Windows 98 run).
TEST_F(UnicodeNamesTest, OnThe9xFamilyANameWithoutAnAnsiFormIsRefusedAndOneWithAFormInstalls) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
    GTEST_SKIP() << "the system reports the NT family";
  ASSERT_EQ(GetACP(), 1252u) << "the names below are chosen for code page 1252";
  std::string log = Log("refused.log");
  std::string setup = CopyInto("UnicodeNames.exe", "Download");
  ASSERT_NE(setup, "");
  std::string windows;
  EXPECT_EQ(RunUtf8(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /LOG=" + Quoted(log), &windows), 1u)
      << ReadText(log);
  EXPECT_FALSE(FileExists(NamesDir())) << "nothing is written";
  EXPECT_FALSE(KeyExists(NamesKey().c_str()));
  std::string text = ReadText(log);
  EXPECT_NE(text.find("cannot install the file " + NamesDir() + "\\"), std::string::npos) << text;

  log = Log("install.log");
  setup = CopyInto("UnicodeNames1252.exe", "Download");
  ASSERT_EQ(RunUtf8(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /LOG=" + Quoted(log), &windows), 0u)
      << ReadText(log);
  EXPECT_EQ(WideTreeOf(NamesDir()), (std::set<std::string>{"Uninst.exe", "ascii.txt", u8"café.txt"})) << ReadText(log);
  EXPECT_TRUE(ReadWide(NamesDir() + u8"\\café.txt") == ReadWide(NamesSource() + u8"\\café.txt"));
  std::string removal = Log("uninstall.log");
  EXPECT_EQ(Uninstall(removal, &windows), 0u) << ReadText(removal);
  EXPECT_FALSE(FileExists(NamesDir())) << ReadText(removal);
}

}  // namespace
