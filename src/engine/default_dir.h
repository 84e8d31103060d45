// The installation directory a fresh install proposes: the machine's Program
// Files folder (for a per-user run, the user's Programs folder) plus the
// record's product folder.
#pragma once

// Sets InstallDir to that folder plus the record's ProductFolder.
void SetDefaultInstallDir();
