// The folder product of the tree tests: two versions of a tree of a few
// thousand files in about forty folders, written with fixed seeds (the same
// bytes on every run) and a fixed file time. tree_maker writes them before the
// fixture packages them; the tests compare what a setup installs with them.
//
// Version 2 against version 1: about a tenth of the files changed (the main
// program and the read-only file among them), some dropped, some moved to
// another folder, new files and new folders added, the guides folder moved,
// the old skins folder (and its subfolder) dropped. Both keep the empty folder.
#pragma once

#include <windows.h>

#include <string>

inline constexpr char TreeProductName[] = "Tidewell";
inline constexpr char TreeProductFolder[] = "Tidewell";   // under Program Files; the Programs group
inline constexpr char TreeUninstaller[] = "Uninst.exe";
inline constexpr char TreeMainProgram[] = "bin\\Tidewell.exe";
inline constexpr char TreeReadOnlyFile[] = "docs\\Licence terms.txt";  // the manifest marks it read-only
inline constexpr char TreeEmptyFolder[] = "data\\cache";
inline constexpr char TreeChangedFile[] = "data\\Tide tables.txt";   // version 2 changes it
inline constexpr char TreeDroppedFolder[] = "resources\\old skins";   // version 2 drops it
inline constexpr char TreeDroppedSubfolder[] = "resources\\old skins\\blue";

// The last-write time of every file of both versions: 2004-05-06 07:08:09 UTC.
FILETIME TreeFileTime();

// Writes version 1 or 2 of the tree into root (a Windows path; replaced if it
// exists), with regularFiles ordinary files beside the named ones. False when
// a folder or file cannot be written.
bool WriteTree(const std::string& root, int version, int regularFiles);
