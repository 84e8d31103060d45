// Driving the real setup program under Wine the way a person would: start it
// from a download folder, find its dialogs by title, press their buttons,
// answer its message boxes, read what is on the screen, and put the Wine
// prefix back as it was.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// The demo product as packaged by the e2e fixture.
inline constexpr char ProductName[] = "Cindervane";
inline constexpr char ProductVersion[] = "1.0";
inline constexpr char DialogClass[] = "#32770";
inline constexpr char MainWindowClass[] = "BrenvaldtSetupClass";
// How long a dialog may take to come or go: 30 s, or E2E_DIALOG_WAIT_MS (the
// emulated 32-bit run copies several times slower).
extern const DWORD DialogWait;

// A setup program built by the fixture: SETUP_DIR (a host path) + name.
std::string FixtureSetup(const char* name);

struct RunningSetup {
  HANDLE process = nullptr;
  DWORD processId = 0;
  std::string folder;  // the scratch "download" folder holding the copy
  std::string path;
};
// Copies the setup into a fresh folder (its path never contains "uninst") and starts it.
RunningSetup StartSetup(const std::string& setup, const char* folderName);
// Waits for the end (killing it after timeoutMs); returns the exit code.
DWORD FinishSetup(RunningSetup& setup, DWORD timeoutMs = 30000);
// The bytes of a file, and writing them back.
std::vector<char> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<char>& bytes);

// A dialog (or message box) of the process with that title; null after the timeout.
HWND WaitDialog(DWORD processId, const char* title, DWORD timeoutMs = DialogWait);
// Presses a button of a dialog (posted, so that a box it opens does not block us).
void Press(HWND dialog, int id);
// Closes the finish dialog with its Run box cleared: the product is not started.
void FinishWithoutRunning(HWND finish);
std::string ControlText(HWND dialog, int id);
// The texts of a message box's static controls, joined.
std::string MessageText(HWND box);
// True once the window is gone.
bool WaitGone(HWND window, DWORD timeoutMs = DialogWait);
// True once the process is gone or a window of that class and title exists in it.
bool DialogSeen(DWORD processId, const char* title);

// A copy of a setup in a fresh scratch folder, as CindervaneSetup.exe; its path, or
// empty when it could not be copied.
std::string CopySetup(const std::string& setup, const char* folderName);
// The packaged file that the demo setup installs under that installed name
// (SOURCE_FILES and PRODUCT_DIR of the environment say where they lie).
std::string SourceOf(const std::string& installed);

// A program run as a deployment tool runs it: from the root of drive C, without
// a console.
struct Launched {
  HANDLE process = nullptr;
  DWORD processId = 0;
};
Launched Launch(const std::string& commandLine);
// Waits for the end, looking for visible windows of the process all along; the
// exit code, with what was seen appended to *windows ("[class 'title']...").
// After the timeout the process is ended and the code is 99.
DWORD WaitWatching(Launched& launched, std::string* windows, DWORD timeoutMs = 60000);

// A program a test started: a setup copied first into a download folder of its
// own, or a command line started as it is; ended by its handle when the test
// leaves before it has ended.
class StartedRun {
 public:
  // copyFolder: the scratch folder's name for the copy, as copyName; null starts
  // program as a command line. waitMs: how long Wait waits for the end.
  StartedRun(const std::string& program, const std::string& switches, const char* copyFolder,
             const char* copyName, DWORD waitMs);
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  bool started() const { return run_.process != nullptr; }
  // Why it did not start; empty when it did.
  const std::string& failure() const { return failure_; }
  DWORD id() const { return run_.processId; }
  bool Running() const { return run_.process != nullptr && WaitForSingleObject(run_.process, 0) == WAIT_TIMEOUT; }
  // The exit code at the end (99 after the wait ran out); the windows it showed are added to *windows.
  DWORD Wait(std::string* windows = nullptr);
  // Ends it now, as Task Manager would; false when it had ended by itself.
  bool Kill();

 private:
  Launched run_;
  std::string folder_;
  std::string failure_;
  DWORD waitMs_;
};
std::string Quoted(const std::string& text);
// The whole text of a file, also while another program writes it (a log).
std::string ReadText(const std::string& path);
// A value of a key under HKEY_LOCAL_MACHINE; "<missing>" or 0xDEADBEEF when absent.
std::string RegString(const std::string& key, const char* name);
DWORD RegDword(const std::string& key, const char* name);
// The links the installer makes for the demo product: the three of the
// Programs group, then the desktop one.
std::vector<std::string> Shortcuts();

// Every value of a key under HKEY_LOCAL_MACHINE, as "type:data" by name.
std::map<std::string, std::string> KeyValues(const std::string& key);
// The log's line whose text (after the time stamp) starts with prefix; empty when none.
std::string LogLineStarting(const std::string& log, const std::string& prefix);
// How many files the log says were written below dir so far.
int FilesLogged(const std::string& log, const std::string& dir);

// Holds a file open without write or delete sharing, from another program
// (FILE_HOLDER of the environment: tests/e2e/file_holder.cpp), until Release.
class FileHolder {
 public:
  explicit FileHolder(const std::string& path);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  bool held() const { return held_; }
  void Release();

 private:
  HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
  bool held_ = false;
};

// Installation directory of the demo: the Program Files folder + "\Cindervane".
std::string DefaultInstallDir();
// A folder of the user's shell ("Programs", "Desktop", "Startup").
std::string ShellFolder(const char* value);
bool KeyExists(const char* machineKeyPath);
std::string UninstallKeyPath();
// Every file below a folder, relative paths, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// Remembers the uninstall keys, the shell folders' files (the user's and the
// all-users ones) and whether the installation directory exists, and on
// destruction removes whatever the setup (or the product) added since.
class PrefixGuard {
 public:
  PrefixGuard();
  ~PrefixGuard();
  PrefixGuard(const PrefixGuard&) = delete;
  PrefixGuard& operator=(const PrefixGuard&) = delete;

 private:
  std::vector<std::string> keys_;
  std::vector<std::pair<std::string, std::vector<std::string>>> folders_;
  bool installDirExisted_;
};

// The colour of one screen pixel, as the display shows it.
COLORREF ScreenPixel(int x, int y);
// Screen size as the setup sees it.
SIZE ScreenSize();

// What the demo product's manifest says.
inline constexpr char ProductFolder[] = "Brenvaldt";       // under Program Files; the group
inline constexpr char GroupSubfolder[] = "Cindervane";     // inside the Programs group
inline constexpr char SamplesLabel[] = "sample wind records";
inline constexpr const char* InstalledFiles[] = {
    "Uninst.exe",           "Cindervane.exe",      "Readme.txt",          "Cindervane.hlp",
    "Samples\\Harbour.vane", "Samples\\Ridge.vane", "Samples\\Tiny.vane", "Samples\\Season.vane",
    "Samples\\Noise.dat"};
inline std::string ProgressLineText() { return std::string("Installing ") + ProductName; }
