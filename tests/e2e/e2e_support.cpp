/*
 * Helpers for end-to-end tests of a setup program. They copy the program into scratch folders,
 * start it, find its dialogs by process and exact title, press their buttons, and read back the
 * registry values, files, logs and shortcuts it leaves behind. Dialog searches and waits poll
 * `EnumWindows` with callbacks that fill a small struct passed through the `LPARAM`. `PrefixGuard`
 * takes a snapshot of uninstall keys, shell folders and the default install folder when it is
 * built, and its destructor deletes anything added since then. Wait limits come from the
 * environment when it sets one.
 */
#include "e2e_support.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/wine_host.h"

namespace {

// Parses `E2E_DIALOG_WAIT_MS` as decimal milliseconds. If it is unset, zero or not a number,
// `strtoul` gives 0 and the wait falls back to 30000, so "abc" gives 30 s and "500" gives 500 ms.
DWORD DialogWaitFromEnvironment() {
  const char* value = std::getenv("E2E_DIALOG_WAIT_MS");
  unsigned long ms = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
  return ms != 0 ? static_cast<DWORD>(ms) : 30000;
}

const char UninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char ShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Shared with `MatchDialog` through the `EnumWindows` parameter. `found` stays null until a window
// matches.
struct DialogSearch {
  DWORD processId;
  const char* title;
  HWND found;
};

// Skips windows of other processes and hidden windows, then requires class `DialogClass` and a
// case-sensitive exact title. Returning `FALSE` stops the enumeration at the first match. One
// buffer holds the class name first and then the title.
BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<DialogSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  char text[256];
  if (GetClassNameA(window, text, sizeof text) == 0 || lstrcmpA(text, DialogClass) != 0) return TRUE;
  GetWindowTextA(window, text, sizeof text);
  if (lstrcmpA(text, search->title) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

// Joins the non-empty texts of `Static` children with "|" in enumeration order, so labels "A" and
// "B" give "A|B". The class test ignores case.
BOOL CALLBACK CollectStatic(HWND child, LPARAM parameter) {
  auto* text = reinterpret_cast<std::string*>(parameter);
  char name[64];
  GetClassNameA(child, name, sizeof name);
  if (lstrcmpiA(name, "Static") != 0) return TRUE;
  char buffer[1024];
  GetWindowTextA(child, buffer, sizeof buffer);
  if (buffer[0] == '\0') return TRUE;
  if (!text->empty()) *text += "|";
  *text += buffer;
  return TRUE;
}

// Returns the subkey names sorted, so `PrefixGuard` can `binary_search` them. If the root cannot
// be opened, the result is empty.
std::vector<std::string> UninstallKeys() {
  std::vector<std::string> keys;
  HKEY root;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallRoot, 0, KEY_READ, &root) != ERROR_SUCCESS)
    return keys;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Reset on each pass because `RegEnumKeyExA` overwrites it with the length of the name it
    // returned.
    DWORD length = sizeof name;
    if (RegEnumKeyExA(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    keys.push_back(name);
  }
  RegCloseKey(root);
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct Visible {
  DWORD processId;
  std::string titles;
};

// Appends "[class 'title']" for each visible top-level window of the process, with no separator
// between entries.
BOOL CALLBACK NoteVisible(HWND window, LPARAM parameter) {
  auto* seen = reinterpret_cast<Visible*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != seen->processId || !IsWindowVisible(window)) return TRUE;
  char className[128] = "", title[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  seen->titles += std::string("[") + className + " '" + title + "']";
  return TRUE;
}

// Recursively lists paths relative to `root`, each directory before its contents. Skipping "." and
// ".." keeps the recursion from looping. The result is unsorted until `FilesBelow` sorts it.
void CollectFiles(const std::string& root, const std::string& relative,
                  std::vector<std::string>* files) {
  WIN32_FIND_DATAA found;
  std::string base = relative.empty() ? root : root + "\\" + relative;
  HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "\\" + name;
    files->push_back(child);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CollectFiles(root, child, files);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

// Evaluated once, during static initialisation.
const DWORD DialogWait = DialogWaitFromEnvironment();

// Uses `SETUP_DIR`, or "." when it is unset, joined by a forward slash before `WindowsPathOf`
// converts it.
std::string FixtureSetup(const char* name) {
  const char* dir = std::getenv("SETUP_DIR");
  return WindowsPathOf(std::string(dir != nullptr ? dir : ".") + "/" + name);
}

// The copy always gets a fixed file name. If copying fails, `path` and `folder` are set but no
// process is started.
RunningSetup StartSetup(const std::string& setup, const char* folderName) {
  RunningSetup running;
  running.folder = MakeScratchFolder(folderName);
  running.path = running.folder + "\\CindervaneSetup.exe";
  if (!CopyFileTo(setup, running.path)) return running;
  running.process = StartProgram(running.path, "", &running.processId);
  return running;
}

// Returns `STILL_ACTIVE` when there is no process. Nulling the handle keeps a second call from
// waiting again. The folder is removed either way.
DWORD FinishSetup(RunningSetup& setup, DWORD timeoutMs) {
  DWORD code = STILL_ACTIVE;
  if (setup.process != nullptr) {
    code = FinishProgram(setup.process, timeoutMs);
    setup.process = nullptr;
  }
  if (!setup.folder.empty()) RemoveTree(setup.folder);
  return code;
}

// A missing file leaves the stream failed, so both iterators are equal and the vector is empty.
std::vector<char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Polls every 30 ms. Unsigned subtraction keeps the elapsed time right across a `GetTickCount`
// wrap. A timeout of 0 still searches once.
HWND WaitDialog(DWORD processId, const char* title, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DialogSearch search = {processId, title, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(30);
  }
}

// `PostMessageA` returns before the click is handled.
void Press(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Because `Press` only posts the click, this polls the check box for up to 100 × 20 ms = 2 s until
// it reads unchecked, then presses Finish. It presses Finish anyway if the box is still checked
// after that. A box that starts unchecked becomes checked and uses the full 2 s.
void FinishWithoutRunning(HWND finish) {
  const int runCheckBox = 1001, finishButton = 6;
  Press(finish, runCheckBox);
  for (int i = 0; i < 100 && SendMessageA(GetDlgItem(finish, runCheckBox), BM_GETCHECK, 0, 0) != BST_UNCHECKED; ++i)
    Sleep(20);
  Press(finish, finishButton);
}

// Holds at most 1023 characters and stays empty when the control is absent.
std::string ControlText(HWND dialog, int id) {
  char text[1024] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string MessageText(HWND box) {
  std::string text;
  EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Returns true once the handle no longer names a window, and false after `timeoutMs`.
bool WaitGone(HWND window, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(30);
  }
  return true;
}

// A single search with no waiting.
bool DialogSeen(DWORD processId, const char* title) {
  DialogSearch search = {processId, title, nullptr};
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found != nullptr;
}

// Maps an installed file, by its base name, to the copy it came from. For example,
// "C:\X\Noise.dat" maps to `PRODUCT_DIR`/files/Noise.dat, and other names map into `SOURCE_FILES`.
// A name with no backslash gives npos+1 = 0, so the whole string is used.
std::string SourceOf(const std::string& installed) {
  std::string sources = std::getenv("SOURCE_FILES") != nullptr ? std::getenv("SOURCE_FILES") : "";
  std::string product = std::getenv("PRODUCT_DIR") != nullptr ? std::getenv("PRODUCT_DIR") : "";
  std::string name = installed.substr(installed.find_last_of('\\') + 1);
  if (name == "Cindervane.exe") return WindowsPathOf(product + "/Cindervane.exe");
  if (name == "Season.vane" || name == "Noise.dat") return WindowsPathOf(product + "/files/" + name);
  return WindowsPathOf(sources + "/" + name);
}

// Returns an empty string when the copy fails.
std::string CopySetup(const std::string& setup, const char* folderName) {
  std::string folder = MakeScratchFolder(folderName);
  std::string path = folder + "\\CindervaneSetup.exe";
  return CopyFileTo(setup, path) ? path : std::string();
}

// `CreateProcessA` may write into its command-line buffer, so the string is copied into a
// writable, NUL-terminated vector. The thread handle is closed at once, and the process handle
// belongs to the caller until `WaitWatching` or `Kill` closes it.
Launched Launch(const std::string& commandLine) {
  Launched launched;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      "C:\\", &startup, &process))
    return launched;
  CloseHandle(process.hThread);
  launched.process = process.hProcess;
  launched.processId = process.dwProcessId;
  return launched;
}

// Each pass records the visible windows and appends the snapshot only if it is not already a
// substring of the text so far. A dialog that stays open is therefore written once. On timeout the
// process is terminated with code 99 and given 5 s to end. The handle is always closed and nulled.
DWORD WaitWatching(Launched& launched, std::string* windows, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  DWORD code = STILL_ACTIVE;
  for (;;) {
    Visible seen = {launched.processId, ""};
    EnumWindows(NoteVisible, reinterpret_cast<LPARAM>(&seen));
    if (!seen.titles.empty() && windows->find(seen.titles) == std::string::npos) *windows += seen.titles;
    if (WaitForSingleObject(launched.process, 5) == WAIT_OBJECT_0) break;
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(launched.process, 99);
      WaitForSingleObject(launched.process, 5000);
      break;
    }
  }
  GetExitCodeProcess(launched.process, &code);
  CloseHandle(launched.process);
  launched.process = nullptr;
  return code;
}

// With `copyFolder`, the program is copied under `copyName` into a scratch folder and the quoted
// copy is run. Otherwise `program` is used as the command line exactly as given. A failure is
// stored with the `GetLastError` code.
StartedRun::StartedRun(const std::string& program, const std::string& switches, const char* copyFolder,
                       const char* copyName, DWORD waitMs)
    : waitMs_(waitMs) {
  std::string line = program;
  if (copyFolder != nullptr) {
    folder_ = MakeScratchFolder(copyFolder);
    std::string path = folder_ + "\\" + copyName;
    if (!CopyFileTo(program, path)) {
      failure_ = "cannot copy " + program + " to " + path + ": error " + std::to_string(GetLastError());
      return;
    }
    line = Quoted(path);
  }
  run_ = Launch(line + (switches.empty() ? "" : " " + switches));
  if (run_.process == nullptr) failure_ = "cannot start " + line + ": error " + std::to_string(GetLastError());
}

StartedRun::~StartedRun() {
  Kill();
  if (!folder_.empty()) RemoveTree(folder_);
}

// Returns 0xFFFFFFFF if the start failed. When `windows` is null, the window titles go into a
// local string that is discarded.
DWORD StartedRun::Wait(std::string* windows) {
  std::string seen;
  if (run_.process == nullptr) return 0xFFFFFFFF;
  return WaitWatching(run_, windows != nullptr ? windows : &seen, waitMs_);
}

// Returns true only if termination succeeded. The handle is closed and nulled in every case, so
// repeated calls and the destructor are harmless.
bool StartedRun::Kill() {
  if (run_.process == nullptr) return false;
  bool killed = Running() && TerminateProcess(run_.process, 1);
  WaitForSingleObject(run_.process, 10000);
  CloseHandle(run_.process);
  run_.process = nullptr;
  return killed;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ReadText(const std::string& path) {
  // The writer shares its file for reading only while it writes: open it as a reader that lets it.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file gives an empty string. The loop below ends when `ReadFile` fails or reads 0
  // bytes at end of file.
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// "<missing>" lets callers tell an absent value from an empty string.
std::string RegString(const std::string& key, const char* name) {
  char value[1024] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return "<missing>";
  return value;
}

// The initial value is returned unchanged when the read fails.
DWORD RegDword(const std::string& key, const char* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof value;
  RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

// Three shortcuts in the program group under the Programs folder and one on the desktop.
std::vector<std::string> Shortcuts() {
  std::string group = ShellFolder("Programs") + "\\" + ProductFolder + "\\" + GroupSubfolder;
  return {group + "\\Cindervane.lnk", group + "\\Uninstall Cindervane.lnk",
          group + "\\Cindervane Help.lnk", ShellFolder("Desktop") + "\\Cindervane.lnk"};
}

// Each value becomes "type:data". A 4-byte `REG_DWORD` is written in decimal, so type 4 with value
// 1 gives "4:1". Other types keep their raw bytes, including any terminating NUL. The lengths are
// reset each pass because `RegEnumValueA` overwrites them.
std::map<std::string, std::string> KeyValues(const std::string& key) {
  std::map<std::string, std::string> values;
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    char name[256];
    BYTE data[2048];
    DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
    if (RegEnumValueA(opened, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    std::string value = std::to_string(type) + ":";
    if (type == REG_DWORD && dataLength == 4) {
      DWORD number;
      memcpy(&number, data, 4);
      value += std::to_string(number);
    } else {
      value += std::string(reinterpret_cast<char*>(data), dataLength);
    }
    values[name] = value;
  }
  RegCloseKey(opened);
  return values;
}

// Splits on CRLF and compares the text after the first double blank with `prefix`. For example,
// "stamp  Installed a" matches "Installed". Returns the whole line, stamp included, or "" when no
// line matches.
std::string LogLineStarting(const std::string& log, const std::string& prefix) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    size_t text = line.find("  ");  // the stamp ends in two blanks
    if (text != std::string::npos && line.compare(text + 2, prefix.size(), prefix) == 0) return line;
    start = end + 2;
  }
  return "";
}

int FilesLogged(const std::string& log, const std::string& dir) {
  int count = 0;
  std::string mark = "Installed " + dir + "\\";
  // Restarting one character past each hit counts every occurrence, including files in subfolders
  // of `dir`.
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
  return count;
}

// The event names combine the process id and tick count so that separate runs do not share events.
// The helper named by `FILE_HOLDER` gets the path and both names. `held_` is true only if the
// ready event, index 0, fires before the helper exits or `DialogWait` passes.
FileHolder::FileHolder(const std::string& path) {
  std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
  std::string readyName = "UpdateTestHeld-" + tag, releaseName = "UpdateTestRelease-" + tag;
  ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
  const char* holder = std::getenv("FILE_HOLDER");
  process_ = StartProgram(WindowsPathOf(holder != nullptr ? holder : ""),
                          Quoted(path) + " " + readyName + " " + releaseName);
  if (process_ == nullptr) return;
  HANDLE either[] = {ready_, process_};
  held_ = WaitForMultipleObjects(2, either, FALSE, DialogWait) == WAIT_OBJECT_0;
}

FileHolder::~FileHolder() {
  Release();
  CloseHandle(ready_);
  CloseHandle(release_);
}

// Signals the helper to let go, allows 10 s, then terminates it. Nulling `process_` makes repeated
// calls, including the one from the destructor, do nothing.
void FileHolder::Release() {
  if (process_ == nullptr) return;
  SetEvent(release_);
  if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
  CloseHandle(process_);
  process_ = nullptr;
}

std::string DefaultInstallDir() {
  char folder[MAX_PATH] = "C:\\Program Files";
  DWORD size = sizeof folder;
  RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
               "ProgramFilesDir", RRF_RT_REG_SZ, nullptr, folder, &size);
  return std::string(folder) + "\\" + ProductFolder;
}

std::string ShellFolder(const char* value) {
  char folder[MAX_PATH] = "";
  DWORD size = sizeof folder;
  RegGetValueA(HKEY_CURRENT_USER, ShellFoldersKey, value, RRF_RT_REG_SZ, nullptr, folder, &size);
  return folder;
}

bool KeyExists(const char* machineKeyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, machineKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Registry key names ignore case, so "UnInstall" names the same key as `UninstallRoot`.
std::string UninstallKeyPath() {
  return std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\") + ProductName;
}

// Sorted so that `PrefixGuard` can `binary_search` the snapshot.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  CollectFiles(folder, "", &files);
  std::sort(files.begin(), files.end());
  return files;
}

// Records uninstall keys, the per-user and all-users shell folder contents, and whether the
// default install folder exists. Folders that read as empty paths are skipped.
PrefixGuard::PrefixGuard() : keys_(UninstallKeys()) {
  for (const char* value : {"Programs", "Desktop", "Startup"}) {
    std::string folder = ShellFolder(value);
    if (!folder.empty()) folders_.emplace_back(folder, FilesBelow(folder));
  }
  // A product of folders for all users links into the all-users folders.
  for (int common : {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTUP}) {
    char folder[MAX_PATH] = "";
    if (SUCCEEDED(SHGetFolderPathA(nullptr, common, nullptr, 0, folder)) && folder[0] != '\0')
      folders_.emplace_back(folder, FilesBelow(folder));
  }
  installDirExisted_ = FileExists(DefaultInstallDir());
}

PrefixGuard::~PrefixGuard() {
  // A product the test started is asked to quit before its files go.
  for (int i = 0; i < 20; ++i) {
    HWND product = FindWindowA("CindervaneWindow", nullptr);
    if (product == nullptr) break;
    PostMessageA(product, WM_CLOSE, 0, 0);
    Sleep(100);
  }
  // Deletes, with all their subkeys, only the uninstall keys that were absent from the snapshot.
  for (const std::string& key : UninstallKeys()) {
    if (std::binary_search(keys_.begin(), keys_.end(), key)) continue;
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(UninstallRoot) + "\\" + key).c_str());
  }
  for (const auto& [folder, before] : folders_) {
    std::vector<std::string> now = FilesBelow(folder);
    // Deepest first, so that folders are empty when their turn comes.
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
      if (std::binary_search(before.begin(), before.end(), *it)) continue;
      std::string path = folder + "\\" + *it;
      if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    }
  }
  // The install folder is removed only if it did not exist when the guard was built.
  if (!installDirExisted_) RemoveTree(DefaultInstallDir());
}

// Reads one pixel from the screen DC and releases the DC at once.
COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// The desktop window's rectangle gives the width and height of the primary screen.
SIZE ScreenSize() {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  return SIZE{desktop.right - desktop.left, desktop.bottom - desktop.top};
}

