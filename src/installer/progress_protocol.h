// Progress reports and the cancel protocol between the progress dialog (the
// interface thread) and the install worker. The worker has no window: it reports
// through the block stream's two hook slots, and the user's Cancel reaches it
// only through the flags below.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Handle of control 1002 of the open progress or rollback dialog; null with the
// template that has no bar. Written by the dialogs, read by OnProgress.
extern std::atomic<HWND> ProgressBar;
// Bytes reported so far by OnProgress; not reset during the run.
extern std::atomic<uint32_t> ProgressTotal;
// 1 = the user pressed Cancel and has not answered the question yet. Set by the
// progress dialog, read and cleared by OnProgress.
extern std::atomic<uint32_t> CancelRequested;
// 1 = the worker's file loop stops before its next file, and the progress dialog
// ignores Cancel. Cleared by the dialogs when they open, set by OnProgress on a
// confirmed abort and by the worker when it leaves its copy phase.
extern std::atomic<uint32_t> StopCopying;
// Files of the list the worker has gone through (including one that failed or was
// interrupted): the rollback deletes that many. Not reset.
extern std::atomic<uint32_t> FilesProcessed;
// Calls of PumpMessages since the program started; not reset.
extern std::atomic<uint32_t> PumpCounter;

// The block stream's write hook: counts the bytes, moves the bar and asks the
// abort question when a Cancel is pending.
void OnProgress(int32_t bytesWritten);
// The block stream's periodic hook: on every 128th call, runs the calling
// thread's queued messages (it matters when the worker runs on the dialog's thread).
void PumpMessages();
// "The setup is not finished! Do you really want to abort?" (caption "Confirm",
// Yes/No); true when the answer is Yes.
bool ConfirmAbort(HWND owner);
