/*
 * Runs one window covering the whole desktop for a ShellMode, and drives that mode's steps from
 * two one-shot timers. WM_CREATE attaches the background, calls the mode's created hook and starts
 * the image timer. Each image tick loads one background slot and re-arms until a load fails, then
 * sets the mode's stateAfterImages state. Each state expiry posts WM_USER + state, which the
 * window procedure hands to the matching step. Every function here shares the single file-level
 * shell record, so only one shell runs at a time.
 */
#include "shell/setup_shell.h"

#include "background/background.h"
#include "resource_ids.h"

// PaletteDialogId adds IDD_PALETTE_OFFSET to a plain id, so these pairs must stay exactly that far
// apart.
static_assert(IDD_WELCOME + IDD_PALETTE_OFFSET == IDD_WELCOME_PALETTE);
static_assert(IDD_FINISH + IDD_PALETTE_OFFSET == IDD_FINISH_PALETTE);

namespace {

// Timer 1 delivers the state; timer 2 loads one background image per tick.
// Both are one-shot: each handler kills its timer first.
constexpr UINT_PTR StateTimer = 1;
constexpr UINT StateTimerMs = 50;
constexpr UINT_PTR ImageTimer = 2;
constexpr UINT ImageTimerMs = 10;

// Only a pointer to the mode is kept, so the ShellMode must outlive RunShellWindow.
struct ShellState {
  const ShellMode* mode;
  HINSTANCE instance;
  HWND window;
  HBRUSH ownBrush;  // the class's brush when the shell made it
  int state;        // what the state timer acts on
  int imageSlot;    // the next background slot to load
} shell;

const ShellStep* FindStep(int state) {
  for (size_t i = 0; i < shell.mode->stepCount; ++i)
    if (shell.mode->steps[i].state == state) return &shell.mode->steps[i];
  return nullptr;
}

// shell.state is read when the timer fires, so the latest SetShellState wins. A state with no step
// and other than ShellEndState does nothing, and the shell then waits.
void OnStateTimer(HWND window) {
  KillTimer(window, StateTimer);
  int state = shell.state;
  if (state == ShellEndState) {
    if (shell.mode->ending != nullptr) shell.mode->ending();
    DestroyWindow(shell.window);
  } else if (FindStep(state) != nullptr) {
    // Posting, rather than calling run here, runs the step from the message loop after the
    // messages already queued; for example, state 3 arrives as WM_USER + 3.
    PostMessageA(window, WM_USER + static_cast<UINT>(state), 0, 0);
  }
}

void OnImageTimer(HWND window) {
  KillTimer(window, ImageTimer);
  // imageSlot starts at zero, so the slots load as 0, 1, 2 and so on; the first failed load ends
  // loading.
  int slot = shell.imageSlot++;
  if (LoadBackgroundSlot(slot))
    SetTimer(window, ImageTimer, ImageTimerMs, nullptr);
  else
    SetShellState(shell.mode->stateAfterImages());
}

LRESULT CALLBACK ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      shell.window = window;
      AttachBackground(window);
      if (shell.mode->created != nullptr) shell.mode->created(window);
      SetTimer(window, ImageTimer, ImageTimerMs, nullptr);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    // Unlike the palette messages, WM_ACTIVATE also goes on to DefWindowProcA, so default
    // activation still happens.
    case WM_ACTIVATE:
      OnPaletteMessage(window, message, wParam, lParam);
      break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      OnPaletteMessage(window, message, wParam, lParam);
      return 0;
    case WM_PAINT:
      PaintBackground(window);
      return 1;
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_TIMER:
      if (wParam == StateTimer) OnStateTimer(window);
      if (wParam == ImageTimer) OnImageTimer(window);
      break;
    default:
      // Only messages above WM_USER reach a step, so a step's state must be at least 1; WM_USER
      // itself is never dispatched.
      if (message > WM_USER) {
        const ShellStep* step = FindStep(static_cast<int>(message - WM_USER));
        if (step != nullptr) step->run(window);
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterShellClass(const ShellMode& mode, HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ShellWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(mode.iconId));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // ownBrush is also the flag that ReleaseShellClass checks: with the system colour it stays null,
  // and the class is not unregistered.
  if (mode.solidBackground) {
    shell.ownBrush = CreateSolidBrush(mode.backgroundColour);
    windowClass.hbrBackground = shell.ownBrush;
  } else {
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  }
  windowClass.lpszClassName = mode.className;
  return RegisterClassA(&windowClass) != 0;
}

// The class goes before its brush, which it uses while it is registered.
void ReleaseShellClass(HINSTANCE instance) {
  if (shell.ownBrush == nullptr) return;
  UnregisterClassA(shell.mode->className, instance);
  DeleteObject(shell.ownBrush);
  shell.ownBrush = nullptr;
}

}  // namespace

int RunShellWindow(const ShellMode& mode, HINSTANCE instance, HINSTANCE previousInstance) {
  shell.mode = &mode;
  shell.instance = instance;
  // ReleaseShellClass frees a brush made before a failed registration.
  if (previousInstance == nullptr && !RegisterShellClass(mode, instance)) {
    ReleaseShellClass(instance);
    return 1;
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND window = CreateWindowExA(0, mode.className, mode.title, mode.style, desktop.left,
                                desktop.top, desktop.right - desktop.left,
                                desktop.bottom - desktop.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    ReleaseShellClass(instance);
    return 1;
  }
  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Clearing the window makes ShellWindow return null once the loop has ended.
  shell.window = nullptr;
  ReleaseShellClass(instance);
  // After WM_QUIT, wParam holds the PostQuitMessage code, which is 0 from WM_DESTROY.
  return static_cast<int>(message.wParam);
}

HWND ShellWindow() { return shell.window; }

HINSTANCE ShellInstance() { return shell.instance; }

void SetShellState(int state) {
  shell.state = state;
  // SetTimer with the same id replaces a pending state timer and restarts its 50 ms. shell.window
  // must already be set, which happens in WM_CREATE.
  SetTimer(shell.window, StateTimer, StateTimerMs, nullptr);
}

int PaletteDialogId(int plainId) {
  // For example, IDD_WELCOME (101) becomes IDD_WELCOME_PALETTE (201) on a palette display.
  return PaletteDisplay() ? plainId + IDD_PALETTE_OFFSET : plainId;
}

bool ForwardPaletteMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      OnPaletteMessage(dialog, message, wParam, lParam);
      return true;
    default:
      return false;
  }
}
