#include "uninstaller/self_removal.h"

#include <cstdio>
#include <cstring>

#include "platform/own_path.h"

namespace {

// Appends to a fixed buffer and remembers whether anything did not fit; the
// buffer always stays NUL-terminated.
struct TextSink {
  char* text;
  size_t capacity;
  size_t length;
  bool overflow;
};

void Append(TextSink& sink, const char* part, size_t partLength) {
  if (sink.overflow || sink.capacity - sink.length <= partLength) {
    sink.overflow = true;
    return;
  }
  memcpy(sink.text + sink.length, part, partLength);
  sink.length += partLength;
  sink.text[sink.length] = '\0';
}

void Append(TextSink& sink, const char* part) { Append(sink, part, strlen(part)); }

bool IsLeadByte(unsigned codePage, char c) {
  return IsDBCSLeadByteEx(codePage, static_cast<BYTE>(c)) != 0;
}

// Bytes no Windows file name holds. Inside double quotes the interpreter reads
// '&', '^', '(' and the like as text, but one of these could close the quotes,
// redirect, pipe or break the line, so a path holding one is refused.
bool IsUnsafeInBatch(unsigned char c) {
  return c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|';
}

// Appends path in double quotes, a '%' doubled so that the interpreter's
// variable expansion gives it back unchanged. Both bytes of a double-byte
// character are copied as they are. Returns false for a path that is refused.
bool AppendQuotedPath(TextSink& sink, const char* path, unsigned codePage) {
  Append(sink, "\"", 1);
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsLeadByte(codePage, *p)) {
      if (p[1] == '\0') return false;  // a lead byte without its trail byte
      Append(sink, p, 2);
      ++p;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsUnsafeInBatch(c)) return false;
    if (c == '%')
      Append(sink, "%%", 2);
    else
      Append(sink, p, 1);
  }
  Append(sink, "\"", 1);
  return true;
}

// The retry bound. Each level is a string of up to ten 'x' that grows by one per
// carry: pure string assignment and comparison, which the Windows 95 interpreter
// understands as well as the NT one (neither "set /a" nor "for /l" exists there).
// A variable that cannot be set (no environment space left) only makes the loop
// unbounded, as it would be without these lines.
void AppendRetryBound(TextSink& sink, int levels) {
  char line[96];
  for (int level = 1; level <= levels; ++level) {
    snprintf(line, sizeof line, "set DelUS%d=\r\n", level);
    Append(sink, line);
  }
  Append(sink, ":Repeat\r\n");
  for (int level = 1; level <= levels; ++level) {
    snprintf(line, sizeof line,
             "set DelUS%d=%%DelUS%d%%x\r\n"
             "if not \"%%DelUS%d%%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
             "set DelUS%d=\r\n",
             level, level, level, level);
    Append(sink, line);
  }
  Append(sink, "goto GiveUp\r\n:Attempt\r\n");
}

}  // namespace

bool ProgramDirectoryOf(const char* path, unsigned codePage, char* directory, size_t capacity) {
  const char* lastBackslash = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsLeadByte(codePage, *p)) {
      if (p[1] == '\0') break;
      ++p;  // the trail byte may have the backslash's code; it is not one
    } else if (*p == '\\') {
      lastBackslash = p;
    }
  }
  if (lastBackslash == nullptr) return 0;
  size_t length = static_cast<size_t>(lastBackslash - path);
  if (length >= capacity) return 0;
  memcpy(directory, path, length);
  directory[length] = '\0';
  return 1;
}

size_t FormatSelfRemovalBatch(const char* programPath, const char* batchPath, unsigned codePage,
                              int retryLevels, char* text, size_t capacity) {
  if (capacity == 0) return 0;
  text[0] = '\0';
  if (retryLevels < 1 || retryLevels > 9) return 0;
  char directory[SelfRemovalPathLimit];
  if (ProgramDirectoryOf(programPath, codePage, directory, sizeof directory) == 0) return 0;

  TextSink sink = {text, capacity, 0, false};
  AppendRetryBound(sink, retryLevels);
  bool safe = true;
  Append(sink, "del ");
  safe = safe && AppendQuotedPath(sink, programPath, codePage);
  Append(sink, "\r\nif exist ");
  safe = safe && AppendQuotedPath(sink, programPath, codePage);
  Append(sink, " goto Repeat\r\n:GiveUp\r\nrmdir ");
  safe = safe && AppendQuotedPath(sink, directory, codePage);
  Append(sink, "\r\ndel ");
  safe = safe && AppendQuotedPath(sink, batchPath, codePage);
  Append(sink, "\r\n");
  if (!safe || sink.overflow) {
    text[0] = '\0';
    return 0;
  }
  return sink.length;
}

size_t FormatBatchCommandLine(DWORD platformId, const char* comspec, const char* batchPath, char* line,
                              size_t capacity) {
  if (capacity == 0) return 0;
  line[0] = '\0';
  bool blank = false;
  for (const char* p = batchPath; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Here the path is not read from a batch, so a '%' cannot be doubled away.
    if (IsUnsafeInBatch(c) || c == '%') return 0;
    blank = blank || c == ' ';
  }
  TextSink sink = {line, capacity, 0, false};
  if (platformId == VER_PLATFORM_WIN32_WINDOWS && comspec != nullptr) {
    Append(sink, comspec);
    Append(sink, " /C ");
  }
  if (blank) Append(sink, "\"");
  Append(sink, batchPath);
  if (blank) Append(sink, "\"");
  if (sink.overflow) {
    line[0] = '\0';
    return 0;
  }
  return sink.length;
}

namespace {

// The temporary folder, in its short form where the volume has one (the 9x
// interpreter runs a short path most surely), with its closing backslash.
bool TemporaryFolder(char* folder, size_t capacity) {
  char longForm[MAX_PATH];
  DWORD length = GetTempPathA(sizeof longForm, longForm);
  if (length == 0 || length >= sizeof longForm) return false;
  DWORD shortLength = GetShortPathNameA(longForm, folder, static_cast<DWORD>(capacity));
  if (shortLength == 0 || shortLength >= capacity) {
    if (length >= capacity) return false;
    memcpy(folder, longForm, length + 1);
  }
  size_t end = strlen(folder);
  if (end == 0) return false;
  if (folder[end - 1] != '\\') {
    if (end + 1 >= capacity) return false;
    folder[end] = '\\';
    folder[end + 1] = '\0';
  }
  return true;
}

// Creates a new, empty batch file of a name no other uninstaller holds, and
// gives its open handle and path.
HANDLE CreateUniqueBatch(const char* folder, char* path, size_t capacity) {
  // The process id starts the search; an existing name (another uninstaller's
  // batch, or one a crash left) only moves it on.
  DWORD seed = GetCurrentProcessId() ^ GetTickCount();
  for (DWORD attempt = 0; attempt < 64; ++attempt) {
    char name[16];
    snprintf(name, sizeof name, SelfRemovalBatchFormat,
             static_cast<unsigned long>((seed + attempt * 0x9E37u) & 0xFFFFFFu));
    if (static_cast<size_t>(snprintf(path, capacity, "%s%s", folder, name)) >= capacity) return INVALID_HANDLE_VALUE;
    HANDLE batch = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (batch != INVALID_HANDLE_VALUE) return batch;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void StartSelfRemoval() {
  char programPath[PathCapacity];
  // A cut path may name some other file: no batch is written for it.
  if (!OwnProgramPath(programPath)) return;
  char folder[SelfRemovalPathLimit];
  if (!TemporaryFolder(folder, sizeof folder)) return;  // no temporary folder: the files stay
  char batchPath[SelfRemovalPathLimit];
  HANDLE batch = CreateUniqueBatch(folder, batchPath, sizeof batchPath);
  if (batch == INVALID_HANDLE_VALUE) return;  // folder not writable: the files stay

  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  DWORD platformId = GetVersionExA(&version) ? version.dwPlatformId : 0;
  char comspec[256];
  const char* interpreter = nullptr;
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
    DWORD length = GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
    // A value that does not fit is passed over like a missing one: the system
    // then runs the batch through its own interpreter.
    if (length != 0 && length < sizeof comspec) interpreter = comspec;
  }

  // Text and command line are made before anything is written, so that a path
  // that cannot be written safely leaves no batch behind.
  char text[SelfRemovalTextCapacity];
  size_t textLength =
      FormatSelfRemovalBatch(programPath, batchPath, CP_ACP, SelfRemovalRetryLevels, text, sizeof text);
  char commandLine[sizeof comspec + sizeof batchPath + 8];
  if (textLength == 0 ||
      FormatBatchCommandLine(platformId, interpreter, batchPath, commandLine, sizeof commandLine) == 0) {
    CloseHandle(batch);
    DeleteFileA(batchPath);
    return;
  }
  DWORD written = 0;
  BOOL wrote = WriteFile(batch, text, static_cast<DWORD>(textLength), &written, nullptr);
  CloseHandle(batch);
  if (!wrote || written != textLength) {
    // A batch cut short could end inside a path and delete something else.
    DeleteFileA(batchPath);
    return;
  }

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;  // the interpreter's console stays hidden

  // The batch runs in the temporary folder, never in the folder it removes.
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof process);
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | IDLE_PRIORITY_CLASS, nullptr, folder, &startup, &process)) {
    DeleteFileA(batchPath);  // nothing runs it: the program's file and folder stay
    return;
  }

  // The batch may only get processor time once this program has run its last
  // steps, so it waits at idle priority while this program runs at high.
  SetThreadPriority(process.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
}
