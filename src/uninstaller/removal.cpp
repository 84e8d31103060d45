#include "uninstaller/removal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/install_journal.h"
#include "engine/install_dir.h"
#include "engine/installed_copy.h"
#include "engine/product_removal.h"
#include "engine/program_table.h"
#include "engine/run_scope.h"
#include "engine/running_copies.h"
#include "platform/own_path.h"
#include "startup/install_table.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"
#include "uninstaller/self_removal.h"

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

// The scope the product was installed in: the user's own key when it names
// this folder, else the machine's. The removal then touches only that scope's
// key and shortcuts, and needs no rights the install did not need.
void SetScopeFromOwnKey() {
  bool perUser = InstallDir()[0] != '\0' && KeyNamesFolder(HKEY_CURRENT_USER, InstallDir());
  // A format-2 product for all users has its shortcuts in the all-users folders.
  SetRunScope(perUser ? RunScope::PerUser : RunScope::PerMachine, !perUser && ProgramTableView() != nullptr);
  LogLine(LogUninstallScope, UninstallRootName(), perUser ? LogScopePerUser : LogScopePerMachine);
}

void RemoveInstalledProduct() {
  SetInstallDirFromModule();
  // An update that was killed left its journal: the installed copy is made
  // whole first, so that what is removed is what the record lists.
  RecoverJournal(InstallDir());
  CloseRunningCopies();
  static InstallTable table;
  // The uninstaller carries the table of a product of folders; one it cannot
  // read (logged) removes nothing: the product's files, links and key stay
  // rather than a guess at what they are.
  if (LoadProgramTable(true) == ProgramTableState::Refused) return;
  SetScopeFromOwnKey();
  // A file table's names in UTF-8, for the UTF-8 file calls, as the setup installed them.
  TableStatus status = BuildRunTable(ProgramRecord(), ProgramTableView(), InstallDir(), true, &table);
  if (status != TableStatus::Ok) {
    LogLine(LogTableRefused, TableStatusText(status));
    return;
  }
  // Without its own folder the uninstaller removes no files: an empty InstallDir
  // would put every listed name at the root of the drive.
  if (InstallDir()[0] != '\0') {
    RemoveTableFiles(table);
    // InstallDir still holds the running program here, so the self-removal
    // batch removes it after the program has ended.
    RemoveTableFolders(table);
  }
  RemoveTableShortcuts(table);
  DeleteUninstallKey();
}
