/*
 * Path rules for the folder browser: one derives the folder it opens at from the current
 * installation directory, the other turns a chosen folder into a new installation directory. Each
 * copies its input into a bounded buffer before changing it.
 */
#include "installer/install_dir_rules.h"

#include <windows.h>

#include <cstring>

namespace {

// The last backslash of path, or null.
const char* LastBackslash(const char* path) { return strrchr(path, '\\'); }

// Case is ignored, and a path without a backslash never matches.
bool EndsWithFolder(const char* path, const char* folder) {
  const char* slash = LastBackslash(path);
  return slash != nullptr && lstrcmpiA(slash + 1, folder) == 0;
}

// At most size-1 bytes are copied and the result is always terminated, so a longer source is cut.
void CopyBounded(char* to, const char* from, size_t size) {
  size_t length = strnlen(from, size - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

void BrowseStartPath(const char* installDir, const char* productFolder, char* start) {
  CopyBounded(start, installDir, InstallDirSize);
  if (!EndsWithFolder(start, productFolder)) return;
  char* slash = const_cast<char*>(LastBackslash(start));
  // "C:\App" keeps "C:\" because the drive's colon precedes the slash; "D:\Tools\App" becomes
  // "D:\Tools".
  if (slash > start && slash[-1] == ':')
    slash[1] = '\0';  // a drive root keeps its backslash
  else
    slash[0] = '\0';
}

bool ChosenInstallDir(const char* chosen, const char* productFolder, char* installDir) {
  char path[ChosenPathSize];
  CopyBounded(path, chosen, sizeof path);
  // "C:\Tools\App" with folder App becomes "C:\Tools", so the product folder is appended only
  // once.
  if (EndsWithFolder(path, productFolder)) *const_cast<char*>(LastBackslash(path)) = '\0';
  size_t length = strlen(path);
  // One trailing backslash is dropped: "C:\" becomes "C:", and the result is "C:\App".
  if (length > 0 && path[length - 1] == '\\') path[--length] = '\0';
  size_t folderLength = strlen(productFolder);
  // The >= leaves room for the terminator: with folder App, 250+1+3 is 254 and fits in 256 bytes.
  if (length + 1 + folderLength >= InstallDirSize) return false;
  memcpy(installDir, path, length);
  installDir[length] = '\\';
  memcpy(installDir + length + 1, productFolder, folderLength + 1);
  return true;
}
