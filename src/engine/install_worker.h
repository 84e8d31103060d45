// The install worker: writes every packaged file into the installation
// directory, builds the uninstaller from the setup's own image, then creates the
// shortcuts and the uninstall key; and the product's unpack run afterwards.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "startup/install_table.h"

// What InstallWorker returns (also the worker thread's exit code).
inline constexpr int WorkerInstalled = 1;
inline constexpr int WorkerCancelled = 2;
// A file could not be written, was in use, or its data were damaged; the run
// is rolled back from its journal like after a cancel.
inline constexpr int WorkerFailed = 3;

// What made the worker return WorkerFailed.
struct WorkerFailure {
  char path[InstallPathSize];  // the destination that failed; when it did not fit,
                               // its beginning followed by "..." (for showing only)
  TransferStatus status;       // WriteFailed: it could not be created or written;
                               // DamagedData or Refused: the setup's data for it
                               // are damaged or missing
  DWORD error;                 // the system's code of the failure; 0 when none
  bool inUse;                  // an existing file in use could not be moved aside,
                               // and the user (or the default answer) chose Cancel
};

// What the worker tells whoever shows its progress; the worker has no window of
// its own. Both calls come on the worker's thread; a null function is skipped.
struct WorkerObserver {
  void* context;
  // The worker starts writing the file at path.
  void (*fileStarted)(void* context, const char* path);
  // The copy phase is over: from here on nothing can be cancelled.
  void (*copyingEnded)(void* context);
  // An existing file at path is in use by holder (null when the system cannot
  // tell) and cannot be moved aside; true to try again, false to cancel. Null:
  // cancel.
  bool (*fileInUse)(void* context, const char* path, const char* holder);
};

// A worker started by StartWorker.
struct StartedWorker {
  // The worker's thread, or null when none could be made and the worker ran on
  // the calling thread. The caller closes it once the thread has ended.
  HANDLE thread;
  // WorkerInstalled, or InstallWorker's result when it ran on the calling thread.
  int result;
};

// Starts InstallWorker on a thread of its own with observer as its argument (or
// runs it in place if no thread can be made). observer must outlive the thread.
StartedWorker StartWorker(const WorkerObserver* observer);
// Installs the product from the open input archive into InstallDir as one
// transaction: an existing file is moved aside before its new one is written,
// every step goes to the journal first, and only a complete copy removes what
// the installed version had and this one does not, makes the shortcuts and
// writes the uninstall key. WorkerInstalled, WorkerCancelled or WorkerFailed;
// after the last two RollBackJournal undoes the run. The observer may be null.
int InstallWorker(const WorkerObserver* observer);
// The failure of the last InstallWorker that returned WorkerFailed, else null.
const WorkerFailure* LastWorkerFailure();
// Lets the installed main program unpack itself: runs it once, under its
// temporary name, with the unpack option, and puts it back under its own name;
// only when the record asks for it (RecordOptionUnpackRun), as the demo does.
void RunPostInstallUnpack();

// The installation directory: at most 255 characters, no trailing backslash;
// empty until set. Set by the installer (its default, /DIR or the folder
// browser) and by the uninstaller (its own folder).
const char* InstallDir();
// Sets the installation directory; false, leaving it as it was, when dir does
// not fit.
bool SetInstallDir(const char* dir);

// RecordFileName of the program's own record.
const char* InstalledFileName(int index);
// RecordFilePath under InstallDir.
bool InstalledFilePath(int index, const char* name, char* path);
