// Cancelling through the real protocol: the worker runs on a thread of its own
// and reports through the progress dialog's observer to a stand-in dialog that
// this thread runs. The test raises Progress.cancelRequested the way the
// dialog's Cancel button does, at the moment the worker shows a chosen file,
// then answers the "Confirm" box as a user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <functional>

#include "archive/archive.h"
#include "engine/install_worker.h"
#include "engine/progress_protocol.h"
#include "engine/worker_fixture.h"
#include "installer/installer_dialogs.h"
#include "resource_ids.h"
#include "support/wine_host.h"

namespace {

const char DialogClass[] = "EngineTestProgressDialog";
const char PathTextClass[] = "EngineTestPathText";
const char CancelButtonClass[] = "EngineTestCancelButton";

// What the stand-in controls report to the test.
std::function<void(const char*)> OnPathShown;
std::function<void(bool)> OnCancelEnabled;

LRESULT CALLBACK PathTextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && OnPathShown) OnPathShown(reinterpret_cast<const char*>(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK CancelButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENABLE && OnCancelEnabled) OnCancelEnabled(wParam != 0);
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSA windowClass = {};
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = DialogClass;
  RegisterClassA(&windowClass);
  windowClass.lpfnWndProc = PathTextProc;
  windowClass.lpszClassName = PathTextClass;
  RegisterClassA(&windowClass);
  windowClass.lpfnWndProc = CancelButtonProc;
  windowClass.lpszClassName = CancelButtonClass;
  RegisterClassA(&windowClass);
}

// A hidden window with the controls the worker's reports reach: the path line,
// the bar (not in the template without one) and Cancel.
struct TestDialog {
  HWND window = nullptr;
  HWND bar = nullptr;
  explicit TestDialog(bool withBar = true) {
    RegisterClasses();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    window = CreateWindowExA(0, DialogClass, "Install", WS_OVERLAPPED, 0, 0, 300, 120, nullptr,
                             nullptr, instance, nullptr);
    CreateWindowExA(0, PathTextClass, "", WS_CHILD, 0, 0, 280, 20, window,
                    reinterpret_cast<HMENU>(IDC_PROGRESS_PATH), instance, nullptr);
    if (withBar) {
      bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 30, 280, 20, window,
                            reinterpret_cast<HMENU>(IDC_PROGRESS_BAR), instance, nullptr);
      SendMessageA(bar, PBM_SETRANGE32, 0, WritableProgramRecord().ProgressRange);
    }
    CreateWindowExA(0, CancelButtonClass, "Cancel", WS_CHILD, 0, 60, 80, 20, window,
                    reinterpret_cast<HMENU>(IDC_PROGRESS_CANCEL), instance, nullptr);
  }
  ~TestDialog() { DestroyWindow(window); }
};

// The worker on its thread, reporting through the progress dialog's observer.
struct WorkerThread {
  ProgressView view;
  WorkerResult result;
};

DWORD WINAPI RunWorker(LPVOID parameter) {
  WorkerThread* worker = static_cast<WorkerThread*>(parameter);
  WorkerObserver observer = ProgressViewObserver(&worker->view);
  worker->result = InstallWorker(&observer);
  return 0;
}

BOOL CALLBACK FindConfirmBox(HWND window, LPARAM parameter) {
  char title[64];
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == GetCurrentProcessId() && IsWindowVisible(window) &&
      GetWindowTextA(window, title, sizeof title) > 0 && strcmp(title, "Confirm") == 0) {
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

struct RunOutcome {
  WorkerResult result = {};
  int boxes = 0;
  std::string boxText;
  HWND boxOwner = nullptr;
};

// Runs the worker on its own thread while this thread pumps the dialog's
// messages and answers every "Confirm" box with the given button.
RunOutcome RunWithDialog(const TestDialog& dialog, int answer) {
  RunOutcome outcome;
  WorkerThread worker = {{dialog.window, dialog.bar}, {}};
  worker.result.outcome = WorkerOutcome::Failed;  // a worker killed by the time limit
  HANDLE thread = CreateThread(nullptr, 0, RunWorker, &worker, 0, nullptr);
  if (thread == nullptr) return outcome;
  HWND answered = nullptr;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    HWND box = nullptr;
    EnumWindows(FindConfirmBox, reinterpret_cast<LPARAM>(&box));
    if (box != nullptr && box != answered) {
      answered = box;
      ++outcome.boxes;
      char text[256] = {};
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      outcome.boxText = text;
      outcome.boxOwner = GetWindow(box, GW_OWNER);
      // Click the button the way a user does.
      PostMessageA(GetDlgItem(box, answer), BM_CLICK, 0, 0);
    }
    if (GetTickCount() - start > 120000) {
      TerminateThread(thread, 99);
      break;
    }
  }
  CloseHandle(thread);
  outcome.result = worker.result;
  return outcome;
}

class CancelTest : public WorkerTest {
 protected:
  void TearDown() override {
    OnPathShown = nullptr;
    OnCancelEnabled = nullptr;
    WorkerTest::TearDown();
  }
  // Raises the request when the worker shows file index's path.
  void CancelAtFile(int index) {
    std::string path = InstalledPath(index);
    OnPathShown = [path](const char* shown) {
      if (path == shown) Progress.cancelRequested.store(1);
    };
  }
};

TEST_F(CancelTest, ConfirmedCancelStopsAfterTheDecodingFile) {
  struct Case {
    const char* label;
    bool withBar;  // without: the template that has no progress bar
  } cases[] = {{"progress dialog", true}, {"dialog without a bar", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UseSetup(DemoSetupPath());
    // With Startup arguments, so that a Startup entry would be made on completion.
    snprintf(WritableProgramRecord().StartupArgs, sizeof WritableProgramRecord().StartupArgs, "-tray");
    int k = LargestEntryOfKind(Compressed);
    ASSERT_GT(k, 0);
    TestDialog dialog(c.withBar);
    Progress.filesProcessed.store(0);
    Progress.stopCopying.store(0);
    CancelAtFile(k);

    RunOutcome outcome = RunWithDialog(dialog, IDYES);
    EXPECT_EQ(outcome.result.outcome, WorkerOutcome::Cancelled);
    EXPECT_EQ(outcome.boxes, 1);
    EXPECT_EQ(outcome.boxText, "The setup is not finished! Do you really want to abort?");
    EXPECT_EQ(outcome.boxOwner, c.withBar ? dialog.window : nullptr);
    EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(k + 1));
    EXPECT_EQ(Progress.cancelRequested.load(), 0u);
    for (int i = k + 1; i < WritableProgramRecord().FileCount; ++i)
      EXPECT_FALSE(FileExists(InstalledPath(i))) << FileName(i);
    EXPECT_FALSE(AnyShortcutExists());
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE,
                                 UninstallKeyOf(WritableProgramRecord().ProductName).c_str(), "DisplayName"),
              "<missing>");
    if (c.withBar) {
      EXPECT_GT(SendMessageA(dialog.bar, PBM_GETPOS, 0, 0), 0) << "the bar moved";
    }
    CloseArchive(archive_);
    RemoveTree(InstallDir());
  }
}

TEST_F(CancelTest, DeclinedCancelGoesOnAndAcceptsALaterOne) {
  UseSetup(DemoSetupPath());
  int k = LargestEntryOfKind(Compressed);
  ASSERT_GT(k, 0);
  TestDialog dialog;
  CancelAtFile(k);
  RunOutcome declined = RunWithDialog(dialog, IDNO);
  EXPECT_EQ(declined.result.outcome, WorkerOutcome::Installed);
  EXPECT_EQ(declined.boxes, 1);
  EXPECT_EQ(Progress.cancelRequested.load(), 0u);
  EXPECT_EQ(Progress.filesProcessed.load(), static_cast<uint32_t>(WritableProgramRecord().FileCount));
  EXPECT_TRUE(ReadWholeFile(InstalledPath(k)) == SourceBytes(k)) << "the file was finished";
  EXPECT_TRUE(AnyShortcutExists());
  EXPECT_EQ(SendMessageA(dialog.bar, PBM_GETPOS, 0, 0),
            static_cast<LRESULT>(Progress.total.load()));

  // The same run again: a later Cancel is asked again, and Yes ends it.
  Progress.stopCopying.store(0);
  Progress.filesProcessed.store(0);
  RunOutcome confirmed = RunWithDialog(dialog, IDYES);
  EXPECT_EQ(confirmed.result.outcome, WorkerOutcome::Cancelled);
  EXPECT_EQ(confirmed.boxes, 1);
}

TEST_F(CancelTest, CancelAfterTheCopyPhaseIsIgnored) {
  UseSetup(DemoSetupPath());
  TestDialog dialog;
  bool disabled = false;
  // The worker disables Cancel as it enters its shortcut phase; a press now is too late.
  OnCancelEnabled = [&disabled](bool enabled) {
    if (!enabled) {
      disabled = true;
      Progress.cancelRequested.store(1);
    }
  };
  RunOutcome outcome = RunWithDialog(dialog, IDYES);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(outcome.result.outcome, WorkerOutcome::Installed);
  EXPECT_EQ(outcome.boxes, 0);
  EXPECT_EQ(Progress.stopCopying.load(), 1u);
  EXPECT_TRUE(AnyShortcutExists());
}

}  // namespace
