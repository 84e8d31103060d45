// The block stream's two hooks on the calling thread: what OnProgress counts and
// tells the worker's observer, and the rhythm and paint guard of PumpMessages.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/install_worker.h"
#include "engine/progress_protocol.h"

namespace {

int PaintsSeen;
int UserMessagesSeen;
bool PostOnSecondPaint;

// Never validates: the window keeps asking to be painted.
LRESULT CALLBACK UnpaintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    ++PaintsSeen;
    if (PostOnSecondPaint && PaintsSeen == 2) PostMessageA(window, WM_USER + 7, 0, 0);
    return 0;
  }
  if (message == WM_USER + 7) {
    ++UserMessagesSeen;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// One window for all cases, never destroyed: taking a visible window down waits
// for the display's answer, which a bare X server does not give.
HWND MakeWindow() {
  static HWND window = nullptr;
  if (window != nullptr) return window;
  WNDCLASSA windowClass = {};
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpfnWndProc = UnpaintedProc;
  windowClass.lpszClassName = "EngineTestUnpainted";
  RegisterClassA(&windowClass);
  // Visible, since hidden windows are not asked to paint.
  window = CreateWindowExA(WS_EX_TOOLWINDOW, "EngineTestUnpainted", "", WS_POPUP | WS_VISIBLE, 0,
                           0, 50, 50, nullptr, nullptr, windowClass.hInstance, nullptr);
  return window;
}

// Lets the new window settle, then empties the queue with nothing left to paint.
void Drain() {
  MSG message;
  for (int round = 0; round < 3; ++round) {
    Sleep(50);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_PAINT) {
        ValidateRect(message.hwnd, nullptr);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

TEST(PumpMessages, PumpsOnEvery128thCallOnly) {
  HWND window = MakeWindow();
  Drain();
  Progress.pumpCounter.store(0);
  UserMessagesSeen = 0;
  PostMessageA(window, WM_USER + 7, 0, 0);
  for (int i = 0; i < 127; ++i) PumpMessages();
  EXPECT_EQ(UserMessagesSeen, 0) << "127 calls do nothing";
  PumpMessages();
  EXPECT_EQ(UserMessagesSeen, 1);
  EXPECT_EQ(Progress.pumpCounter.load(), 128u);
}

TEST(PumpMessages, ThirdPaintInARowEndsThePump) {
  HWND window = MakeWindow();
  Drain();
  PaintsSeen = 0;
  PostOnSecondPaint = false;
  InvalidateRect(window, nullptr, FALSE);
  Progress.pumpCounter.store(127);
  PumpMessages();
  EXPECT_EQ(PaintsSeen, 2) << "the third WM_PAINT is taken but not dispatched";
  PumpMessages();
  EXPECT_EQ(PaintsSeen, 2) << "no pump on the next call";
  ValidateRect(window, nullptr);
}

TEST(PumpMessages, InterruptedPaintRunPumpsAgainAtOnce) {
  HWND window = MakeWindow();
  Drain();
  PaintsSeen = 0;
  UserMessagesSeen = 0;
  PostOnSecondPaint = true;
  InvalidateRect(window, nullptr, FALSE);
  Progress.pumpCounter.store(127);
  PumpMessages();
  // paint, paint (posts), the posted message breaks the run, then two more paints.
  EXPECT_EQ(UserMessagesSeen, 1);
  EXPECT_EQ(PaintsSeen, 4);
  EXPECT_EQ(Progress.pumpCounter.load(), 127u);
  PumpMessages();
  EXPECT_EQ(PaintsSeen, 6) << "the very next call pumps again";
  PostOnSecondPaint = false;
  ValidateRect(window, nullptr);
}

// What the worker's observer is told.
struct Reports {
  std::vector<uint32_t> totals;
  int asked = 0;
  bool answer = false;  // to the abort question
};

void RecordTotal(void* context, uint32_t total) { static_cast<Reports*>(context)->totals.push_back(total); }

bool AnswerStop(void* context) {
  Reports* reports = static_cast<Reports*>(context);
  ++reports->asked;
  return reports->answer;
}

TEST(OnProgress, ReportsTheTotalAndAsksAboutAPendingCancel) {
  Reports reports;
  WorkerObserver observer = {};
  observer.context = &reports;
  observer.bytesWritten = RecordTotal;
  observer.confirmStop = AnswerStop;
  Progress.total.store(0);
  Progress.cancelRequested.store(0);
  Progress.stopCopying.store(0);
  for (int32_t bytes : {10240, 10240, 0, 517}) OnProgress(&observer, bytes);
  EXPECT_EQ(reports.totals, (std::vector<uint32_t>{10240, 20480, 20480, 20997}));
  EXPECT_EQ(reports.asked, 0);

  struct Case {
    const char* label;
    bool withObserver;
    bool answer;
    uint32_t stops;
  } cases[] = {
      {"No goes on", true, false, 0},
      {"Yes stops", true, true, 1},
      {"with nobody to ask the Cancel stands", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reports = Reports();
    reports.answer = c.answer;
    Progress.stopCopying.store(0);
    Progress.cancelRequested.store(1);
    uint32_t before = Progress.total.load();
    OnProgress(c.withObserver ? &observer : nullptr, 3);
    EXPECT_EQ(reports.asked, c.withObserver ? 1 : 0);
    EXPECT_EQ(Progress.stopCopying.load(), c.stops);
    EXPECT_EQ(Progress.cancelRequested.load(), 0u) << "asked once, whatever the answer";
    EXPECT_EQ(Progress.total.load(), before + 3) << "the bytes are counted all the same";
  }
  Progress.stopCopying.store(0);
}

}  // namespace
