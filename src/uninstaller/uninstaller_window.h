// The uninstaller's full-desktop window, its message loop and its steps: the
// background images, the confirmation, the removal, the finished dialog and the
// self-removal batch, each step started by a 50 ms one-shot timer.
#pragma once

#include <windows.h>

// The next step, carried out when timer 1 fires (UninstallState).
enum UninstallStep : int {
  UninstallClose = 1,    // destroy the window, which ends the program
  UninstallRemove = 2,   // remove the product (WM_USER + 2)
  UninstallConfirm = 3,  // ask for confirmation (WM_USER + 3)
};

// Runs the uninstaller; returns the exit code (the WM_QUIT wParam).
int UninstallerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                    int showCommand);
// Stores the next step and starts timer 1 (50 ms) on the main window.
void SetUninstallState(int state);
// Window procedure of the class "UnInstallProg".
LRESULT CALLBACK UninstallWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 301: "Uninstall" ends it with 1, "Cancel" (the default button) with 2.
INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 302: "OK" ends it with 2.
INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
