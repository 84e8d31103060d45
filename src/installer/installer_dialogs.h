// The installer's four modal dialogs (welcome, progress, finish, rollback) and
// the folder browser that can change the installation directory.
#pragma once

#include <windows.h>

#include "engine/install_worker.h"

// What the finish dialog ends with: whether its "Run" box was left ticked.
inline constexpr INT_PTR FinishLeaveProduct = 0;
inline constexpr INT_PTR FinishRunProduct = 1;

// Template 101/201: ends with IDC_FINISH_BUTTON (install) or IDCANCEL (a
// confirmed cancel).
INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 103/109: starts the worker and, once it has ended, puts its result
// where the dialog's parameter (a WorkerResult*) points; ends with IDOK.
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

// The progress dialog as the worker reports to it.
struct ProgressView {
  HWND dialog;
  HWND bar;  // null with the template that has no bar
};
// The observer through which the worker reports to view, on the worker's thread:
// the path line, the bar, the Cancel button, the abort and file-in-use
// questions. view must outlive the worker.
WorkerObserver ProgressViewObserver(ProgressView* view);
// "The setup is not finished! Do you really want to abort?" (caption "Confirm",
// Yes/No); true when the answer is Yes.
bool ConfirmAbort(HWND owner);

// True when the path of every file of this run's table under candidate, and the
// unpack run's temporary name, stays within the path limit.
bool InstallDirAcceptable(const char* candidate);
// For a product of folders: true when every installed path fits below dir;
// otherwise logs and shows the longest path (owner: its box's owner), sets
// the exit code "could not start", and gives false. True for a product
// without a file table, whose files are checked as they are written.
bool TablePathsAcceptable(HWND owner, const char* dir);
