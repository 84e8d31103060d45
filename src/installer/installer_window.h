// The installer's full-desktop window, its message loop and its state machine.
#pragma once

#include <windows.h>

// Runs the installer; returns the exit code (the WM_QUIT wParam).
int RunInstaller(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                 int showCommand);
