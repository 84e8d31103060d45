// Progress reports and the cancel protocol between the progress dialog (the
// interface thread) and the install worker. The worker has no window: it reports
// through the block stream's two hook slots to its observer, and the user's
// Cancel reaches it only through the flags below.
#pragma once

#include <atomic>
#include <cstdint>

struct WorkerObserver;

// What the interface thread and the worker share while files are installed or
// rolled back. Each member names the code that writes it.
struct InstallProgress {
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
  // Files of the list the worker has gone through, including one that failed
  // or was interrupted: how far the copy got. The rollback itself undoes what
  // the journal holds. Written by the worker; not reset.
  std::atomic<uint32_t> filesProcessed{0};
  // Calls of PumpMessages since the program started; not reset. Written by
  // PumpMessages.
  std::atomic<uint32_t> pumpCounter{0};
};

// The one instance of the run.
extern InstallProgress Progress;

// The block stream's write hook: counts the bytes and reports the total to the
// observer (which may be null), asking it the abort question first when a
// Cancel is pending; a confirmed abort sets stopCopying, which stops the decode.
void OnProgress(const WorkerObserver* observer, int32_t bytesWritten);
// The block stream's periodic hook: on every 128th call, runs the calling
// thread's queued messages (it matters when the worker runs on the dialog's thread).
void PumpMessages();
