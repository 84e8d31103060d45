// The journal of an installation run: every step that changes the installation
// folder (a folder made, a file written, an existing file moved aside) is
// written to a file in that folder before the step is taken. A cancelled or
// failed run is undone from it; a run that was killed leaves it behind, and the
// next run of the setup or of the installed uninstaller undoes it first.
//
// The file describes itself, so that a later version of this program can finish
// what an earlier one left: plain text, one step per line ended by CR LF, fields
// separated by a tab (no path holds one), full paths only. Format 1 holds
// ANSI paths (the system's code page), format 2 UTF-8 paths (a run installing
// a table of UTF-8 names); the journal file itself is named in its folder's
// ANSI form either way.
//   "Setup journal" TAB format        first line; format 1 or 2
//   "Folder" TAB path                 a folder this run made
//   "File" TAB path                   a file this run writes (nothing was there)
//   "Backup" TAB path TAB backup      an existing file moved aside to backup
//   "Committed"                       the new copy is complete: from here on the
//                                     run goes forward (the backups are deleted)
// A line without its CR LF was being written when the run ended: its step was
// never taken, and it is ignored. Every line is written before its step; a
// Backup line and the commit are also flushed to the disk first, as only they
// stand for something a lost line would hide (a file moved away).
#pragma once

#include <cstdint>

#include "startup/install_table.h"

// Its name is the install table's, which keeps a product's file out of its place.
inline constexpr const char* JournalFileName = InstallJournalName;
inline constexpr int JournalFormat = 1;
inline constexpr int Utf8JournalFormat = 2;
// Backups are named "<file>.~backup", or "<file>.~backup<n>" from n = 2 when taken.
inline constexpr char BackupSuffix[] = ".~backup";

// Starts the journal of a run installing into installDir (its ANSI path),
// which exists: creates the file and writes its first line. utf8: the steps'
// paths are UTF-8 (format 2), else ANSI (format 1). False when it cannot be
// written.
bool OpenJournal(const char* installDir, bool utf8 = false);
// True while this run's journal is open.
bool JournalIsOpen();
// Records a step before it is taken; false when the journal could not take it.
bool JournalFolder(const char* path);
bool JournalFile(const char* path);
bool JournalBackup(const char* path, const char* backup);
// Records that the new copy is complete.
bool JournalCommitted();

// A free backup name for path (in the open journal's form) into backup
// (InstallPathSize bytes); false when none fits.
bool ChooseBackupName(const char* path, char* backup);
// A backup keeps the attributes of the file it was: a read-only one would
// refuse its delete. Clears the attribute of the backup at path (UTF-8 when
// utf8), if it has it.
void MakeBackupDeletable(bool utf8, const char* backup);

// Reports the paths a rollback works on, for a dialog's path line; may be null.
typedef void (*RollbackObserver)(void* context, const char* path);

// installDir and the paths below are ANSI; the steps read back are in the
// journal's own form, and the reports give them so.
// Undoes this run from its journal (the open one is closed first): deletes what
// it wrote, moves every backup back, removes the folders it made, deletes the
// journal. Every step is logged.
void RollBackJournal(const char* installDir, RollbackObserver observer, void* context);
// Ends a completed run: deletes the backups (one that cannot go is scheduled
// for deletion at the next restart) and the journal.
void FinishJournal(const char* installDir);

// Finds a journal a killed run left in installDir and finishes it: rolls it
// back, or when it was committed deletes its backups. True when one was found.
bool RecoverJournal(const char* installDir);
