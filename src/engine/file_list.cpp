// The file-list convention: file i of the setup record's list is archive entry
// FileEntryName(i), files 0 to 3 go into the installation directory, the rest into its
// Samples folder. The worker, the rollback and the uninstaller share these paths.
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

const char* InstalledFileName(int index) {
  if (index < 0) return nullptr;
  const char* name = ProgramRecord().FileNames;
  const char* end = name + sizeof ProgramRecord().FileNames;
  for (int i = 0;; ++i) {
    const char* nul = static_cast<const char*>(memchr(name, '\0', static_cast<size_t>(end - name)));
    if (nul == nullptr) return nullptr;  // the name runs out of the list's field
    if (i == index) return name;
    name = nul + 1;
    if (name >= end) return nullptr;
  }
}

bool InstalledFilePath(int index, const char* name, char* path) {
  int length = index >= SamplesFirstIndex
                   ? snprintf(path, InstallPathSize, "%s\\%s\\%s", InstallDir(), SamplesFolderName, name)
                   : snprintf(path, InstallPathSize, "%s\\%s", InstallDir(), name);
  if (length < 0 || length >= InstallPathSize) {
    path[0] = '\0';
    return 0;
  }
  return 1;
}

