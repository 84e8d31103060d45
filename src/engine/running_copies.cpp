#include "engine/running_copies.h"

#include <windows.h>

#include "startup/setup_record.h"

namespace {

// A window that stays after this many posts is given up, and so is the rest.
constexpr int QuitPostLimit = 4;
constexpr int CloseWindowLimit = 8;
constexpr DWORD QuitPostIntervalMs = 200;

}  // namespace

void CloseRunningCopies() {
  const char* className = ProgramRecord().ProductWindowClass;
  if (className[0] == '\0') return;  // no class: nothing can be the product
  HWND last = nullptr;
  int repeats = 0;
  for (int windows = 0; windows < CloseWindowLimit;) {
    HWND window = FindWindowA(className, nullptr);
    if (window == nullptr) return;
    if (window == last) {
      // The same window again: such a pass does not count toward the limit.
      if (++repeats >= QuitPostLimit) return;
    } else {
      last = window;
      repeats = 0;
      ++windows;
    }
    PostMessageA(window, WM_QUIT, 0, 0);
    Sleep(QuitPostIntervalMs);
  }
}
