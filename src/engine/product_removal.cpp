#include "engine/product_removal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file_calls.h"
#include "engine/install_journal.h"
#include "engine/run_scope.h"
#include "engine/shortcuts.h"
#include "engine/uninstall_key.h"
#include "platform/own_path.h"
#include "platform/unicode_text.h"
#include "startup/setup_log.h"
#include "startup/ui_texts.h"

namespace {

bool EndsWithNoCase(const char* name, const char* suffix) {
  size_t nameLength = strlen(name);
  size_t suffixLength = strlen(suffix);
  return nameLength >= suffixLength && lstrcmpiA(name + nameLength - suffixLength, suffix) == 0;
}

// path in the form utf8 says.
bool IsThisProgram(bool utf8, const char* path) {
  char own[PathCapacity];
  if (!OwnProgramPath(own)) return false;
  if (!utf8) return lstrcmpiA(own, path) == 0;
  char ownUtf8[3 * PathCapacity];
  return AnsiPathToUtf8(own, ownUtf8, sizeof ownUtf8) && CompareNamesIgnoringCase(ownUtf8, path) == 0;
}

// Deletes one file and logs what became of it; a file that was not there is
// no news. One that a program holds open, or a program still running, goes at
// the next restart where the system can do that; but never the running
// uninstaller itself, which its batch removes once it has ended (a delete
// left pending would take the file of a reinstall made before the restart).
// path is UTF-8 when utf8, else ANSI.
void DeleteLogged(bool utf8, const char* path) {
  if (DeletePath(utf8, path)) {
    LogLine(LogRemoved, path);
    return;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) && !IsThisProgram(utf8, path) &&
      DeletePathAtRestart(utf8, path)) {
    LogLine(LogRemovedAtRestart, path);
    return;
  }
  LogFailure(LogNotRemoved, path, error);
}

// Whether a name found beside the file called name is one of its backups:
// the name, the suffix, then a number or nothing (the name's letters in any
// case). stemLength: bytes of name and suffix.
bool IsBackupName(bool utf8, const char* found, const char* stem, size_t stemLength) {
  if (strlen(found) < stemLength) return false;
  for (const char* p = found + stemLength; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  if (!utf8)
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, found, static_cast<int>(stemLength), stem,
                          static_cast<int>(stemLength)) == CSTR_EQUAL;
  char head[sizeof Utf8FoundFile().name];
  if (stemLength >= sizeof head) return false;
  memcpy(head, found, stemLength);
  head[stemLength] = '\0';
  return CompareNamesIgnoringCase(head, stem) == 0;
}

// Deletes a backup found beside path: folder bytes of path, a backslash, name.
void DeleteFoundBackup(bool utf8, const char* path, size_t folder, const char* name, DWORD attributes) {
  char backup[InstallPathSize];
  int length = snprintf(backup, sizeof backup, "%.*s\\%s", static_cast<int>(folder), path, name);
  if (length <= 0 || length >= static_cast<int>(sizeof backup) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  MakeBackupDeletable(utf8, backup);
  DeleteLogged(utf8, backup);
}

// Deletes the backups an update made of path ("<path>.~backup", "<path>.~backup2",
// ...) that are still there: one whose program was running when the update
// ended waits for a restart, and no journal names it any more. path is UTF-8
// when utf8 (the search then through the UTF-8 calls), else ANSI.
void DeleteUpdateBackups(bool utf8, const char* path) {
  char pattern[InstallPathSize + 2];
  if (snprintf(pattern, sizeof pattern, "%s%s*", path, BackupSuffix) >= static_cast<int>(sizeof pattern)) return;
  const char* slash = strrchr(path, '\\');
  if (slash == nullptr) return;
  // The name a backup of this file gets: its own name, the suffix, a number or nothing.
  const char* stem = pattern + (slash + 1 - path);
  size_t stemLength = strlen(slash + 1) + sizeof BackupSuffix - 1;
  size_t folder = static_cast<size_t>(slash - path);
  if (utf8) {
    Utf8FoundFile found;
    HANDLE search = Utf8FindFirstFile(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      if (IsBackupName(true, found.name, stem, stemLength)) DeleteFoundBackup(true, path, folder, found.name, found.attributes);
    } while (Utf8FindNextFile(search, &found));
    FindClose(search);
    return;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsBackupName(false, found.cFileName, stem, stemLength))
      DeleteFoundBackup(false, path, folder, found.cFileName, found.dwFileAttributes);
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

bool FolderMayHoldBackups(bool utf8, const char* path) {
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
  HANDLE search;
  if (utf8) {
    Utf8FoundFile found;
    search = Utf8FindFirstFile(pattern, &found);
  } else {
    WIN32_FIND_DATAA found;
    search = FindFirstFileA(pattern, &found);
  }
  holds = search != INVALID_HANDLE_VALUE;
  if (holds) FindClose(search);
  memcpy(folder, path, length);
  folder[length] = '\0';
  return holds;
}

// Deletes an installed file of a table in the form utf8 says, and for a help
// file the two index files the help viewer writes beside it.
void DeleteInstalledFile(bool utf8, const PlannedFile& file) {
  if (file.status != PlannedFileStatus::Ready) return;  // never installed under a cut path
  if (file.kept) return;  // its folder stays with all it holds
  // Read-only as the table made it: the attribute would refuse the delete.
  if ((file.attributes & FILE_ATTRIBUTE_READONLY) != 0) SetPathAttributes(utf8, file.path, FILE_ATTRIBUTE_NORMAL);
  DeleteLogged(utf8, file.path);  // in use, read-only or missing: passed over
  if (FolderMayHoldBackups(utf8, file.path)) DeleteUpdateBackups(utf8, file.path);
  if (!EndsWithNoCase(file.path, ".hlp")) return;
  char path[InstallPathSize];
  memcpy(path, file.path, sizeof path);
  char* extension = path + strlen(path) - 4;
  memcpy(extension, ".gid", 4);
  DeleteLogged(utf8, path);
  memcpy(extension, ".fts", 4);
  DeleteLogged(utf8, path);
}

// Removes one of the table's folders when it is empty; a read-only one as the
// table made it loses the attribute first, and gets it back when it stays.
void RemoveTableFolder(bool utf8, const PlannedFolder& folder) {
  if (!folder.fits || folder.kept) return;
  bool readOnly = (folder.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetPathAttributes(utf8, folder.path, FILE_ATTRIBUTE_DIRECTORY);
  if (RemoveFolderPath(utf8, folder.path)) {
    LogLine(LogFolderRemoved, folder.path);
    return;
  }
  if (readOnly) SetPathAttributes(utf8, folder.path, folder.attributes | FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void RemoveTableFiles(const InstallTable& table) {
  ForgetSearchedFolder();
  for (int i = 0; i < table.fileCount; ++i) DeleteInstalledFile(table.utf8, table.files[i]);
}

void RemoveTableFolders(const InstallTable& table) {
  if (table.installDir[0] == '\0') return;
  // Every folder comes after its parent: backwards, children go first.
  for (int i = table.folderCount - 1; i >= 0; --i) RemoveTableFolder(table.utf8, table.folders[i]);
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", table.installDir, SamplesFolderName);
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveFolderPath(table.utf8, samples))
    LogLine(LogFolderRemoved, samples);
  if (RemoveFolderPath(table.utf8, table.installDir)) LogLine(LogFolderRemoved, table.installDir);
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
  for (int i = 0; i < count; ++i) DeleteInstalledFile(before.utf8, before.files[dropped[i]]);
  count = DroppedShortcuts(before, after, dropped);
  for (int i = 0; i < count; ++i) RemoveTableShortcut(before, before.shortcuts[dropped[i]]);
  // Deepest first; a user's own files keep the folders.
  count = DroppedFolders(before, after, dropped);
  for (int i = 0; i < count; ++i) RemoveTableFolder(before.utf8, before.folders[dropped[i]]);
  free(dropped);
  // The record's folders, each only when empty.
  char samples[InstallPathSize];
  int length = snprintf(samples, sizeof samples, "%s\\%s", before.installDir, SamplesFolderName);
  if (before.installDir[0] == '\0') return;
  if (length > 0 && length < static_cast<int>(sizeof samples) && RemoveFolderPath(before.utf8, samples))
    LogLine(LogFolderRemoved, samples);
  if (RemoveFolderPath(before.utf8, before.installDir)) LogLine(LogFolderRemoved, before.installDir);
}
