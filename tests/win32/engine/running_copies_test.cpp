// Closing the product's running copies: a window that ignores WM_QUIT, none at
// all, and the demo product itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/running_copies.h"
#include "engine/shell_fixture.h"
#include "startup/setup_log.h"
#include "support/wine_host.h"

namespace {

// The setup log of one CloseRunningCopies, in a scratch file.
class LoggedRun {
 public:
  // Each LoggedRun makes its own scratch folder and opens the setup log there. opened_ keeps the
  // result of the open, so a failed open shows up in the test's ASSERT and not as a broken
  // constructor.
  LoggedRun() : folder_(MakeScratchFolder("RunningCopyLog")), path_(folder_ + "\\run.log") {
    opened_ = OpenSetupLog(path_.c_str(), "Cindervane");
  }
  // The log is closed before RemoveTree takes its folder away. When Text has already closed it,
  // CloseSetupLog runs a second time here.
  ~LoggedRun() {
    CloseSetupLog();
    RemoveTree(folder_);
  }
  bool opened() const { return opened_; }
  // The log so far; closing it writes it out.
  std::string Text() {
    CloseSetupLog();
    // With read and write sharing, the open still works while another handle to the log is open.
    // If the file cannot be opened at all, Text returns an empty string, and the Count checks then
    // fail with that empty text in their message.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
  }

 private:
  std::string folder_, path_;
  bool opened_ = false;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Each search starts one character past the last match, so overlapping matches are counted too:
  // "aa" in "aaaa" counts 3.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A product window whose thread ignores WM_QUIT and counts it.
struct StubbornWindow {
  // Both events are manual-reset and start unset. Once set, they stay set for every later wait:
  // ready marks the window as made, and stop ends the window thread's loop.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  // The window thread increments this with InterlockedIncrement while the test thread reads it.
  LONG quits = 0;
  HWND window = nullptr;

  static DWORD WINAPI Run(LPVOID parameter) {
    auto* self = static_cast<StubbornWindow*>(parameter);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "CindervaneTestClass";
    RegisterClassA(&windowClass);
    // The window is created on the new thread, so anything posted to it lands in that thread's
    // queue and not in the test's.
    self->window = CreateWindowExA(0, "CindervaneTestClass", "Cindervane", WS_OVERLAPPED, 0, 0,
                                   10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetEvent(self->ready);
    while (WaitForSingleObject(self->stop, 0) == WAIT_TIMEOUT) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A usual message loop would end on WM_QUIT. This one counts it and keeps going, which is
        // the copy that will not quit.
        if (message.message == WM_QUIT)
          InterlockedIncrement(&self->quits);
        else
          DispatchMessageA(&message);
      }
      // Sleeps until stop is set or new input arrives, for at most 20 ms, so each posted WM_QUIT
      // is taken promptly.
      MsgWaitForMultipleObjects(1, &self->stop, FALSE, 20, QS_ALLINPUT);
    }
    // DestroyWindow is called here because only the thread that created a window can destroy it.
    DestroyWindow(self->window);
    UnregisterClassA("CindervaneTestClass", windowClass.hInstance);
    return 0;
  }
  void Start() {
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    // A fresh prefix's first window starts Wine's desktop: seconds when emulated.
    WaitForSingleObject(ready, 60000);
  }
  ~StubbornWindow() {
    // stop is set first so Run leaves its loop; the join gives up after 5 s and the handle is
    // closed either way.
    SetEvent(stop);
    if (thread != nullptr) {
      WaitForSingleObject(thread, 5000);
      CloseHandle(thread);
    }
    CloseHandle(ready);
    CloseHandle(stop);
  }
};

TEST_F(ShellTest, CloseRunningCopiesGivesUpOnAWindowThatStays) {
  StubbornWindow stubborn;
  stubborn.Start();
  ASSERT_NE(stubborn.window, nullptr);
  LoggedRun log;
  ASSERT_TRUE(log.opened());
  // Subtracting DWORD tick counts still gives the right span when the counter wraps.
  DWORD start = GetTickCount();
  CloseRunningCopies();
  DWORD elapsed = GetTickCount() - start;
  Sleep(100);  // let the last post arrive
  EXPECT_EQ(stubborn.quits, 4);
  // Four posts 200 ms apart, then the fifth sighting ends it.
  EXPECT_GE(elapsed, 700u);
  EXPECT_LT(elapsed, 3000u);
  // The window is asked once in the log, and given up on once.
  std::string text = log.Text();
  // The window belongs to this test process, so the log line must name the current process id,
  // followed by ")".
  std::string process = "process " + std::to_string(GetCurrentProcessId()) + ")";
  EXPECT_EQ(Count(text, "Running copy found (window class CindervaneTestClass, " + process + ": asked it to quit"), 1u)
      << text;
  EXPECT_EQ(Count(text, "A running copy did not quit (window class CindervaneTestClass, " + process), 1u) << text;
  // A copy was still running at the end, so the closing line must not appear.
  EXPECT_EQ(Count(text, "Running copies closed"), 0u) << text;
}

TEST_F(ShellTest, CloseRunningCopiesWithoutAWindowReturnsAtOnce) {
  DWORD start = GetTickCount();
  CloseRunningCopies();
  // With no window of the record's class nothing is posted and nothing waits. 150 ms leaves room
  // for the coarse tick resolution.
  EXPECT_LT(GetTickCount() - start, 150u);
}

// The demo product ends on WM_QUIT.
TEST_F(ShellTest, CloseRunningCopiesEndsTheRunningProduct) {
  const char* product = std::getenv("CINDERVANE_PROGRAM");
  if (product == nullptr) GTEST_SKIP() << "CINDERVANE_PROGRAM is not set";
  std::string folder = MakeScratchFolder("RunningCopy");
  std::string program = folder + "\\Cindervane.exe";
  // The product runs from a copy in a scratch folder, which RemoveTree takes away at the end.
  ASSERT_TRUE(CopyFileTo(WindowsPathOf(product), program));
  const char* windowClass = std::getenv("CINDERVANE_WINDOW_CLASS");
  RecordValues values;
  values.windowClass = windowClass != nullptr ? windowClass : "CindervaneWindow";
  // FillRecord puts the class into the record, and CloseRunningCopies looks for windows of that
  // class.
  FillRecord(values);
  DWORD processId = 0;
  HANDLE process = StartProgram(program, "", &processId);
  ASSERT_NE(process, nullptr);
  // EXPECT rather than ASSERT, so that even without a window the test still goes on to end the
  // process below.
  EXPECT_NE(WaitForWindow(values.windowClass.c_str(), nullptr, processId, 20000), nullptr);
  std::string text;
  {
    LoggedRun log;
    ASSERT_TRUE(log.opened());
    CloseRunningCopies();
    text = log.Text();
  }
  DWORD code = WaitForExit(process, 10000);
  // A process that is still running after 10 s is terminated, so it does not outlive the test.
  if (code == STILL_ACTIVE) TerminateProcess(process, 1);
  EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the product did not end on WM_QUIT";
  EXPECT_NE(text.find("Running copy found (window class " + values.windowClass + ", process " +
                      std::to_string(processId) + "): asked it to quit"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Running copies closed"), std::string::npos) << text;
  CloseHandle(process);
  RemoveTree(folder);
}

}  // namespace
