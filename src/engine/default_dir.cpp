#include "engine/default_dir.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/install_dir.h"
#include "engine/registry_folder.h"
#include "engine/run_scope.h"
#include "startup/install_table.h"
#include "startup/setup_record.h"

namespace {

const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char FallbackProgramFiles[] = "C:\\Program Files";

}  // namespace

void SetDefaultInstallDir() {
  const SetupRecord& record = ProgramRecord();
  char dir[InstallPathSize];
  // Per user: the user's own Programs folder, which needs no rights. Without
  // one the machine's folder is proposed, and a write there is refused as any is.
  bool userFolder = CurrentRunScope() == RunScope::PerUser && UserProgramsFolder(dir, sizeof dir);
  if (!userFolder && !ReadFolderValue(HKEY_LOCAL_MACHINE, CurrentVersionKey, "ProgramFilesDir", dir, sizeof dir)) {
    snprintf(dir, sizeof dir, "%s", FallbackProgramFiles);
    CreateDirectoryA(dir, nullptr);  // one level; failure ignored
  }
  if (record.ProductFolder[0] != '\0') {
    size_t length = strlen(dir);
    int added = snprintf(dir + length, sizeof dir - length, "\\%s", record.ProductFolder);
    if (added < 0 || length + static_cast<size_t>(added) >= sizeof dir) {
      // Cut short it would name another folder; the fallback always has room.
      snprintf(dir, sizeof dir, "%s", FallbackProgramFiles);
      CreateDirectoryA(dir, nullptr);
      snprintf(dir + strlen(dir), sizeof dir - strlen(dir), "\\%s", record.ProductFolder);
    }
  }
  SetInstallDir(dir);  // it fits: it was built in a buffer of the same size
}
