// Removing what a version of the product installed, by its install table: the
// uninstaller removes the whole table, an update what the installed version
// has and the new one does not. A file, link or folder that is not there or
// cannot go is logged and passed over; nothing outside the table is touched.
#pragma once

#include "startup/install_table.h"

// Deletes the table's installed files (a help file's index files with it).
void RemoveTableFiles(const InstallTable& table);
// Removes the table's Samples folder and installation folder, each only when empty.
void RemoveTableFolders(const InstallTable& table);
// Deletes the table's shortcuts (and the group folders once empty).
void RemoveTableShortcuts(const InstallTable& table);
// Deletes the product's uninstall key in this program's registry view.
void DeleteUninstallKey();
// After an update or a move: deletes the files and shortcuts of before that
// after does not install, then before's Samples and installation folders when
// they are empty.
void RemoveDroppedParts(const InstallTable& before, const InstallTable& after);
