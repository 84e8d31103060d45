#include "platform/own_path.h"

#include "platform/win32_api.h"

#ifdef _WIN32
#include <cstring>

namespace {

typedef DWORD(WINAPI* GetModuleFileNameWFn)(HMODULE, LPWSTR, DWORD);
typedef DWORD(WINAPI* GetShortPathNameWFn)(LPCWSTR, LPWSTR, DWORD);

// The last backslash of a NUL-ended UTF-16 path, or null; its length through *length.
WCHAR* LastBackslash(WCHAR* path, int* length) {
  WCHAR* last = nullptr;
  int at = 0;
  for (; path[at] != L'\0'; ++at)
    if (path[at] == L'\\') last = path + at;
  *length = at;
  return last;
}

// The ANSI form of units of UTF-16 into text (size bytes, NUL-ended), only
// when it is exact: converting it back gives the same units.
bool ExactAnsi(const WCHAR* units, int count, char* text, int size) {
  BOOL defaulted = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, 0, units, count, text, size - 1, nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return false;
  text[bytes] = '\0';
  WCHAR back[PathCapacity];
  int backCount = MultiByteToWideChar(CP_ACP, 0, text, bytes, back, PathCapacity);
  return backCount == count && memcmp(back, units, count * sizeof(WCHAR)) == 0;
}

// On the NT family a program under a folder named outside the ANSI code page
// gets an ANSI path with '?' for what the code page cannot show, and that
// path names no file. The short form of its folder is ASCII and names the
// same folder; the program's own name stays long where it has an exact form,
// so that "uninst" in it still selects the uninstaller. False when the system
// cannot tell (Windows 9x paths are ANSI to begin with).
bool ShortFolderPath(char* path) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  if (kernel == nullptr) return false;
  GetModuleFileNameWFn moduleName =
      reinterpret_cast<GetModuleFileNameWFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetModuleFileNameW")));
  GetShortPathNameWFn shortName =
      reinterpret_cast<GetShortPathNameWFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetShortPathNameW")));
  if (moduleName == nullptr || shortName == nullptr) return false;
  WCHAR wide[1024];
  DWORD length = moduleName(nullptr, wide, 1024);
  if (length == 0 || length >= 1024) return false;
  wide[length] = L'\0';
  char exact[PathCapacity];
  if (ExactAnsi(wide, static_cast<int>(length), exact, PathCapacity)) return false;  // the ANSI path was right
  int wideLength = 0;
  WCHAR* slash = LastBackslash(wide, &wideLength);
  if (slash == nullptr) return false;
  WCHAR shortPath[1024];
  DWORD shortLength = shortName(wide, shortPath, 1024);
  if (shortLength == 0 || shortLength >= 1024) return false;
  int shortPathLength = 0;
  WCHAR* shortSlash = LastBackslash(shortPath, &shortPathLength);
  if (shortSlash == nullptr) return false;
  // The short folder and the long name when that converts; else the short path whole.
  char name[PathCapacity];
  int folderUnits = static_cast<int>(shortSlash - shortPath) + 1;
  char folder[PathCapacity];
  if (!ExactAnsi(shortPath, folderUnits, folder, PathCapacity)) return false;
  const WCHAR* tail = slash + 1;
  if (!ExactAnsi(tail, wideLength - static_cast<int>(tail - wide), name, PathCapacity) &&
      !ExactAnsi(shortSlash + 1, shortPathLength - folderUnits, name, PathCapacity))
    return false;
  if (strlen(folder) + strlen(name) >= PathCapacity) return false;
  strcpy(path, folder);
  strcat(path, name);
  return true;
}

}  // namespace
#endif

bool OwnProgramPath(char* path) {
  DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(PathCapacity));
  // A path that filled the buffer may be cut, and the oldest systems then leave
  // it without its NUL.
  if (length == 0 || length >= PathCapacity) {
    path[0] = '\0';
    return false;
  }
  path[length] = '\0';
#ifdef _WIN32
  ShortFolderPath(path);  // leaves the path as it is unless it named no file
#endif
  return true;
}
