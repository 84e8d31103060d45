#include "engine/progress_protocol.h"

#include <windows.h>

#include "engine/install_worker.h"

InstallProgress Progress;

namespace {

// The pump runs on every this-many calls of PumpMessages.
constexpr uint32_t PumpPeriod = 128;
// A window that keeps asking to be painted without validating would hold the
// pump forever; this many WM_PAINT in a row end it.
constexpr int PaintRunLimit = 3;

// The question is asked on the worker's thread, where the worker can stop
// cleanly. With nobody to ask the user's Cancel stands.
void AskAboutCancel(const WorkerObserver* observer) {
  bool stop = observer == nullptr || observer->confirmStop == nullptr ||
              observer->confirmStop(observer->context);
  if (stop) Progress.stopCopying.store(1);
  Progress.cancelRequested.store(0);
}

}  // namespace

void OnProgress(const WorkerObserver* observer, int32_t bytesWritten) {
  if (Progress.cancelRequested.load() != 0) AskAboutCancel(observer);
  uint32_t total = Progress.total.load() + static_cast<uint32_t>(bytesWritten);
  Progress.total.store(total);
  if (observer != nullptr && observer->bytesWritten != nullptr) observer->bytesWritten(observer->context, total);
  // One look at the queue lets messages sent to this thread's windows through.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

void PumpMessages() {
  if (Progress.pumpCounter.fetch_add(1) % PumpPeriod != PumpPeriod - 1) return;
  int paintRun = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_PAINT) {
      if (++paintRun >= PaintRunLimit) return;
    } else {
      // Paints were interrupted: pump again on the very next call.
      if (paintRun > 0) Progress.pumpCounter.store(PumpPeriod - 1);
      paintRun = 0;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
