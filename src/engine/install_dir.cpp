/*
 * Keeps the installation directory in one static buffer: InstallDir reads it, SetInstallDir
 * replaces it whole.
 */
#include "engine/install_dir.h"

#include <cstring>

#include "startup/install_table.h"

namespace {

struct InstallDirState {
  char installDir[InstallPathSize];  // where the table's files go
} state;

}  // namespace

const char* InstallDir() { return state.installDir; }

bool SetInstallDir(const char* dir) {
  size_t length = strlen(dir);
  // A length equal to the buffer's size is refused too, since the NUL needs its own byte.
  if (length >= sizeof state.installDir) return false;
  memcpy(state.installDir, dir, length + 1);
  return true;
}
