// The copy of the product that is already installed on the machine, if any:
// found through its uninstall key, with the version it says and the record of
// its uninstaller, which lists what that version installed.
#pragma once

#include <windows.h>

#include "startup/install_table.h"
#include "startup/installed_record.h"
#include "startup/version_order.h"

struct InstalledCopy {
  bool found;                      // a key whose folder and uninstaller exist
  char folder[InstallPathSize];    // its installation folder
  char uninstaller[InstallPathSize];  // its uninstaller's path
  char version[sizeof SetupRecord().ProductVersion + 1];
  // The registry view the key lives in: 0 = the program's own, else the
  // KEY_WOW64_ flag of the other one.
  REGSAM view;
  InstalledRecordStatus recordStatus;
  SetupRecord record;  // its setup record, when recordStatus is Read
};

// True when the product has an uninstall key under root (HKEY_LOCAL_MACHINE:
// in either registry view) whose folder exists.
bool InstalledUnder(HKEY root);
// True when the product's uninstall key under root names folder as its
// installation folder.
bool KeyNamesFolder(HKEY root, const char* folder);
// Looks for the product's uninstall key under the run's root (UninstallRoot),
// in this program's registry view and, for the machine's keys where the system
// has two, in the other; finishes a journal that a killed run
// left in the copy's folder; reads the copy's record. Logs what it found. Call
// it once at start, before the program's own archive is opened.
void FindInstalledCopy();
// What FindInstalledCopy found.
const InstalledCopy& InstalledProduct();
// What running this setup amounts to: Fresh when no copy was found.
UpdateKind CurrentUpdateKind();
// Logs what the run amounts to: an update, a reinstall or a downgrade.
void LogUpdateKind();
// True when the installed copy's list is known, so that what this version no
// longer installs can be removed.
bool InstalledListKnown();
// Deletes the installed copy's uninstall key when it lives in the other
// registry view: this run writes its key in its own view.
void DeleteOtherViewKey();
