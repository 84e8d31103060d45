// State that both modes share for the whole process.
#pragma once

#include <windows.h>

// The installation directory: at most 255 characters, no trailing backslash.
extern char InstallDir[256];
// The running mode's full-desktop window, set on its WM_CREATE.
extern HWND MainWindow;
// 100 on a display of 8 bits per pixel or fewer (installer only), else 0.
extern int PaletteMode;
