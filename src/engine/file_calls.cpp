// The chosen file calls. The wide functions are looked up by name, so that the
// image imports nothing Windows 95 lacks and the 9x side never reaches one.
#include "engine/file_calls.h"

#include "platform/unicode_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Signatures for calls reached only through addresses from GetProcAddress, so that none of them is
// imported.
typedef HANDLE(WINAPI* CreateFileWFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(WINAPI* CreateDirectoryWFn)(LPCWSTR, LPSECURITY_ATTRIBUTES);
typedef BOOL(WINAPI* PathWFn)(LPCWSTR);
typedef DWORD(WINAPI* GetFileAttributesWFn)(LPCWSTR);
typedef BOOL(WINAPI* SetFileAttributesWFn)(LPCWSTR, DWORD);
typedef BOOL(WINAPI* MoveFileWFn)(LPCWSTR, LPCWSTR);
typedef BOOL(WINAPI* MoveFileExWFn)(LPCWSTR, LPCWSTR, DWORD);
typedef BOOL(WINAPI* MoveFileExAFn)(LPCSTR, LPCSTR, DWORD);
typedef HANDLE(WINAPI* FindFirstFileWFn)(LPCWSTR, LPWIN32_FIND_DATAW);
typedef BOOL(WINAPI* FindNextFileWFn)(HANDLE, LPWIN32_FIND_DATAW);

// One per process: what ChooseFileCalls found.
struct FileCallState {
  // False until ChooseFileCalls runs; the entry points test it so that the choice is made on first
  // use.
  bool chosen;
  // Wide only when every wide pointer in the chain was found on the NT family; on Ansi the wide
  // pointers are never called.
  FileCallKind kind;
  CreateFileWFn createFile;
  CreateDirectoryWFn createDirectory;
  PathWFn removeDirectory;
  PathWFn deleteFile;
  GetFileAttributesWFn getAttributes;
  SetFileAttributesWFn setAttributes;
  MoveFileWFn moveFile;
  // Looked up outside the chain, so the wide calls do not depend on it; null makes Utf8MoveFileEx
  // fail on the Wide side.
  MoveFileExWFn moveFileExW;
  // Looked up on every platform, so DeletePathAtRestart can pass an ANSI path through it even when
  // the Wide calls are chosen.
  MoveFileExAFn moveFileExA;
  FindFirstFileWFn findFirst;
  FindNextFileWFn findNext;
};
// A namespace-scope object is zero-initialized, so chosen starts false.
FileCallState Calls;

// A path in the chosen calls' form: UTF-16 up to the longest path the wide
// calls take behind their prefix, or ANSI up to the plain limit.
constexpr size_t WideUnits = 32768;
// Only the member for Calls.kind is filled. The wide array alone is 65536 bytes, hence the heap.
struct SystemPath {
  WCHAR wide[WideUnits];
  char ansi[2 * MaxPlainPathUnits + 2];
};

// The converter hook AnsiPathOf calls: it returns the bytes written, or 0, and reports any default
// character so that an inexact form can be refused.
size_t ToAnsi(void*, const uint16_t* text, size_t units, char* out, size_t capacity, bool* usedDefault) {
  BOOL defaulted = FALSE;
  // No best fit: a character without its own byte gets the default one, and
  // defaulted says so.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWSTR>(text),
                                  static_cast<int>(units), out, static_cast<int>(capacity), nullptr, &defaulted);
  // A failure for any other reason, such as an out buffer that is too small, is not retried and
  // gives 0.
  if (bytes == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    // The oldest systems know no WC_NO_BEST_FIT_CHARS: the round trip still
    // catches a look-alike.
    bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text), static_cast<int>(units), out,
                                static_cast<int>(capacity), nullptr, &defaulted);
  }
  *usedDefault = defaulted != FALSE;
  return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

// MB_ERR_INVALID_CHARS makes a byte sequence the code page cannot read fail instead of turning
// into a substitute; a system that rejects the flag gets the plain conversion.
size_t ToWide(void*, const char* text, size_t bytes, uint16_t* out, size_t capacity) {
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(bytes),
                                  reinterpret_cast<LPWSTR>(out), static_cast<int>(capacity));
  if (units == 0 && GetLastError() == ERROR_INVALID_FLAGS)
    units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), reinterpret_cast<LPWSTR>(out),
                                static_cast<int>(capacity));
  return units > 0 ? static_cast<size_t>(units) : 0;
}

const AnsiConverter SystemCodePage = {ToAnsi, ToWide, nullptr};

// Length failures give ERROR_FILENAME_EXCED_RANGE and any other refusal gives ERROR_INVALID_NAME,
// so GetLastError after a wrapped call tells the two apart.
DWORD ErrorOf(PathStatus status) {
  return status == PathStatus::NoRoom || status == PathStatus::NotPrefixable ? ERROR_FILENAME_EXCED_RANGE
                                                                             : ERROR_INVALID_NAME;
}

// path in the chosen form into *out.
PathStatus SystemPathOf(const char* path, SystemPath* out) {
  // The kind is settled before it is read, so a call made before ChooseFileCalls still sees a
  // decided kind.
  if (!Calls.chosen) ChooseFileCalls();
  // Only the member for the chosen kind is written; the other stays unset heap memory, so each
  // caller reads the member that matches Calls.kind.
  return Calls.kind == FileCallKind::Wide
             ? WidePathOf(path, reinterpret_cast<uint16_t*>(out->wide), WideUnits, nullptr)
             : AnsiPathOf(path, SystemCodePage, out->ansi, sizeof out->ansi);
}

// The same; false, with the last error set, when it has none.
bool ToSystemPath(const char* path, SystemPath* out) {
  PathStatus status = SystemPathOf(path, out);
  if (status == PathStatus::Ok) return true;
  SetLastError(ErrorOf(status));
  return false;
}

// The paths of one call: the worker's thread and the window's thread may both
// call, so each call takes its own from the heap (a wide path does not belong
// on a thread's stack).
SystemPath* NewPath() {
  // With flags 0 the block is not zeroed, and a failure returns null instead of raising.
  SystemPath* path = static_cast<SystemPath*>(HeapAlloc(GetProcessHeap(), 0, sizeof(SystemPath)));
  // The error is set here, so callers that simply return FALSE on a null block still leave a
  // meaningful GetLastError.
  if (path == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return path;
}
// Null is accepted, so callers can free without first testing what was allocated.
void FreePath(SystemPath* path) {
  if (path != nullptr) HeapFree(GetProcessHeap(), 0, path);
}

// The pointer is stored even when the name is missing (it is then null), and the address is
// returned so that lookups can be chained with &&.
template <typename Proc>
FARPROC Find(HMODULE kernel, const char* name, Proc* proc) {
  FARPROC found = GetProcAddress(kernel, name);
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(found));
  return found;
}

}  // namespace

void ChooseFileCalls() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // A failing GetVersionExA counts as not NT and leaves the ANSI calls.
  bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  // The whole state is reset first, so any name not sought below stays null instead of keeping an
  // earlier address.
  Calls = FileCallState();
  Calls.chosen = true;
  Calls.kind = FileCallKind::Ansi;
  Find(kernel, "MoveFileExA", &Calls.moveFileExA);
  // Off the NT family, or without a kernel32 handle, only MoveFileExA has been sought and the kind
  // stays Ansi.
  if (!nt || kernel == nullptr) return;
  // The && chain stops at the first missing name and leaves the later pointers null. all is then
  // false and kind stays Ansi, so a partly filled table is never used.
  bool all = Find(kernel, "CreateFileW", &Calls.createFile) && Find(kernel, "CreateDirectoryW", &Calls.createDirectory) &&
             Find(kernel, "RemoveDirectoryW", &Calls.removeDirectory) && Find(kernel, "DeleteFileW", &Calls.deleteFile) &&
             Find(kernel, "GetFileAttributesW", &Calls.getAttributes) &&
             Find(kernel, "SetFileAttributesW", &Calls.setAttributes) && Find(kernel, "MoveFileW", &Calls.moveFile) && Find(kernel, "FindFirstFileW", &Calls.findFirst) &&
             Find(kernel, "FindNextFileW", &Calls.findNext);
  Find(kernel, "MoveFileExW", &Calls.moveFileExW);
  if (all) Calls.kind = FileCallKind::Wide;
}

FileCallKind FileCalls() {
  if (!Calls.chosen) ChooseFileCalls();
  return Calls.kind;
}

// The path is built exactly as a real call would build it and then thrown away, so the answer
// matches that call; an allocation failure is reported as NoRoom.
PathStatus CheckSystemPath(const char* path) {
  SystemPath* system = NewPath();
  if (system == nullptr) return PathStatus::NoRoom;
  PathStatus status = SystemPathOf(path, system);
  FreePath(system);
  return status;
}

HANDLE Utf8CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
  SystemPath* system = NewPath();
  HANDLE file = INVALID_HANDLE_VALUE;
  // The && stops early, so without a heap block no conversion is tried and NewPath's error stands.
  if (system != nullptr && ToSystemPath(path, system)) {
    file = Calls.kind == FileCallKind::Wide
               ? Calls.createFile(system->wide, access, share, nullptr, disposition, attributes, nullptr)
               : CreateFileA(system->ansi, access, share, nullptr, disposition, attributes, nullptr);
  }
  // FreePath runs on every path, after the system call has returned and no longer needs the
  // buffer.
  FreePath(system);
  return file;
}

HANDLE Utf8OpenDestination(const char* path, DWORD disposition) {
  // Share mode 0 keeps every other opener out while the destination is written.
  return Utf8CreateFile(path, GENERIC_WRITE, 0, disposition, FILE_ATTRIBUTE_NORMAL);
}

bool AnsiPathToUtf8(const char* ansi, char* out, size_t size) {
  size_t length = strlen(ansi);
  // Size 0 is refused before anything is written, because even an empty result needs room for a
  // terminator.
  if (size == 0) return false;
  // An empty path is answered here because ToWide returns 0 for no input, and that would read as
  // failure.
  if (length == 0) {
    out[0] = '\0';
    return true;
  }
  SystemPath* system = NewPath();
  if (system == nullptr) return false;
  // The wide half of a heap SystemPath serves as scratch space for the UTF-16 step between ANSI
  // and UTF-8.
  size_t units = ToWide(nullptr, ansi, length, reinterpret_cast<uint16_t*>(system->wide), WideUnits);
  size_t written = 0;
  bool done = units > 0 && Utf16ToUtf8(reinterpret_cast<const uint16_t*>(system->wide), units, out, size,
                                       &written) == TextStatus::Ok;
  FreePath(system);
  return done;
}

BOOL Utf8CreateDirectory(const char* path) {
  SystemPath* system = NewPath();
  BOOL done = FALSE;
  if (system != nullptr && ToSystemPath(path, system))
    done = Calls.kind == FileCallKind::Wide ? Calls.createDirectory(system->wide, nullptr)
                                            : CreateDirectoryA(system->ansi, nullptr);
  FreePath(system);
  return done;
}

BOOL Utf8RemoveDirectory(const char* path) {
  SystemPath* system = NewPath();
  BOOL done = FALSE;
  if (system != nullptr && ToSystemPath(path, system))
    done = Calls.kind == FileCallKind::Wide ? Calls.removeDirectory(system->wide) : RemoveDirectoryA(system->ansi);
  FreePath(system);
  return done;
}

BOOL Utf8DeleteFile(const char* path) {
  SystemPath* system = NewPath();
  BOOL done = FALSE;
  if (system != nullptr && ToSystemPath(path, system))
    done = Calls.kind == FileCallKind::Wide ? Calls.deleteFile(system->wide) : DeleteFileA(system->ansi);
  FreePath(system);
  return done;
}

// INVALID_FILE_ATTRIBUTES stands both for a path with no form and for a missing file; only
// GetLastError separates them.
DWORD Utf8GetFileAttributes(const char* path) {
  SystemPath* system = NewPath();
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (system != nullptr && ToSystemPath(path, system))
    attributes = Calls.kind == FileCallKind::Wide ? Calls.getAttributes(system->wide) : GetFileAttributesA(system->ansi);
  FreePath(system);
  return attributes;
}

BOOL Utf8SetFileAttributes(const char* path, DWORD attributes) {
  SystemPath* system = NewPath();
  BOOL done = FALSE;
  if (system != nullptr && ToSystemPath(path, system))
    done = Calls.kind == FileCallKind::Wide ? Calls.setAttributes(system->wide, attributes)
                                            : SetFileAttributesA(system->ansi, attributes);
  FreePath(system);
  return done;
}

namespace {

// Both paths of a move, each in the chosen form; false, the last error set, when one has none.
bool ToSystemPaths(const char* from, const char* to, SystemPath** a, SystemPath** b) {
  *a = NewPath();
  *b = *a != nullptr ? NewPath() : nullptr;
  // The second block is allocated only if the first was, and callers free both whatever this
  // returns. from is converted before to, so the last error comes from the first path that fails.
  return *b != nullptr && ToSystemPath(from, *a) && ToSystemPath(to, *b);
}

}  // namespace

BOOL Utf8MoveFile(const char* from, const char* to) {
  SystemPath *a = nullptr, *b = nullptr;
  BOOL done = FALSE;
  if (ToSystemPaths(from, to, &a, &b))
    done = Calls.kind == FileCallKind::Wide ? Calls.moveFile(a->wide, b->wide) : MoveFileA(a->ansi, b->ansi);
  FreePath(a);
  FreePath(b);
  return done;
}

BOOL Utf8MoveFileEx(const char* from, const char* to, DWORD flags) {
  SystemPath *a = nullptr, *b = nullptr;
  BOOL done = FALSE;
  // When to is null, from is converted twice so that the pair succeeds; the system call then
  // receives null as its destination.
  if (ToSystemPaths(from, to == nullptr ? from : to, &a, &b)) {
    if (Calls.kind == FileCallKind::Wide && Calls.moveFileExW != nullptr) {
      done = Calls.moveFileExW(a->wide, to == nullptr ? nullptr : b->wide, flags);
    } else if (Calls.kind == FileCallKind::Ansi && Calls.moveFileExA != nullptr) {
      done = Calls.moveFileExA(a->ansi, to == nullptr ? nullptr : b->ansi, flags);
    } else {
      // Also reached on the Wide side when only MoveFileExW is missing, even if MoveFileExA
      // exists, because a wide path cannot go through the A call.
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    }
  }
  FreePath(a);
  FreePath(b);
  return done;
}

namespace {

// A search's name in UTF-8 into found; false when it has none.
bool FoundWide(const WIN32_FIND_DATAW& data, Utf8FoundFile* found) {
  size_t units = 0;
  while (units < MAX_PATH && data.cFileName[units] != 0) ++units;
  // found is written even when its name does not convert; the caller then moves on to the next
  // entry and overwrites it.
  found->attributes = data.dwFileAttributes;
  return Utf16ToUtf8(reinterpret_cast<const uint16_t*>(data.cFileName), units, found->name, sizeof found->name,
                     nullptr) == TextStatus::Ok;
}

bool FoundAnsi(const WIN32_FIND_DATAA& data, Utf8FoundFile* found) {
  found->attributes = data.dwFileAttributes;
  return AnsiPathToUtf8(data.cFileName, found->name, sizeof found->name);
}

// The searches' data, both forms, from the heap as the paths are.
union FoundData {
  WIN32_FIND_DATAW wide;
  WIN32_FIND_DATAA ansi;
};

}  // namespace

HANDLE Utf8FindFirstFile(const char* pattern, Utf8FoundFile* found) {
  SystemPath* system = NewPath();
  // data is requested only after system succeeds, so a null data covers both failures; each block
  // is freed below on its own test.
  FoundData* data = system != nullptr ? static_cast<FoundData*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FoundData)))
                                      : nullptr;
  HANDLE search = INVALID_HANDLE_VALUE;
  if (data != nullptr && ToSystemPath(pattern, system)) {
    bool wide = Calls.kind == FileCallKind::Wide;
    search = wide ? Calls.findFirst(system->wide, &data->wide) : FindFirstFileA(system->ansi, &data->ansi);
    // A name without a UTF-8 form is passed over, as if it were not there.
    while (search != INVALID_HANDLE_VALUE && !(wide ? FoundWide(data->wide, found) : FoundAnsi(data->ansi, found))) {
      // When the search runs out of names, the handle is closed here and the caller gets
      // INVALID_HANDLE_VALUE, as if nothing matched; otherwise found holds the first name that
      // converts.
      if (!(wide ? Calls.findNext(search, &data->wide) : FindNextFileA(search, &data->ansi))) {
        FindClose(search);
        search = INVALID_HANDLE_VALUE;
      }
    }
  }
  if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
  FreePath(system);
  return search;
}

// No path is converted here, so Calls.chosen is not tested. Calls.kind is used as
// Utf8FindFirstFile left it, and search must come from that call.
bool Utf8FindNextFile(HANDLE search, Utf8FoundFile* found) {
  FoundData* data = static_cast<FoundData*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FoundData)));
  // A failed allocation reads as no more names, the same as the end of the search.
  if (data == nullptr) return false;
  bool wide = Calls.kind == FileCallKind::Wide;
  bool more = false;
  // The assignment keeps the last result: the loop ends on a name that converts (true) or when
  // FindNext fails (false), and it skips names that do not convert.
  while ((more = wide ? Calls.findNext(search, &data->wide) != FALSE : FindNextFileA(search, &data->ansi) != FALSE))
    if (wide ? FoundWide(data->wide, found) : FoundAnsi(data->ansi, found)) break;
  HeapFree(GetProcessHeap(), 0, data);
  return more;
}

// With utf8 false, the ANSI path reaches the A call unconverted, whatever kind was chosen.
DWORD PathAttributes(bool utf8, const char* path) {
  return utf8 ? Utf8GetFileAttributes(path) : GetFileAttributesA(path);
}
BOOL SetPathAttributes(bool utf8, const char* path, DWORD attributes) {
  return utf8 ? Utf8SetFileAttributes(path, attributes) : SetFileAttributesA(path, attributes);
}
BOOL DeletePath(bool utf8, const char* path) { return utf8 ? Utf8DeleteFile(path) : DeleteFileA(path); }
BOOL RemoveFolderPath(bool utf8, const char* path) {
  return utf8 ? Utf8RemoveDirectory(path) : RemoveDirectoryA(path);
}
BOOL MovePath(bool utf8, const char* from, const char* to) {
  return utf8 ? Utf8MoveFile(from, to) : MoveFileA(from, to);
}
bool DeletePathAtRestart(bool utf8, const char* path) {
  // The choice is forced here because the ANSI branch reads Calls.moveFileExA directly, with no
  // conversion that would force it.
  if (!Calls.chosen) ChooseFileCalls();
  if (utf8) return Utf8MoveFileEx(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  return Calls.moveFileExA != nullptr && Calls.moveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool Utf8ToExactAnsi(const char* text, char* out, size_t size) {
  // The same test the 9x calls apply, so any text accepted here is one those calls would take.
  return AnsiPathOf(text, SystemCodePage, out, size) == PathStatus::Ok;
}

bool Utf8StartProgram(const char* path) {
  if (FileCalls() == FileCallKind::Ansi) {
    // Two bytes more than ansi, for the two quotes; ansi's size already counts the terminator.
    char command[2 * MaxPlainPathUnits + 4];
    char ansi[2 * MaxPlainPathUnits + 2];
    if (!Utf8ToExactAnsi(path, ansi, sizeof ansi)) return false;
    // Quoted, so that a directory with blanks is not split.
    if (snprintf(command, sizeof command, "\"%s\"", ansi) >= static_cast<int>(sizeof command)) return false;
    // WinExec returns a value above 31 on success; 31 and below are error codes.
    return WinExec(command, SW_SHOW) > 31;
  }
  typedef BOOL(WINAPI * CreateProcessWFn)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                         LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  CreateProcessWFn createProcess = nullptr;
  if (!Find(GetModuleHandleA("KERNEL32.DLL"), "CreateProcessW", &createProcess)) return false;
  // The command line: the path quoted; CreateProcessW may write into it.
  WCHAR command[MaxPlainPathUnits + 3];
  size_t units = 0;
  command[0] = L'"';
  // units receives the count written after the opening quote; for C:\a.exe that is 8, so the
  // closing quote goes at index 9 and the terminator at index 10.
  if (Utf8ToUtf16(path, strlen(path), reinterpret_cast<uint16_t*>(command + 1), MaxPlainPathUnits + 1, &units) !=
      TextStatus::Ok)
    return false;
  command[units + 1] = L'"';
  command[units + 2] = 0;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // STARTF_USESHOWWINDOW makes wShowWindow count, so the window shows as WinExec's SW_SHOW would
  // show it.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process = {};
  // With no application name, the first quoted token of the command line names the program.
  if (!createProcess(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
  // Both handles are closed at once; the program keeps running and is not waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
