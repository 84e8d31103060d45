// The path rules of the folder browser: where it starts and what a chosen folder
// makes of the installation directory (whether this run's files then fit is the
// install table's to say). Plain string work, no windows.
#pragma once

#include <cstddef>

// Size of the path buffers (InstallDir, BrowsePath): at most 255 characters.
inline constexpr size_t InstallDirSize = 256;
// Size of the buffer the browser fills with the chosen folder.
inline constexpr size_t ChosenPathSize = 260;

// The folder to show first: installDir without its last component when that is
// productFolder (case ignored), keeping the backslash of a drive root.
void BrowseStartPath(const char* installDir, const char* productFolder, char* start);
// The installation directory for a chosen folder: productFolder appended once
// (a folder already ending in it is taken without it), no trailing backslash.
// False when the result would not fit in InstallDirSize bytes.
bool ChosenInstallDir(const char* chosen, const char* productFolder, char* installDir);
