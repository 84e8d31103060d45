#include "startup/setup_log.h"
#include "startup/ui_texts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The default name is tried with these numbers, the first free one taken.
constexpr int FirstLogNumber = 1;
constexpr int LastLogNumber = 999;

struct SetupLogState {
  HANDLE file = INVALID_HANDLE_VALUE;
  CRITICAL_SECTION lock;  // the worker and the interface thread both write lines
  char path[LogPathSize];
  bool handedOver;  // closed for another program to write to; resumed later
} setupLog;

HANDLE CreateLogFile(const char* path, DWORD disposition) {
  // Readable by others while it is written, so that a deployment tool can follow it.
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file of the default name in the temporary folder; the file's handle.
HANDLE CreateDefaultLog(const char* productName, char* path) {
  char folder[LogPathSize];
  DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return INVALID_HANDLE_VALUE;
  SYSTEMTIME today;
  GetLocalTime(&today);
  for (int number = FirstLogNumber; number <= LastLogNumber; ++number) {
    if (DefaultLogPath(folder, productName, today, number, path) == 0) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateLogFile(path, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD error = GetLastError();
    // A name that is taken moves on to the next number; any other failure ends the search.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool DefaultLogPath(const char* folder, const char* productName, const SYSTEMTIME& day, int number,
                   char* path) {
  size_t folderLength = strlen(folder);
  const char* separator = folderLength > 0 && folder[folderLength - 1] == '\\' ? "" : "\\";
  int length = snprintf(path, LogPathSize, "%s%s%s Setup Log %04u-%02u-%02u #%03d.txt", folder,
                        separator, productName, day.wYear, day.wMonth, day.wDay, number);
  if (length < 0 || length >= LogPathSize) {
    path[0] = '\0';
    return 0;
  }
  return 1;
}

bool OpenSetupLog(const char* path, const char* productName) {
  if (setupLog.file != INVALID_HANDLE_VALUE) return 1;
  char opened[LogPathSize];
  HANDLE file;
  if (path != nullptr && path[0] != '\0') {
    if (snprintf(opened, sizeof opened, "%s", path) >= static_cast<int>(sizeof opened)) return 0;
    file = CreateLogFile(opened, CREATE_ALWAYS);
  } else {
    file = CreateDefaultLog(productName, opened);
  }
  if (file == INVALID_HANDLE_VALUE) return 0;
  InitializeCriticalSection(&setupLog.lock);
  memcpy(setupLog.path, opened, sizeof opened);
  setupLog.file = file;
  return 1;
}

bool SetupLogIsOpen() { return setupLog.file != INVALID_HANDLE_VALUE ? 1 : 0; }

const char* SetupLogPath() { return setupLog.file != INVALID_HANDLE_VALUE ? setupLog.path : ""; }

void LogLine(const char* format, ...) {
  if (setupLog.file == INVALID_HANDLE_VALUE) return;
  char line[LogLineSize];
  SYSTEMTIME now;
  GetLocalTime(&now);
  int stamp = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", now.wYear,
                       now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                       now.wMilliseconds);
  va_list arguments;
  va_start(arguments, format);
  int text = vsnprintf(line + stamp, sizeof line - static_cast<size_t>(stamp) - 2, format, arguments);
  va_end(arguments);
  size_t length = static_cast<size_t>(stamp);
  if (text > 0) {
    size_t room = sizeof line - length - 3;  // the line end and the NUL
    length += static_cast<size_t>(text) < room ? static_cast<size_t>(text) : room;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  EnterCriticalSection(&setupLog.lock);
  DWORD written = 0;
  WriteFile(setupLog.file, line, static_cast<DWORD>(length), &written, nullptr);  // a full disk loses lines, not the run
  LeaveCriticalSection(&setupLog.lock);
}

void LogFailure(const char* what, const char* path, DWORD error) {
  if (setupLog.file == INVALID_HANDLE_VALUE) return;
  // Damaged data are no failure of the system: there is no error to name.
  if (error == ERROR_SUCCESS) {
    LogLine("%s: %s", what, path);
    return;
  }
  char message[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, message, sizeof message, nullptr);
  // The system's text ends in a line break, which would split the log line.
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                        message[length - 1] == ' ' || message[length - 1] == '.'))
    message[--length] = '\0';
  LogLine(LogFailureErrorFormat, what, path, static_cast<unsigned long>(error),
          length > 0 ? ": " : "", message);
}

void CloseSetupLog() {
  if (setupLog.file == INVALID_HANDLE_VALUE) return;
  HANDLE file = setupLog.file;
  setupLog.file = INVALID_HANDLE_VALUE;
  CloseHandle(file);
  DeleteCriticalSection(&setupLog.lock);
}

void HandOverSetupLog() {
  if (setupLog.file == INVALID_HANDLE_VALUE) return;
  CloseSetupLog();
  setupLog.handedOver = true;
}

void ResumeSetupLog() {
  if (!setupLog.handedOver) return;
  setupLog.handedOver = false;
  HANDLE file = CreateLogFile(setupLog.path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return;  // the rest of this run goes unlogged
  SetFilePointer(file, 0, nullptr, FILE_END);
  InitializeCriticalSection(&setupLog.lock);
  setupLog.file = file;
}
