// Shortcuts in the user's folders, or in the all-users ones when the run says
// so (CommonShortcuts): the Programs group (the product folder and its
// subfolder), the Desktop and Startup, saved and deleted by name and kind.
#pragma once

#include <cstddef>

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
// For a UTF-8 table: whether the system can write the shortcut's link (its
// path, name and arguments have a form the chosen file calls take), checked
// before anything is written; when not, the link's path (its folder, the
// name) is put into link (size bytes) for the message. Always true for a
// table in code page 1252, and for a kind the user has no folder of.
bool TableShortcutWritable(const InstallTable& table, const PlannedShortcut& shortcut, char* link, size_t size);
