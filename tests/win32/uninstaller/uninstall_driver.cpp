/*
 * Drives a Windows program from a test as a person would: it starts the program without the test's
 * console, waits for its dialog by class and caption, reads control text, and posts clicks and
 * Enter keys. StartCommand returns the process handle and id; WaitForDialog needs that id to find
 * the right process's dialog, and the caller must close the handle. Clicks and keys are posted and
 * return at once, so callers then wait for the next dialog or the process's exit, mostly through
 * WaitUntil's 50 ms polling. The last two helpers clear scratch folders and leftover batch files
 * from the temporary folder.
 */
#include "uninstaller/uninstall_driver.h"

#include <cstdlib>
#include <vector>

#include "support/wine_host.h"

std::string ProgramFromEnvironment(const char* variable) {
  const char* path = std::getenv(variable);
  // An unset variable gives an empty string, which callers test with empty().
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

HANDLE StartCommand(const std::string& commandLine, const char* currentDirectory,
                    DWORD* processId) {
  // Without the test's console, as from the desktop: a console program that it
  // starts gets a console of its own.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  // lpCommandLine is a non-const char pointer, so a writable, NUL-terminated copy is passed rather
  // than c_str().
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      currentDirectory, &startup, &process))
    return nullptr;
  // Only the process handle is returned; the caller owns it and must close it.
  CloseHandle(process.hThread);
  if (processId != nullptr) *processId = process.dwProcessId;
  return process.hProcess;
}

HWND WaitForDialog(const char* caption, DWORD processId, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  // Visibility gets only the time left, e.g. 60000 ms with 2000 spent finding the window leaves
  // 58000.
  HWND dialog = WaitForWindow("#32770", caption, processId, timeoutMs);
  // A dialog shows only once its controls exist and it has been initialised.
  if (dialog != nullptr && !WaitUntil([&] { return IsWindowVisible(dialog) != 0; },
                                      timeoutMs - (GetTickCount() - start)))
    return nullptr;
  return dialog;
}

std::string ControlText(HWND dialog, int controlId) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return "<no control>";
  char text[2048];
  // WM_GETTEXT copies at most 2047 characters plus NUL and returns the count without the NUL, so
  // the string is cut by that count.
  LRESULT length = SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return std::string(text, static_cast<size_t>(length));
}

void ClickButton(HWND dialog, int controlId) {
  // lParam carries the button's handle, as a real BN_CLICKED notification does.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, controlId)));
}

void PressEnter(HWND dialog) {
  PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
  // 0xC0000000 sets the previous-state and transition bits that a key release carries.
  PostMessageA(dialog, WM_KEYUP, VK_RETURN, 0xC0000000);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound; the
    // condition is checked once even with a zero timeout.
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(50);
  }
}

bool WriteSmallFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, "MZ", 2, &written, nullptr);
  CloseHandle(file);
  return written == 2;
}

void RemoveScratchParent(const std::string& folder) {
  // The parent is the text before the last backslash, e.g. "C:\t\demo setups" gives "C:\t";
  // RemoveDirectoryA fails on a folder that still holds anything.
  size_t cut = folder.find_last_of('\\');
  if (cut != std::string::npos) RemoveDirectoryA(folder.substr(0, cut).c_str());
}

void RemoveSelfRemovalBatches() {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof folder, folder);
  // Zero means failure; a length at or above the buffer size means the path did not fit.
  if (length == 0 || length >= sizeof folder) return;
  std::string base = std::string(folder) + (folder[length - 1] == '\\' ? "" : "\\");
  std::string names = SelfRemovalBatchesLeft();
  // The names are split at single spaces, e.g. "a.bat b.bat" deletes a.bat, then b.bat.
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    DeleteFileA((base + names.substr(start, end - start)).c_str());
    start = end + 1;
  }
}
