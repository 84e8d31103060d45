// The installation directory a fresh install proposes: the machine's Program
// Files folder plus the record's product folder.
#pragma once

// Sets InstallDir to the Program Files folder plus the record's ProductFolder.
void SetDefaultInstallDir();
