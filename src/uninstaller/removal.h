// What the uninstaller removes: the installed files, their folders, the
// shortcuts and the uninstall key of the product named by the setup record.
#pragma once

// Removes the product installed beside the running program: finishes a journal
// that a killed update left, closes running copies, deletes the listed files
// (and a help file's index files), removes the Samples folder and the
// installation directory if empty, the shortcuts the installer made (the
// Startup one included) and the uninstall key. Reports nothing.
void RemoveInstalledProduct();

// Sets InstallDir to the running program's own folder; empty when the program's
// path does not fit InstallDir, so that nothing is removed under a cut path.
void SetInstallDirFromModule();
