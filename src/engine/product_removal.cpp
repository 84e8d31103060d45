#include "engine/product_removal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/shell_integration.h"
#include "startup/setup_log.h"

namespace {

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

// Deletes an installed file, and for a help file the two index files the help
// viewer writes beside it.
void DeleteInstalledFile(const PlannedFile& file) {
  if (file.status != PlannedFileStatus::Ready) return;  // never installed under a cut path
  DeleteLogged(file.path);  // in use, read-only or missing: passed over
  if (!EndsWithNoCase(file.path, ".hlp")) return;
  char path[InstallPathSize];
  memcpy(path, file.path, sizeof path);
  char* extension = path + strlen(path) - 4;
  memcpy(extension, ".gid", 4);
  DeleteLogged(path);
  memcpy(extension, ".fts", 4);
  DeleteLogged(path);
}

}  // namespace

void RemoveTableFiles(const InstallTable& table) {
  for (int i = 0; i < table.fileCount; ++i) DeleteInstalledFile(table.files[i]);
}

void RemoveTableFolders(const InstallTable& table) {
  if (table.installDir[0] == '\0') return;
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", table.installDir, SamplesFolderName);
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveDirectoryA(samples))
    LogLine("Removed folder %s", samples);
  if (RemoveDirectoryA(table.installDir)) LogLine("Removed folder %s", table.installDir);
}

void RemoveTableShortcuts(const InstallTable& table) {
  for (int i = 0; i < table.shortcutCount; ++i) RemoveTableShortcut(table, table.shortcuts[i]);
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

void RemoveDroppedParts(const InstallTable& before, const InstallTable& after) {
  static int dropped[MaxPlannedShortcuts];
  int count = DroppedFiles(before, after, dropped);
  for (int i = 0; i < count; ++i) DeleteInstalledFile(before.files[dropped[i]]);
  count = DroppedShortcuts(before, after, dropped);
  for (int i = 0; i < count; ++i) RemoveTableShortcut(before, before.shortcuts[dropped[i]]);
  // A user's own files keep the folders.
  RemoveTableFolders(before);
}
