// The product's uninstall key, under HKEY_LOCAL_MACHINE or for a per-user run
// HKEY_CURRENT_USER (UninstallRoot): what the system's programs list and
// deployment tools read, and what finds an installed copy.
#pragma once

#include <windows.h>

#include "startup/install_table.h"

// The uninstall key's path is built in a buffer of this size.
inline constexpr int UninstallKeyPathSize = 128;

// The product's uninstall key below its root, into a buffer of
// UninstallKeyPathSize bytes; false when it does not fit.
bool UninstallKeyPath(char* keyPath);
// Registers the product that table installs under the run's uninstall key.
void WriteUninstallKey(const InstallTable& table);
// Kilobytes of the files of table that exist, rounded up (EstimatedSize).
DWORD EstimatedKilobytes(const InstallTable& table);
// Sets a REG_SZ value of a key under the run's root, creating the key; true if set.
bool SetMachineString(const char* keyPath, const char* valueName, const char* text);
