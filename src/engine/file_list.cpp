// The installation directory of this run, and the program's own record's file
// list under it (the install table's rules).
#include <cstdio>
#include <cstring>

#include "engine/install_worker.h"
#include "startup/setup_record.h"

namespace {

struct FileListState {
  char installDir[InstallPathSize];  // where the list's files go
} fileList;

}  // namespace

const char* InstallDir() { return fileList.installDir; }

bool SetInstallDir(const char* dir) {
  size_t length = strlen(dir);
  if (length >= sizeof fileList.installDir) return false;
  memcpy(fileList.installDir, dir, length + 1);
  return true;
}

const char* InstalledFileName(int index) { return RecordFileName(ProgramRecord(), index); }

bool InstalledFilePath(int index, const char* name, char* path) {
  return RecordFilePath(InstallDir(), index, name, path);
}
