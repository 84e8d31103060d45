// The install worker: writes every packaged file into the installation
// directory, builds the uninstaller from the setup's own image, then creates the
// shortcuts and the uninstall key; and the product's unpack run afterwards.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/setup_format.h"
#include "platform/own_path.h"

// What InstallWorker returns (also the worker thread's exit code).
inline constexpr int WorkerInstalled = 1;
inline constexpr int WorkerCancelled = 2;
// A file could not be written or its data were damaged; the files the worker
// went through (Progress.filesProcessed) are rolled back like after a cancel.
inline constexpr int WorkerFailed = 3;

// Paths are built in buffers of this size (at most 255 characters).
inline constexpr int InstallPathSize = 256;
static_assert(InstallPathSize == PathCapacity);

// What made the worker return WorkerFailed.
struct WorkerFailure {
  char path[InstallPathSize];  // the destination that failed; when it did not fit,
                               // its beginning followed by "..." (for showing only)
  int damaged;                 // 1 = the setup's data for it are damaged or missing,
                               // 0 = it could not be created or written
};

// What the worker tells whoever shows its progress; the worker has no window of
// its own. Both calls come on the worker's thread; a null function is skipped.
struct WorkerObserver {
  void* context;
  // The worker starts writing the file at path.
  void (*fileStarted)(void* context, const char* path);
  // The copy phase is over: from here on nothing can be cancelled.
  void (*copyingEnded)(void* context);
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
// Installs the product from the open input archive: WorkerInstalled,
// WorkerCancelled or WorkerFailed. The observer may be null.
int InstallWorker(const WorkerObserver* observer);
// The failure of the last InstallWorker that returned WorkerFailed, else null.
const WorkerFailure* LastWorkerFailure();
// Lets the installed main program unpack itself: runs it once, under its
// temporary name, with the unpack option, and puts it back under its own name.
void RunPostInstallUnpack();

// The installation directory: at most 255 characters, no trailing backslash;
// empty until set. Set by the installer (its default, /DIR or the folder
// browser) and by the uninstaller (its own folder).
const char* InstallDir();
// Sets the installation directory; false, leaving it as it was, when dir does
// not fit.
bool SetInstallDir(const char* dir);

// The name of file index of the setup record's list, or null when the list
// holds no such name inside its field.
const char* InstalledFileName(int index);
// Installed path of file index with that name into a buffer of InstallPathSize
// bytes: InstallDir + "\" + name, or InstallDir + "\Samples\" + name from index
// 4 on. False when the path does not fit (the buffer then holds an empty string).
bool InstalledFilePath(int index, const char* name, char* path);
