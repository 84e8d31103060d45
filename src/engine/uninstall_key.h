// The product's uninstall key under HKEY_LOCAL_MACHINE: what the system's
// programs list and deployment tools read, and what finds an installed copy.
#pragma once

#include <windows.h>

// The uninstall key's path is built in a buffer of this size.
inline constexpr int UninstallKeyPathSize = 128;

// The product's uninstall key under HKEY_LOCAL_MACHINE, into a buffer of
// UninstallKeyPathSize bytes; false when it does not fit.
bool UninstallKeyPath(char* keyPath);
// Registers the product under the machine's uninstall key.
void WriteUninstallKey();
// Kilobytes of the installed files that exist, rounded up (EstimatedSize).
DWORD InstalledKilobytes();
// Sets a REG_SZ value of a key under HKEY_LOCAL_MACHINE, creating the key; true if set.
bool SetMachineString(const char* keyPath, const char* valueName, const char* text);
