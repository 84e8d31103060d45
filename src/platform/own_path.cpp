#include "platform/own_path.h"

#include "platform/win32_api.h"

bool OwnProgramPath(char* path) {
  DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(PathCapacity));
  // A path that filled the buffer may be cut, and the oldest systems then leave
  // it without its NUL.
  if (length == 0 || length >= PathCapacity) {
    path[0] = '\0';
    return false;
  }
  path[length] = '\0';
  return true;
}
