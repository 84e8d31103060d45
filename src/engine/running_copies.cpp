#include "engine/running_copies.h"

#include <windows.h>

#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

// A window that stays after this many posts is given up, and so is the rest.
constexpr int QuitPostLimit = 4;
constexpr int CloseWindowLimit = 8;
constexpr DWORD QuitPostIntervalMs = 200;

}  // namespace

namespace {

DWORD WindowProcess(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  return processId;
}

}  // namespace

void CloseRunningCopies() {
  char className[sizeof ProgramRecord().ProductWindowClass + 1];
  RecordText(ProgramRecord().ProductWindowClass, className);
  if (className[0] == '\0') return;  // no class: nothing can be the product
  HWND last = nullptr;
  int repeats = 0;
  for (int windows = 0; windows < CloseWindowLimit;) {
    HWND window = FindWindowA(className, nullptr);
    if (window == nullptr) {
      if (windows > 0) LogLine(LogRunningCopyClosed);
      return;
    }
    if (window == last) {
      // The same window again: such a pass does not count toward the limit.
      if (++repeats >= QuitPostLimit) {
        LogLine(LogRunningCopyStays, className, static_cast<unsigned long>(WindowProcess(window)));
        return;
      }
    } else {
      last = window;
      repeats = 0;
      ++windows;
      LogLine(LogRunningCopyAsked, className, static_cast<unsigned long>(WindowProcess(window)));
    }
    PostMessageA(window, WM_QUIT, 0, 0);
    Sleep(QuitPostIntervalMs);
  }
  LogLine(LogRunningCopyStays, className, static_cast<unsigned long>(WindowProcess(last)));
}
