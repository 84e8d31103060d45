// The full-desktop window that the installer and the uninstaller both run in:
// one class, the background images loaded one per tick of a 10 ms timer, the
// palette repaints, and a 50 ms one-shot state timer whose expiry starts the
// mode's next step. Each mode describes itself in a ShellMode with its table of
// steps; the shell knows nothing of what the steps do.
#pragma once

#include <windows.h>

#include <cstddef>

// The state every mode ends with: the window is destroyed, which ends the loop.
inline constexpr int ShellEndState = 1;

// One step of a mode: when the state timer fires with state, the shell posts
// WM_USER + state to its window, and run handles that message.
struct ShellStep {
  int state;
  void (*run)(HWND window);
};

struct ShellMode {
  const char* className;
  const char* title;
  int iconId;     // the class's icon, a resource id
  DWORD style;    // of the window, which always covers the whole desktop
  // The class's background brush: a solid brush of backgroundColour, which the
  // shell makes and frees, or else the system's window colour.
  bool solidBackground;
  COLORREF backgroundColour;
  // On WM_CREATE, once the window is the shell's; null for nothing.
  void (*created)(HWND window);
  // The state to go to once every background image is loaded.
  int (*stateAfterImages)();
  // Just before the window is destroyed by ShellEndState; null for nothing.
  void (*ending)();
  const ShellStep* steps;
  size_t stepCount;
};

// Registers the mode's class (unless previousInstance is set), shows the window
// and runs its message loop. Returns the WM_QUIT code, or 1 when the class or
// the window could not be made (the loop would wait forever on nothing).
int RunShellWindow(const ShellMode& mode, HINSTANCE instance, HINSTANCE previousInstance);
// The shell's window while it exists, else null.
HWND ShellWindow();
// The program's module, for the dialog templates.
HINSTANCE ShellInstance();
// Sets the state that the next expiry of the state timer acts on; a second call
// before it fires replaces the state and restarts the timer.
void SetShellState(int state);

// The template of a dialog with a palette variant: its palette variant on a
// palette display (see DetectPaletteDisplay), else the plain one.
int PaletteDialogId(int plainId);
// Forwards WM_ACTIVATE and the palette messages of a dialog to the background;
// true when message was one of them (the dialog then returns FALSE).
bool ForwardPaletteMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
