#include "uninstaller/removal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/install_worker.h"
#include "engine/shell_integration.h"
#include "platform/own_path.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "uninstaller/self_removal.h"

namespace {

// True when name ends with suffix, ASCII letters compared without case.
bool EndsWithNoCase(const char* name, const char* suffix) {
  size_t nameLength = strlen(name);
  size_t suffixLength = strlen(suffix);
  return nameLength >= suffixLength && lstrcmpiA(name + nameLength - suffixLength, suffix) == 0;
}

// Deletes one file and logs what became of it; a file that was not there is
// no news.
void DeleteLogged(const char* path) {
  if (DeleteFileA(path)) {
    LogLine("Removed %s", path);
    return;
  }
  DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    LogFailure("Could not remove", path, error);
}

// Deletes a help file and the two index files the help viewer writes beside it.
void DeleteInstalledFile(char* path) {
  DeleteLogged(path);  // in use, read-only or missing: passed over
  if (!EndsWithNoCase(path, ".hlp")) return;
  char* extension = path + strlen(path) - 4;
  memcpy(extension, ".gid", 4);
  DeleteLogged(path);
  memcpy(extension, ".fts", 4);
  DeleteLogged(path);
}

void DeleteInstalledFiles() {
  for (int index = 0; index < ProgramRecord().FileCount; ++index) {
    const char* name = InstalledFileName(index);
    if (name == nullptr) break;  // the list holds no more names
    char path[InstallPathSize];
    // A path that does not fit is passed over rather than cut into another.
    if (InstalledFilePath(index, name, path) == 0) continue;
    DeleteInstalledFile(path);
  }
}

// Both folders go only if empty; InstallDir still holds the running program
// here, so the self-removal batch removes it after the program has ended.
void RemoveInstallFolders() {
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", InstallDir(), SamplesFolderName);
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveDirectoryA(samples))
    LogLine("Removed folder %s", samples);
  if (RemoveDirectoryA(InstallDir())) LogLine("Removed folder %s", InstallDir());
}

// The shortcuts, by the rules the install worker made them with.
void RemoveProgramShortcuts() {
  const char* product = ProgramRecord().ProductName;
  for (int index = 0; index < ProgramRecord().FileCount; ++index) {
    const char* name = InstalledFileName(index);
    if (name == nullptr) break;
    if (EndsWithNoCase(name, ".exe")) {
      if (index == 0) {
        RemoveShortcut(product, ProgramRecord().UninstallShortcutFormat, ShortcutPrograms);
      } else {
        RemoveShortcut(product, "%s", ShortcutPrograms);
        // The worker makes the Desktop link for any non-zero value, so any goes here.
        if (ProgramRecord().DesktopShortcut != 0) RemoveShortcut(product, "%s", ShortcutDesktop);
      }
    } else if (EndsWithNoCase(name, ".hlp")) {
      RemoveShortcut(product, "%s Help", ShortcutPrograms);
    }
  }
}

void DeleteUninstallKey() {
  char keyPath[UninstallKeyPathSize];
  if (UninstallKeyPath(keyPath) == 0) return;  // no key of that name was written
  LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath);  // missing or denied: passed over
  if (status == ERROR_SUCCESS)
    LogLine("Removed registry key HKLM\\%s", keyPath);
  else if (status != ERROR_FILE_NOT_FOUND)
    LogFailure("Could not remove registry key", keyPath, static_cast<DWORD>(status));
}

}  // namespace

void SetInstallDirFromModule() {
  char path[PathCapacity];
  char dir[InstallPathSize];
  SetInstallDir("");
  // A cut path's folder could be another folder.
  if (!OwnProgramPath(path)) return;
  // The same rule as the self-removal batch's folder, so that both name the
  // same directory even when a double-byte character ends in a backslash code.
  if (ProgramDirectoryOf(path, CP_ACP, dir, sizeof dir) != 0) SetInstallDir(dir);
}

void RemoveInstalledProduct() {
  SetInstallDirFromModule();
  CloseRunningCopies();
  // Without its own folder the uninstaller removes no files: an empty InstallDir
  // would put every listed name at the root of the drive.
  if (InstallDir()[0] != '\0') {
    DeleteInstalledFiles();
    RemoveInstallFolders();
  }
  RemoveProgramShortcuts();
  DeleteUninstallKey();
  if (ProgramRecord().StartupArgs[0] != '|')
    RemoveShortcut(ProgramRecord().ProductName, "%s", ShortcutStartup);
}
