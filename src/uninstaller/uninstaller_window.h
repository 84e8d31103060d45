// The uninstaller's full-desktop window, its message loop and its steps.
#pragma once

#include <windows.h>

// Runs the uninstaller; returns the exit code (the WM_QUIT wParam).
int UninstallerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                    int showCommand);
