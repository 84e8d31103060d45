// The uninstaller's mode of the shell window, which runs the loop, and its
// steps: the confirmation, the removal, the finished dialog and the
// self-removal batch, each started by the shell's 50 ms state timer.
#pragma once

#include <windows.h>

// The uninstaller's steps, each started when the 50 ms state timer fires.
enum class UninstallState : int {
  Close = 1,    // destroy the window, which ends the program
  Remove = 2,   // remove the product
  Confirm = 3,  // ask for confirmation
};

// Runs the uninstaller; returns the exit code FinishDeployment chooses (without
// switches the shell window's WM_QUIT code).
int UninstallerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                    int showCommand);
// Stores the next step and starts the state timer.
void SetUninstallState(UninstallState state);
// Dialog 301: "Uninstall" ends it with IDC_UNINSTALL_BUTTON (IDOK), "Cancel"
// (the default button) with IDC_UNINSTALL_CANCEL (IDCANCEL).
INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 302: "OK" ends it with IDCANCEL.
INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
