// The file calls for the runtime's UTF-8 paths (a format-2 table's names),
// chosen once from the platform the program runs on:
// - the NT family: the wide calls, each path turned into UTF-16 and, past 259
//   units, put behind "\\?\";
// - Windows 95, 98 and Me: today's ANSI calls, each path turned into the
//   system's code page and taken only when that form is exact (no default
//   character, no best-fit look-alike; the round trip gives the same UTF-16).
//   Windows 95 implements few wide calls, so this side never calls one.
// A path that has no form the chosen calls take fails its call with
// ERROR_INVALID_NAME (no exact ANSI form, not UTF-8) or
// ERROR_FILENAME_EXCED_RANGE (too long); CheckSystemPath tells the same before
// anything is written, so that a plan is refused whole rather than half done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_path.h"
#include "platform/win32_api.h"

enum class FileCallKind : uint8_t { Wide, Ansi };

// Chooses the calls from GetVersionEx's platform id and, on the NT family,
// looks the wide calls up (a system without one of them gets the ANSI calls).
// Called once at start; the calls below choose it themselves if it was not.
void ChooseFileCalls();
FileCallKind FileCalls();

// An ANSI path (the system's code page: a /DIR, the browser's choice) in
// UTF-8 into out of size bytes. False when it has no such form or does not fit.
bool AnsiPathToUtf8(const char* ansi, char* out, size_t size);

// Whether the chosen calls take path, and if not why.
PathStatus CheckSystemPath(const char* path);

// The calls, as the system's of the same name with the path in UTF-8.
HANDLE Utf8CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
// The transfer engine's opener of destination files for a UTF-8 path.
HANDLE Utf8OpenDestination(const char* path, DWORD disposition);
BOOL Utf8CreateDirectory(const char* path);
BOOL Utf8RemoveDirectory(const char* path);
BOOL Utf8DeleteFile(const char* path);
DWORD Utf8GetFileAttributes(const char* path);
BOOL Utf8SetFileAttributes(const char* path, DWORD attributes);
BOOL Utf8MoveFile(const char* from, const char* to);
// MoveFileEx is looked up (Windows 95 has none): FALSE with
// ERROR_CALL_NOT_IMPLEMENTED where the system lacks it.
BOOL Utf8MoveFileEx(const char* from, const char* to, DWORD flags);

// A name found by a search, in UTF-8 (a name of up to 255 UTF-16 units).
struct Utf8FoundFile {
  char name[3 * 255 + 1];
  DWORD attributes;
};
// FindFirstFile and FindNextFile with the pattern and the names in UTF-8. A
// name the search gives that has no UTF-8 form (an ANSI name that does not
// convert) is passed over. INVALID_HANDLE_VALUE / false when nothing (more)
// is found; the handle ends with FindClose.
HANDLE Utf8FindFirstFile(const char* pattern, Utf8FoundFile* found);
bool Utf8FindNextFile(HANDLE search, Utf8FoundFile* found);

// The same calls for a path in either of the runtime's forms: UTF-8 (utf8)
// through the calls above, else an ANSI path through the system's A calls as
// it always went.
DWORD PathAttributes(bool utf8, const char* path);
BOOL SetPathAttributes(bool utf8, const char* path, DWORD attributes);
BOOL DeletePath(bool utf8, const char* path);
BOOL RemoveFolderPath(bool utf8, const char* path);
BOOL MovePath(bool utf8, const char* from, const char* to);
// Has the system delete path at the next restart (MoveFileEx, looked up);
// false where it cannot (the 9x family, or no right to).
bool DeletePathAtRestart(bool utf8, const char* path);

// text (UTF-8, at most MaxPlainPathUnits units) in the system's code page into
// out of size bytes, taken only when that form is exact (as the 9x calls take
// a path); false when it has none or does not fit.
bool Utf8ToExactAnsi(const char* text, char* out, size_t size);

// Starts the program at path (UTF-8) with no arguments, shown, as WinExec
// would: CreateProcessW on the NT family (looked up), the exact ANSI form
// through WinExec on 9x. False when it could not be started.
bool Utf8StartProgram(const char* path);
