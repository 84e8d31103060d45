// Whom this run installs (or removes) for, once it is decided: the root of the
// uninstall key, the folders of the default directory and of the shortcuts.
// Also the facts the decision is made from that only the system knows.
#pragma once

#include <windows.h>

#include <cstddef>

#include "startup/install_scope.h"

enum class RunScope : unsigned char { PerMachine, PerUser };

// Sets the run's scope. commonShortcuts: the shortcuts go into the all-users
// folders (a format-2 setup per machine; a format-1 setup keeps the user's).
void SetRunScope(RunScope scope, bool commonShortcuts);
RunScope CurrentRunScope();
// The root of the product's uninstall key: HKEY_CURRENT_USER per user, else
// HKEY_LOCAL_MACHINE (also before any SetRunScope).
HKEY UninstallRoot();
// Its short name for the log ("HKCU", "HKLM").
const char* UninstallRootName();
// True when the shortcuts go into the all-users folders.
bool CommonShortcuts();

// The setup's scope setting from its record's table marker (Machine for a
// format-1 setup); defaultPerUser receives the marker's default for Either.
ScopeSetting SetupScopeSetting(bool* defaultPerUser);
// True on the NT family (NT 3.51 to today); false on 95, 98 and ME.
bool IsNtFamily();
// True when the process holds administrator rights now: an elevated token, or
// before elevation existed, membership of the Administrators group. Always
// true on 95, 98 and ME, which have no rights to hold.
bool HoldsAdministratorRights();

// Starts command (a quoted program and its arguments) as the user of the
// desktop, with the token of the shell's own process, so that a run that holds
// administrator rights only because it was started for them never passes them
// on. False when the system cannot (before Vista, no shell) or refused.
bool StartAsDesktopUser(const char* command);
// A folder of the shell by its CSIDL number, where the system can say it
// (Windows 2000 and later, or with a shell that has SHGetFolderPathA); false
// otherwise, or when it does not fit in size bytes.
bool SystemFolderPath(int folder, char* dir, size_t size);
// The user's own Programs folder, into dir (size bytes): the system's folder
// for per-user programs where it has one, else the local application data
// folder + "\Programs", made when missing. False when neither is known or the
// path does not fit.
bool UserProgramsFolder(char* dir, size_t size);
