// What one version of the product installs, worked out once from its setup
// record (and, for a product of folders, its file table) and an installation
// folder: every file with its installed path and where its data lie, the
// folders it makes, and every shortcut. The worker, the rollback, the removal,
// an update's difference and the packager's listing all read this table; none
// of them works it out again.
#pragma once

#include <cstdint>

#include "archive/file_table.h"
#include "archive/setup_format.h"
#include "platform/own_path.h"
#include "startup/setup_record.h"

// Paths are built in buffers of this size (at most 255 characters).
inline constexpr int InstallPathSize = 256;
static_assert(InstallPathSize == PathCapacity);
// A shortcut's name and arguments are held in buffers of this size; a name
// made from the record's formats stays within RecordShortcutNameSize.
inline constexpr int ShortcutNameSize = 256;
inline constexpr int RecordShortcutNameSize = 64;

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
  Tree,     // a folder of the file table (folderRow)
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
  // A file of the file table: its row (its data lie in PAYLOAD), and its
  // folder's index in folders (NoIndex: the installation folder). Both
  // NoIndex for a file of the record's list.
  uint32_t row;
  uint32_t folderIndex;
  int64_t size;         // bytes once installed; -1 when only the file can tell
  uint32_t attributes;  // FILE_ATTRIBUTE_ bits to set once installed; 0: none
  bool kept;            // in a folder the uninstaller leaves: never removed
};

// A folder of the file table below the installation folder, in the table's
// order: every folder after its parent.
struct PlannedFolder {
  uint32_t parent;              // index into folders, or NoIndex: the installation folder
  uint32_t attributes;          // FILE_ATTRIBUTE_ bits to set once installed; 0: none
  bool kept;                    // the uninstaller leaves it (and what is in it)
  bool fits;                    // false: path did not fit and is empty
  const char* name;             // its own name (code page 1252, or UTF-8 in a UTF-8 table)
  uint32_t tail;                // bytes of its path below the installation folder
  char path[InstallPathSize];
};

struct PlannedShortcut {
  ShortcutKind kind;
  char name[ShortcutNameSize];  // the link's name, without ".lnk"
  int target;                   // index of the file it points to
  char arguments[ShortcutNameSize];  // empty = none
  LinkIcon icon;                     // the icon's index in the target
};

// A record has at most this many names: each takes two bytes of the list at least.
inline constexpr int MaxPlannedFiles = static_cast<int>(sizeof SetupRecord().FileNames / 2);
// Two per program file (the Programs group and the desktop), one Startup link.
inline constexpr int MaxPlannedShortcuts = 2 * MaxPlannedFiles + 1;

struct InstallTable {
  InstallTable() = default;
  InstallTable(const InstallTable&) = delete;
  InstallTable& operator=(const InstallTable&) = delete;
  ~InstallTable();
  // The paths and names are UTF-8 (a file table's names as packaged, the
  // folder as its caller gave it), for the UTF-8 file calls; false: code page
  // 1252 (the ANSI calls), as every table was before.
  bool utf8;
  char installDir[InstallPathSize];
  // installDir + "\Samples", where the files from SamplesFirstIndex on go; empty
  // when it does not fit (then none of those files fits either).
  char samplesDir[InstallPathSize];
  // The record's texts the shortcuts need, as strings.
  char productName[sizeof SetupRecord().ProductName + 1];
  char productFolder[sizeof SetupRecord().ProductFolder + 1];
  char groupSubfolder[sizeof SetupRecord().GroupSubfolder + 1];
  // The files in order: the record's list (it ends after the first
  // NameMissing file: the record names nothing after it), then the file
  // table's rows in PAYLOAD order. Points at recordFiles or at heap storage.
  int fileCount;
  PlannedFile* files;
  // In the order they are made: each program file's, then the Startup link;
  // or the file table's shortcut rows. Points at recordShortcuts or the heap.
  int shortcutCount;
  PlannedShortcut* shortcuts;
  // The file table's folders below the installation folder (none without a table).
  int folderCount;
  PlannedFolder* folders;
  // The main program's index in files, or -1: started at the end, its icon in the key.
  int mainProgram;
  // The longest installed path below installDir (a file's or a folder's), in
  // bytes without installDir and its backslash, and the index of its file
  // (or, when a folder's, -1 - its folder index).
  int longestTail;
  int longestAt;

  // The storage behind the pointers.
  PlannedFile recordFiles[MaxPlannedFiles + 1];
  PlannedShortcut recordShortcuts[MaxPlannedShortcuts];
  void* heap = nullptr;
};

// Fills table for record installed into installDir (no trailing backslash). The
// table's names point into record, which must outlive it. An installDir that
// does not fit makes every file PathTooLong.
void BuildInstallTable(const SetupRecord& record, const char* installDir, InstallTable* table);
// The same for a record that carries a file table: fileTable (checked, and
// outliving the table) adds its folders, files and shortcuts; null: the
// record's list alone. Ok, or BadName when a name has no code page 1252 form
// or would take the place of the uninstaller or of the run's journal (the
// table then holds the record's list alone); TooLarge when there is no memory.
TableStatus BuildInstallTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                              InstallTable* table);
// The same with the file table's names kept in UTF-8 (the table's utf8), for a
// caller that writes through the UTF-8 file calls: installDir is then UTF-8
// too. A table whose record list holds a name outside ASCII (the record's
// names are code page 1252) is built in code page 1252 as before; so is one
// without a file table.
TableStatus BuildUtf8InstallTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                                  InstallTable* table);
// The name of the journal an installation run keeps in its folder.
inline constexpr char InstallJournalName[] = "Setup.journal";

// True when every path of table fits below a folder of dirLength bytes.
bool TablePathsFit(const InstallTable& table, int dirLength);
// The longest installed path of table (its folder's path, a backslash and the
// rest) into text of size bytes, cut with "..." when longer; empty when it
// has no file.
void LongestTablePath(const InstallTable& table, char* text, int size);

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
// The files of before that after does not install (by installed path, case
// ignored for the letters of code page 1252, or by the names' fold for two
// UTF-8 tables; none for tables of two forms), as indices into before.files,
// in the list's order; their count. indices holds before.fileCount.
// Sorted, not pairwise: a table holds thousands of files.
int DroppedFiles(const InstallTable& before, const InstallTable& after, int* indices);
// The folders of before that after does not make, children before their
// parents (the order to remove them in, each only when empty); their count.
// indices holds before.folderCount.
int DroppedFolders(const InstallTable& before, const InstallTable& after, int* indices);
// The shortcuts of before that after does not make (same kind, name and group),
// as indices into before.shortcuts; their count.
int DroppedShortcuts(const InstallTable& before, const InstallTable& after, int* indices);
