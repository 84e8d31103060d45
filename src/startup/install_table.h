// What one version of the product installs, worked out once from its setup
// record and an installation folder: every file of the record's list with its
// installed path and archive entry, and every shortcut the record makes. The
// worker, the rollback, the removal, an update's difference and the packager's
// listing all read this table; none of them works it out again.
#pragma once

#include <cstdint>

#include "archive/setup_format.h"
#include "platform/own_path.h"
#include "startup/setup_record.h"

// Paths are built in buffers of this size (at most 255 characters).
inline constexpr int InstallPathSize = 256;
static_assert(InstallPathSize == PathCapacity);
// Shortcut names are formatted into a buffer of this size.
inline constexpr int ShortcutNameSize = 64;

// Where a shortcut goes.
enum ShortcutKind : int {
  ShortcutPrograms = 0,  // the product's group in the Programs menu
  ShortcutStartup = 1,
  ShortcutDesktop = 2,
};

// Which icon of the target a shortcut shows.
enum LinkIcon : int {
  TargetIcon = 0,     // the target's first icon (the system's choice)
  UninstallIcon = 1,  // icon index 1 of the target: the uninstaller's own icon
};

// The folder a file of the list goes into.
enum class InstallFolder : uint8_t {
  Product,  // the installation directory (files 0 to 3)
  Samples,  // its Samples folder (files from SamplesFirstIndex on)
};

enum class PlannedFileStatus : uint8_t {
  Ready,        // path holds the installed path
  NameMissing,  // the record's list ends before this file: nothing can be installed
  PathTooLong,  // the installed path does not fit InstallPathSize: never cut into another
};

struct PlannedFile {
  int index;                   // place in the record's list; 0 is the uninstaller
  InstallFolder folder;
  PlannedFileStatus status;
  const char* name;            // in the record's list (null when NameMissing)
  EntryNameText entry;         // "File<i>"; file 0 is built, not extracted
  char path[InstallPathSize];  // Ready: the installed path; else empty
};

struct PlannedShortcut {
  ShortcutKind kind;
  char name[ShortcutNameSize];  // the link's name, without ".lnk"
  int target;                   // index of the file it points to
  char arguments[sizeof SetupRecord().StartupArgs + 1];  // empty = none
  LinkIcon icon;
};

// A record has at most this many names: each takes two bytes of the list at least.
inline constexpr int MaxPlannedFiles = static_cast<int>(sizeof SetupRecord().FileNames / 2);
// Two per program file (the Programs group and the desktop), one Startup link.
inline constexpr int MaxPlannedShortcuts = 2 * MaxPlannedFiles + 1;

struct InstallTable {
  char installDir[InstallPathSize];
  // installDir + "\Samples", where the files from SamplesFirstIndex on go; empty
  // when it does not fit (then none of those files fits either).
  char samplesDir[InstallPathSize];
  // The record's texts the shortcuts need, as strings.
  char productName[sizeof SetupRecord().ProductName + 1];
  char productFolder[sizeof SetupRecord().ProductFolder + 1];
  char groupSubfolder[sizeof SetupRecord().GroupSubfolder + 1];
  // The list's files in order. It ends after the first NameMissing file: the
  // record names nothing after it.
  int fileCount;
  PlannedFile files[MaxPlannedFiles + 1];
  // In the order they are made: each program file's, then the Startup link.
  int shortcutCount;
  PlannedShortcut shortcuts[MaxPlannedShortcuts];
};

// Fills table for record installed into installDir (no trailing backslash). The
// table's names point into record, which must outlive it. An installDir that
// does not fit makes every file PathTooLong.
void BuildInstallTable(const SetupRecord& record, const char* installDir, InstallTable* table);

// The name of file index of the record's list, or null when the list holds no
// such name inside its field.
const char* RecordFileName(const SetupRecord& record, int index);
// The installed path of file index with that name into path (InstallPathSize
// bytes): installDir + "\" + name, or installDir + "\Samples\" + name from
// SamplesFirstIndex on. False when it does not fit (path is then empty).
bool RecordFilePath(const char* installDir, int index, const char* name, char* path);

// The path of a file of table for a message: its folder, a backslash and its
// name, also for a file whose path does not fit; into text of size bytes, its
// end replaced by "..." when it is longer. Empty for a NameMissing file.
void ShownFilePath(const InstallTable& table, const PlannedFile& file, char* text, int size);

// format with its first "%s" replaced by productName ("%%" gives "%"; nothing
// else is interpreted), into a buffer of size bytes. False when it does not fit.
bool FormatProductName(char* buffer, int size, const char* format, const char* productName);

// True when two paths name the same file: equal but for the case of ASCII letters.
bool SamePath(const char* first, const char* second);
// The files of before that after does not install (by installed path), as
// indices into before.files, in the list's order; their count.
int DroppedFiles(const InstallTable& before, const InstallTable& after, int* indices);
// The shortcuts of before that after does not make (same kind, name and group),
// as indices into before.shortcuts; their count.
int DroppedShortcuts(const InstallTable& before, const InstallTable& after, int* indices);
