// The installation directory of this run: where this run's files go (the
// installer) or where the product it removes is (the uninstaller).
#pragma once

// The installation directory: at most 255 characters, no trailing backslash;
// empty until set. Set by the installer (its default, /DIR or the folder
// browser) and by the uninstaller (its own folder).
const char* InstallDir();
// Sets the installation directory; false, leaving it as it was, when dir does
// not fit.
bool SetInstallDir(const char* dir);
