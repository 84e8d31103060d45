// Progress reports and the cancel protocol between the progress dialog (the
// interface thread) and the install worker. The worker has no window: it reports
// through the block stream's two hook slots, and the user's Cancel reaches it
// only through the flags below.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// What the interface thread and the worker share while files are installed or
// rolled back. Each member names the code that writes it.
struct InstallProgress {
  // The bar of the open progress or rollback dialog; null with the template
  // that has no bar. Written by the dialogs when they open, read by OnProgress.
  std::atomic<HWND> bar{nullptr};
  // Bytes reported so far; not reset during the run. Written by OnProgress.
  std::atomic<uint32_t> total{0};
  // 1 = the user pressed Cancel and has not answered the question yet. Set by
  // the progress dialog, cleared by OnProgress and by the dialogs when they open.
  std::atomic<uint32_t> cancelRequested{0};
  // 1 = the worker's file loop stops before its next file, and the progress
  // dialog ignores Cancel. Cleared by the dialogs when they open (and by the
  // window-less run), set by OnProgress on a confirmed abort and by the worker
  // when it leaves its copy phase.
  std::atomic<uint32_t> stopCopying{0};
  // Files of the list the worker has gone through (including one that failed
  // or was interrupted): the rollback deletes that many. Written by the worker;
  // not reset.
  std::atomic<uint32_t> filesProcessed{0};
  // Calls of PumpMessages since the program started; not reset. Written by
  // PumpMessages.
  std::atomic<uint32_t> pumpCounter{0};
};

// The one instance of the run.
extern InstallProgress Progress;

// The block stream's write hook: counts the bytes, moves the bar and asks the
// abort question when a Cancel is pending; a confirmed abort sets stopCopying,
// which stops the decode.
void OnProgress(int32_t bytesWritten);
// The block stream's periodic hook: on every 128th call, runs the calling
// thread's queued messages (it matters when the worker runs on the dialog's thread).
void PumpMessages();
// "The setup is not finished! Do you really want to abort?" (caption "Confirm",
// Yes/No); true when the answer is Yes.
bool ConfirmAbort(HWND owner);
