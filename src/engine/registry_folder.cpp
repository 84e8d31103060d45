/*
 * Reads a registry string value as a folder path, expanded when it is REG_EXPAND_SZ.
 */
#include "engine/registry_folder.h"

#include <cstring>

namespace {

// An expanded value is built in this many bytes.
constexpr int ExpandedSize = 256;

}  // namespace

bool ReadFolderValue(HKEY root, const char* keyPath, const char* valueName, char* buffer,
                     DWORD size) {
  buffer[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  // One byte is held back so the terminator below always fits.
  DWORD length = size - 1;
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                 &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return 0;
  }
  // length is at most size - 1, ending even a value stored without NUL.
  buffer[length] = '\0';
  if (type == REG_EXPAND_SZ) {
    char expanded[ExpandedSize];
    DWORD needed = ExpandEnvironmentStringsA(buffer, expanded, sizeof expanded);
    // needed counts the NUL, so the copy below fits both buffers.
    if (needed == 0 || needed > sizeof expanded || needed > size) {
      buffer[0] = '\0';
      return 0;
    }
    memcpy(buffer, expanded, needed);
  }
  return buffer[0] != '\0';
}
