// The install worker: writes every packaged file into the installation
// directory, builds the uninstaller from the setup's own image, then creates the
// shortcuts and the uninstall key; and the product's unpack run afterwards.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive/setup_format.h"

// What InstallWorker returns (also the worker thread's exit code).
inline constexpr int WorkerInstalled = 1;
inline constexpr int WorkerCancelled = 2;
// A file could not be written or its data were damaged; the files the worker
// went through (FilesProcessed) are rolled back like after a cancel.
inline constexpr int WorkerFailed = 3;

// Controls of the progress dialog that the worker touches.
inline constexpr int ProgressPathControl = 106;   // static text: the current destination
inline constexpr int ProgressCancelControl = 2;   // the Cancel button

// Paths are built in buffers of this size (at most 255 characters).
inline constexpr int InstallPathSize = 256;

// What made the worker return WorkerFailed.
struct WorkerFailure {
  char path[InstallPathSize];  // the destination that failed; when it did not fit,
                               // its beginning followed by "..." (for showing only)
  int damaged;                 // 1 = the setup's data for it are damaged or missing,
                               // 0 = it could not be created or written
};

// Handle of the worker thread, or null when none could be made. Set by StartWorker.
extern HANDLE WorkerThread;
// 1, or InstallWorker's result when it ran on the calling thread. Set by StartWorker.
extern int WorkerResult;
// 1 = the next CreateShortcut gives its link icon index 1 of the target (the
// uninstall icon); CreateShortcut clears it after every call.
extern int UseUninstallIcon;

// Starts InstallWorker on a thread of its own with the progress dialog as its
// argument (or runs it in place if no thread can be made). Always 1.
int StartWorker(HWND progressDialog);
// Installs the product from the open input archive: WorkerInstalled,
// WorkerCancelled or WorkerFailed. The dialog may be null.
int InstallWorker(HWND progressDialog);
// The failure of the last InstallWorker that returned WorkerFailed, else null.
const WorkerFailure* LastWorkerFailure();
// Lets the installed main program unpack itself: runs it once, under its
// temporary name, with the unpack option, and puts it back under its own name.
void RunPostInstallUnpack();

// The name of file index of the setup record's list, or null when the list
// holds no such name inside its field.
const char* InstalledFileName(int index);
// Installed path of file index with that name into a buffer of InstallPathSize
// bytes: InstallDir + "\" + name, or InstallDir + "\Samples\" + name from index
// 4 on. 0 when the path does not fit (the buffer then holds an empty string).
int InstalledFilePath(int index, const char* name, char* path);
