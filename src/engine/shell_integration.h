// What the installer and the uninstaller do to the shell and the registry: the
// default installation directory, closing running copies of the product,
// shortcuts in the user's folders, and the product's uninstall key.
#pragma once

#include <windows.h>

#include "startup/install_table.h"

// The uninstall key's path is built in a buffer of this size.
inline constexpr int UninstallKeyPathSize = 128;

// Sets InstallDir to the Program Files folder plus the record's ProductFolder.
void SetDefaultInstallDir();
// Posts WM_QUIT to running copies of the product (windows of ProductWindowClass):
// at most 8 windows, a window that stays gets four posts 200 ms apart.
void CloseRunningCopies();
// Saves a link to target named by format with the product name, in the folder of
// that kind, showing that icon; true if the link file was saved.
bool CreateShortcut(const char* target, const char* productName, const char* nameFormat,
                    const char* arguments, ShortcutKind kind, LinkIcon icon = TargetIcon);
// Saves a shell link at linkPath; the HRESULT of the last step.
HRESULT WriteShellLink(const char* target, const char* linkPath, const char* description,
                       const char* arguments, LinkIcon icon);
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
// Registers the product under the machine's uninstall key.
void WriteUninstallKey();
// The values that deployment tools and "Apps & features" read: DisplayVersion,
// DisplayIcon, InstallLocation, EstimatedSize, InstallDate, NoModify, NoRepair
// and QuietUninstallString; part of WriteUninstallKey.
void WriteDeploymentValues(const char* keyPath);
// Kilobytes of the installed files that exist, rounded up.
DWORD InstalledKilobytes();
// Sets a REG_SZ value of a key under HKEY_LOCAL_MACHINE, creating the key; true if set.
bool SetMachineString(const char* keyPath, const char* valueName, const char* text);
// Sets a REG_DWORD value of a key under HKEY_LOCAL_MACHINE, creating the key; true if set.
bool SetMachineDword(const char* keyPath, const char* valueName, DWORD value);

// The product's uninstall key under HKEY_LOCAL_MACHINE, into a buffer of
// UninstallKeyPathSize bytes; false when it does not fit.
bool UninstallKeyPath(char* keyPath);
