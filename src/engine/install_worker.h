// The install worker: writes every packaged file into the installation
// directory, builds the uninstaller from the setup's own image, then creates the
// shortcuts and the uninstall key; and the product's unpack run afterwards.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "engine/install_dir.h"
#include "startup/install_table.h"

// How a run of the worker ended.
enum class WorkerOutcome : uint8_t {
  Installed,
  Cancelled,  // the user confirmed the abort question
  // A file could not be written, was in use, or its data were damaged; the run
  // is rolled back from its journal like after a cancel.
  Failed,
};

// What the user is told about a failed run, decided where it failed.
enum class WorkerFailureKind : uint8_t {
  DamagedSetup,    // the setup's data for the file are damaged or missing
  WriteRefused,    // the system refused the write: the file is in use or locked,
                   // or access to it was denied
  WriteFailed,     // it could not be created or written otherwise: a folder in
                   // its place, a full disk, a path that does not fit
  InUseCancelled,  // it was in use, and the user (or the default answer) chose
                   // Cancel: the user has answered already
  PathRefused,     // its path has no form this system's file calls take (a name
                   // outside the code page of a 9x system, a path too long):
                   // found before anything was written
};

// Why a run failed.
struct WorkerFailure {
  WorkerFailureKind kind;
  char path[InstallPathSize];  // the destination that failed; when it did not fit,
                               // its beginning followed by "..." (for showing only)
  TransferStatus status;       // WriteFailed: it could not be created or written;
                               // DamagedData or Refused: the setup's data for it
                               // are damaged or missing
  DWORD error;                 // the system's code of the failure; 0 when none
  bool utf8;                   // path is UTF-8 (a UTF-8 table's), else ANSI
};

// What a run of the worker gives back.
struct WorkerResult {
  WorkerOutcome outcome;
  WorkerFailure failure;  // Failed only
};

// What the worker tells whoever shows its progress; the worker has no window of
// its own. Every call comes on the worker's thread; a null function is skipped.
struct WorkerObserver {
  void* context;
  // The worker starts writing the file at path.
  void (*fileStarted)(void* context, const char* path);
  // Bytes written so far in this run, after each written block of a decode.
  void (*bytesWritten)(void* context, uint32_t total);
  // The user asked to cancel: true to stop the run, false to go on. Null: stop.
  bool (*confirmStop)(void* context);
  // The copy phase is over: from here on nothing can be cancelled.
  void (*copyingEnded)(void* context);
  // An existing file at path is in use by holder (null when the system cannot
  // tell) and cannot be moved aside; true to try again, false to cancel. Null:
  // cancel.
  bool (*fileInUse)(void* context, const char* path, const char* holder);
};

// A worker started by StartWorker; its caller owns it.
struct WorkerRun {
  const WorkerObserver* observer;  // may be null; must outlive the thread
  // The worker's thread, or null when none could be made and the worker ran on
  // the calling thread. The caller closes it once the thread has ended.
  HANDLE thread;
  // What the worker gave back: set once the thread has ended, or at once when
  // it ran on the calling thread.
  WorkerResult result;
};

// Starts InstallWorker with run->observer on a thread of its own (or runs it in
// place if no thread can be made). run must outlive the thread.
void StartWorker(WorkerRun* run);
// Installs the product from the open input archive into InstallDir as one
// transaction: an existing file is moved aside before its new one is written,
// every step goes to the journal first, and only a complete copy removes what
// the installed version had and this one does not, makes the shortcuts and
// writes the uninstall key. After Cancelled or Failed RollBackJournal undoes
// the run. The observer may be null.
WorkerResult InstallWorker(const WorkerObserver* observer);
// What this run installs: the table the last InstallWorker built from the
// program's record and InstallDir.
const InstallTable& WorkerInstallTable();
// Lets the installed main program unpack itself: runs it once, under its
// temporary name, with the unpack option, and puts it back under its own name;
// only when the record asks for it (RecordOptionUnpackRun), as the demo does.
void RunPostInstallUnpack();
