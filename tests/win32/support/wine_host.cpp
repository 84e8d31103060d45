/*
 * Supports the Win32 tests with path conversion, scratch folders and process control. Scratch
 * folders share one parent per test process, and each call for a name empties that name's folder
 * first. StartProgram and RunMksetup create processes. FinishProgram waits for them and ends any
 * still running after the timeout. WaitForWindow polls the top-level windows for one with the
 * given class, optional title and owning process.
 */
#include "support/wine_host.h"

#include <cstdlib>
#include <vector>

std::string WindowsPathOf(const std::string& hostPath) {
  std::string path = hostPath;
  // An absolute host path gets the drive letter Z: in front, so "/tmp/a" becomes "Z:\tmp\a".
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string MakeScratchFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // GetTempPathA's result ends in a backslash, so no separator is added; creating the per-process
  // parent simply fails when it already exists.
  std::string folder = std::string(temp) + "setup-tests-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  folder += "\\" + name;
  // Clears whatever an earlier call for the same name left behind.
  RemoveTree(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // Attributes go back to normal so read-only files can be deleted; the folder itself is
        // removed only after everything it held.
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HANDLE StartProgram(const std::string& path, const std::string& arguments, DWORD* processId) {
  std::string command = "\"" + path + "\"";
  if (!arguments.empty()) command += " " + arguments;
  // CreateProcessA may write into its command line, so it gets a writable copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return nullptr;
  // Only the thread handle is closed; the caller owns the process handle.
  CloseHandle(process.hThread);
  if (processId != nullptr) *processId = process.dwProcessId;
  return process.hProcess;
}

namespace {
struct WindowSearch {
  const char* className;
  const char* title;
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  char name[256];
  // Returning TRUE lets EnumWindows go on; FALSE at a match stops it. The name buffer is reused
  // for the title, and a processId of 0 accepts any owner.
  if (GetClassNameA(window, name, sizeof name) == 0 || lstrcmpA(name, search->className) != 0)
    return TRUE;
  if (search->title != nullptr) {
    GetWindowTextA(window, name, sizeof name);
    if (lstrcmpA(name, search->title) != 0) return TRUE;
  }
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->processId != 0 && owner != search->processId) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace

HWND WaitForWindow(const char* className, const char* title, DWORD processId, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    WindowSearch search = {className, title, processId, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    // The unsigned difference of tick counts stays right when the counter wraps around.
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(50);
  }
}

DWORD WaitForExit(HANDLE process, DWORD timeoutMs) {
  WaitForSingleObject(process, timeoutMs);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return code;
}

DWORD FinishProgram(HANDLE process, DWORD timeoutMs) {
  DWORD code = WaitForExit(process, timeoutMs);
  if (code == STILL_ACTIVE) {
    // The caller still gets STILL_ACTIVE, not this 1, and so can tell a timeout.
    TerminateProcess(process, 1);
    // Gone before the caller removes or reuses what it held open.
    WaitForSingleObject(process, 5000);
  }
  CloseHandle(process);
  return code;
}

DWORD RunMksetup(const std::string& arguments, DWORD timeoutMs, std::string* output) {
  const char* mksetup = std::getenv("MKSETUP");
  std::string path = WindowsPathOf(mksetup != nullptr ? mksetup : "");
  if (output == nullptr) {
    HANDLE process = StartProgram(path, arguments);
    // Without MKSETUP the path is empty; any start that fails returns 0xFFFFFFFF.
    return process == nullptr ? 0xFFFFFFFF : FinishProgram(process, timeoutMs);
  }
  // The output goes to a file the child inherits, read back once it has ended.
  std::string capture = MakeScratchFolder("MksetupOutput") + "\\out.txt";
  // The child receives the file as standard output only because this handle is inheritable and
  // CreateProcessA is told to inherit handles.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE file = CreateFileA(capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0xFFFFFFFF;
  std::string line = "\"" + path + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  // The parent's copy is closed at once, started or not, leaving the child as the file's only
  // writer.
  CloseHandle(file);
  if (!ok) return 0xFFFFFFFF;
  CloseHandle(started.hThread);
  DWORD code = FinishProgram(started.hProcess, timeoutMs);
  output->clear();
  HANDLE read = CreateFileA(capture.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (read != INVALID_HANDLE_VALUE) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read, chunk, sizeof chunk, &got, nullptr) && got > 0)
      for (DWORD i = 0; i < got; ++i)
        if (chunk[i] != '\r') *output += chunk[i];
    CloseHandle(read);
  }
  return code;
}

std::string SelfRemovalBatchesLeft() {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns 0 on failure and the needed size when the buffer is too small.
  if (length == 0 || length >= sizeof folder) return "<no temporary folder>";
  std::string pattern = std::string(folder) + (folder[length - 1] == '\\' ? "" : "\\") + "DU*.bat";
  std::string names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!names.empty()) names += ' ';
    names += found.cFileName;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}
