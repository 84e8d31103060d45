// Shortcuts in the user's folders, or in the all-users ones when the run says
// so (CommonShortcuts): the Programs group (the product folder and its
// subfolder), the Desktop and Startup, saved and deleted by name and kind.
#pragma once

#include "startup/install_table.h"

// Saves a link to target named by format with the product name, in the folder of
// that kind, showing that icon; true if the link file was saved.
bool CreateShortcut(const char* target, const char* productName, const char* nameFormat,
                    const char* arguments, ShortcutKind kind, LinkIcon icon = TargetIcon);
// Deletes the link CreateShortcut made with the same name and kind, and for the
// Programs group the group folders once they are empty. A link or folder that
// is not there, or cannot go, is passed over.
void RemoveShortcut(const char* productName, const char* nameFormat, ShortcutKind kind);
// Saves the link of one shortcut of a table (its target the table's file);
// true if the link file was saved.
bool CreateTableShortcut(const InstallTable& table, const PlannedShortcut& shortcut);
// Deletes the link of one shortcut of a table, and for the Programs group its
// folders once they are empty, as RemoveShortcut does.
void RemoveTableShortcut(const InstallTable& table, const PlannedShortcut& shortcut);
