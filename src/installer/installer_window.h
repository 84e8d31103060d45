// The installer's mode of the shell window: its steps (welcome, install, finish,
// rollback) and its run without any window. The shell window runs the loop.
#pragma once

#include <windows.h>

// Runs the installer; returns the exit code FinishDeployment chooses (without
// switches the shell window's WM_QUIT code).
int RunInstaller(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                 int showCommand);
// The installer's steps, each opened when the 50 ms state timer fires.
enum class InstallState : int {
  End = 1,       // destroy the window, which ends the program
  Install = 2,   // the progress dialog and the worker
  Finish = 3,    // the finish dialog
  Welcome = 4,   // check the setup, then the welcome dialog
  Rollback = 5,  // undo a cancelled or failed installation
};

// Sets the state that the next expiry of the state timer acts on; a second call
// before it fires replaces the state and restarts the timer.
void SetInstallState(InstallState state);
// Starts the product's main program if the finish dialog's box was left ticked.
void LaunchProductAtExit();
// Opens the program's own file as the setup archive; on failure tells the user
// (or the log) that the setup is truncated, records exit code 1 and returns false:
// nothing has been written then.
bool PrepareSetupArchive(HWND owner);
// Sets InstallDir to the checked /DIR, or else the installed copy's folder, or
// else the default, and logs it.
void SetDefaultOrDeploymentDir();
// Looks for an installed copy of the product (finishing what a killed run left
// there), logs what the run amounts to and sets InstallDir; finishes a journal
// left in InstallDir too. Once at start, before the setup's archive is opened.
void PrepareForInstalledCopy();
