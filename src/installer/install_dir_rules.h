// The path rules of the folder browser: where it starts, what a chosen folder
// makes of the installation directory, and whether every installed file's path
// then stays within the 255-character limit. Plain string work, no windows.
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
// Length of the longest installed path under dir for a file list of count
// NUL-ended names in namesSize bytes (files from index 4 on go into "Samples").
size_t LongestInstalledPath(const char* dir, const char* names, size_t namesSize, int count);
