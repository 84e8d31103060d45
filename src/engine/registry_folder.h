// A folder's path as the registry names it: the Program Files folder and the
// user's shell folders are read the same way.
#pragma once

#include <windows.h>

// Reads a string value into buffer (size bytes, NUL-ended even when the value
// is not) and expands it when it is REG_EXPAND_SZ. False when the value is
// missing, not a string, empty, or longer than the buffers.
bool ReadFolderValue(HKEY root, const char* keyPath, const char* valueName, char* buffer,
                     DWORD size);
