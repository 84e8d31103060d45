#include "engine/product_removal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/files_in_use.h"
#include "engine/install_journal.h"
#include "engine/run_scope.h"
#include "engine/shortcuts.h"
#include "engine/uninstall_key.h"
#include "platform/own_path.h"
#include "startup/setup_log.h"
#include "startup/ui_texts.h"

namespace {

bool EndsWithNoCase(const char* name, const char* suffix) {
  size_t nameLength = strlen(name);
  size_t suffixLength = strlen(suffix);
  return nameLength >= suffixLength && lstrcmpiA(name + nameLength - suffixLength, suffix) == 0;
}

bool IsThisProgram(const char* path) {
  char own[PathCapacity];
  return OwnProgramPath(own) && lstrcmpiA(own, path) == 0;
}

// Deletes one file and logs what became of it; a file that was not there is
// no news. One that a program holds open, or a program still running, goes at
// the next restart where the system can do that; but never the running
// uninstaller itself, which its batch removes once it has ended (a delete
// left pending would take the file of a reinstall made before the restart).
void DeleteLogged(const char* path) {
  if (DeleteFileA(path)) {
    LogLine(LogRemoved, path);
    return;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) && !IsThisProgram(path) &&
      DeleteAtRestart(path)) {
    LogLine(LogRemovedAtRestart, path);
    return;
  }
  LogFailure(LogNotRemoved, path, error);
}

// Deletes the backups an update made of path ("<path>.~backup", "<path>.~backup2",
// ...) that are still there: one whose program was running when the update
// ended waits for a restart, and no journal names it any more.
void DeleteUpdateBackups(const char* path) {
  char pattern[InstallPathSize + 2];
  if (snprintf(pattern, sizeof pattern, "%s%s*", path, BackupSuffix) >= static_cast<int>(sizeof pattern)) return;
  const char* slash = strrchr(path, '\\');
  if (slash == nullptr) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // The name a backup of this file gets: its own name, the suffix, a number or nothing.
  const char* name = slash + 1;
  size_t stem = strlen(name) + sizeof BackupSuffix - 1;
  do {
    bool ours = strlen(found.cFileName) >= stem && CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE,
                                                                 found.cFileName, static_cast<int>(stem),
                                                                 pattern + (name - path), static_cast<int>(stem)) ==
                                                       CSTR_EQUAL;
    for (const char* p = found.cFileName + (ours ? stem : 0); ours && *p != '\0'; ++p) ours = *p >= '0' && *p <= '9';
    if (!ours) continue;
    char backup[InstallPathSize];
    int length = snprintf(backup, sizeof backup, "%.*s\\%s", static_cast<int>(slash - path), path, found.cFileName);
    if (length > 0 && length < static_cast<int>(sizeof backup) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      MakeBackupDeletable(backup);
      DeleteLogged(backup);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Whether the folder of path holds any update backup at all. A search per file
// reads the whole folder each time, which a tree of thousands of files cannot
// afford: the folder is searched once and the answer kept for the files that
// follow in it (a table lists a folder's files together).
// The folder last searched, for one removal pass; ForgetSearchedFolder starts a pass.
struct SearchedFolder {
  char path[InstallPathSize];
  bool holds;
} searched;

void ForgetSearchedFolder() { searched.path[0] = '\0'; }

bool FolderMayHoldBackups(const char* path) {
  char* folder = searched.path;
  bool& holds = searched.holds;
  const char* slash = strrchr(path, '\\');
  if (slash == nullptr) return false;
  size_t length = static_cast<size_t>(slash - path);
  if (folder[0] != '\0' && strlen(folder) == length && strncmp(folder, path, length) == 0) return holds;
  char pattern[InstallPathSize + 16];
  if (snprintf(pattern, sizeof pattern, "%.*s\\*%s*", static_cast<int>(length), path, BackupSuffix) >=
      static_cast<int>(sizeof pattern))
    return true;  // the per-file search decides
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  holds = search != INVALID_HANDLE_VALUE;
  if (holds) FindClose(search);
  memcpy(folder, path, length);
  folder[length] = '\0';
  return holds;
}

// Deletes an installed file, and for a help file the two index files the help
// viewer writes beside it.
void DeleteInstalledFile(const PlannedFile& file) {
  if (file.status != PlannedFileStatus::Ready) return;  // never installed under a cut path
  if (file.kept) return;  // its folder stays with all it holds
  // Read-only as the table made it: the attribute would refuse the delete.
  if ((file.attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesA(file.path, FILE_ATTRIBUTE_NORMAL);
  DeleteLogged(file.path);  // in use, read-only or missing: passed over
  if (FolderMayHoldBackups(file.path)) DeleteUpdateBackups(file.path);
  if (!EndsWithNoCase(file.path, ".hlp")) return;
  char path[InstallPathSize];
  memcpy(path, file.path, sizeof path);
  char* extension = path + strlen(path) - 4;
  memcpy(extension, ".gid", 4);
  DeleteLogged(path);
  memcpy(extension, ".fts", 4);
  DeleteLogged(path);
}

// Removes one of the table's folders when it is empty; a read-only one as the
// table made it loses the attribute first, and gets it back when it stays.
void RemoveTableFolder(const PlannedFolder& folder) {
  if (!folder.fits || folder.kept) return;
  bool readOnly = (folder.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesA(folder.path, FILE_ATTRIBUTE_DIRECTORY);
  if (RemoveDirectoryA(folder.path)) {
    LogLine(LogFolderRemoved, folder.path);
    return;
  }
  if (readOnly) SetFileAttributesA(folder.path, folder.attributes | FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void RemoveTableFiles(const InstallTable& table) {
  ForgetSearchedFolder();
  for (int i = 0; i < table.fileCount; ++i) DeleteInstalledFile(table.files[i]);
}

void RemoveTableFolders(const InstallTable& table) {
  if (table.installDir[0] == '\0') return;
  // Every folder comes after its parent: backwards, children go first.
  for (int i = table.folderCount - 1; i >= 0; --i) RemoveTableFolder(table.folders[i]);
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", table.installDir, SamplesFolderName);
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveDirectoryA(samples))
    LogLine(LogFolderRemoved, samples);
  if (RemoveDirectoryA(table.installDir)) LogLine(LogFolderRemoved, table.installDir);
}

void RemoveTableShortcuts(const InstallTable& table) {
  for (int i = 0; i < table.shortcutCount; ++i) RemoveTableShortcut(table, table.shortcuts[i]);
}

void DeleteUninstallKey() {
  char keyPath[UninstallKeyPathSize];
  if (!UninstallKeyPath(keyPath)) return;  // no key of that name was written
  LONG status = RegDeleteKeyA(UninstallRoot(), keyPath);  // missing or denied: passed over
  if (status == ERROR_SUCCESS)
    LogLine(LogKeyRemoved, UninstallRootName(), keyPath);
  else if (status != ERROR_FILE_NOT_FOUND)
    LogFailure(LogKeyNotRemoved, keyPath, static_cast<DWORD>(status));
}

void RemoveDroppedParts(const InstallTable& before, const InstallTable& after) {
  int most = before.fileCount > before.shortcutCount ? before.fileCount : before.shortcutCount;
  if (before.folderCount > most) most = before.folderCount;
  int* dropped = static_cast<int*>(malloc(sizeof(int) * (static_cast<size_t>(most) + 1)));
  if (dropped == nullptr) return;  // nothing is removed rather than the wrong thing
  int count = DroppedFiles(before, after, dropped);
  ForgetSearchedFolder();
  for (int i = 0; i < count; ++i) DeleteInstalledFile(before.files[dropped[i]]);
  count = DroppedShortcuts(before, after, dropped);
  for (int i = 0; i < count; ++i) RemoveTableShortcut(before, before.shortcuts[dropped[i]]);
  // Deepest first; a user's own files keep the folders.
  count = DroppedFolders(before, after, dropped);
  for (int i = 0; i < count; ++i) RemoveTableFolder(before.folders[dropped[i]]);
  free(dropped);
  // The record's folders, each only when empty.
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", before.installDir, SamplesFolderName);
  if (before.installDir[0] == '\0') return;
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveDirectoryA(samples))
    LogLine(LogFolderRemoved, samples);
  if (RemoveDirectoryA(before.installDir)) LogLine(LogFolderRemoved, before.installDir);
}
