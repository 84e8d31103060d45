// The installer's four modal dialogs (welcome, progress, finish, rollback) and
// the folder browser that can change the installation directory.
#pragma once

#include <windows.h>

// What the finish dialog ends with: whether its "Run" box was left ticked.
inline constexpr INT_PTR FinishLeaveProduct = 0;
inline constexpr INT_PTR FinishRunProduct = 1;

// Template 101/201: ends with IDC_FINISH_BUTTON (install) or IDCANCEL (a
// confirmed cancel).
INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 103/109: starts the worker, ends with its exit code.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 102/202: ends with FinishRunProduct or FinishLeaveProduct.
INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 103: rolls the run back from its journal, ends with IDOK.
INT_PTR CALLBACK RollbackDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Lets the user choose the folder that receives the product folder; true when
// the installation directory was changed.
bool BrowseForInstallDir(HWND owner);
// The folder browser's callback: pre-selects the current directory.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);

// True when every installed file's path under candidate, and the unpack run's
// temporary name, stays within the path limit.
bool InstallDirAcceptable(const char* candidate);
