// An unattended run: the switches the program was started with, the exit code
// that a deployment tool reads, and the message boxes that take their default
// answer instead of waiting for a person.
#pragma once

#include <windows.h>

#include "startup/command_line.h"

// Exit codes of a run with switches (a run without any keeps its own).
enum DeploymentExitCode : int {
  ExitInstalled = 0,         // installed (or removed) completely
  ExitCouldNotStart = 1,     // stopped before anything was written
  ExitCancelledBefore = 2,   // the user cancelled before anything was written
  ExitInstallFailed = 4,     // a fatal error during the installation, rolled back
  ExitCancelledDuring = 5,   // the user cancelled during the installation, rolled back
};

// What the command line asked for; all zero until StartDeployment has read it.
const SetupOptions& CommandLineOptions();

// Reads the command line with that program's switch set, opens the log when one
// is asked for and writes its first lines (the command line, the options, the
// program's path and version), and handles /? and a refused switch. A run that
// the locale gate stops (blockedLocale) ends with 1 and shows nothing. Returns
// -1 when the run goes on (always without switches), else the exit code to end with.
int StartDeployment(const char* commandLine, SwitchSet switchSet, const char* modulePath,
                    bool blockedLocale);

// True when the run was started with any switch: the exit codes above hold.
bool IsUnattended();
// 1 under /VERYSILENT (or /S): no window at all.
bool IsVerySilent();
// 1 under /SILENT without /VERYSILENT: the background and the progress only.
bool IsSilent();

// Records how the run ends for a run with switches; the last call counts.
void SetDeploymentResult(int exitCode);
// The exit code to return: the recorded one when the run had switches, else
// interactiveCode. Logs it and closes the log.
int FinishDeployment(int interactiveCode);

// True under /VERYSILENT or /SUPPRESSMSGBOXES: no message box is shown.
bool MessageBoxesSuppressed();
// MessageBoxA for an unattended run: under /VERYSILENT or /SUPPRESSMSGBOXES no
// box is shown and the default answer (Yes to a question, Cancel to Retry or
// Cancel, else OK) is returned; the text and the answer are logged either way.
// utf8: text is UTF-8 (it names a path of a UTF-8 table) and is shown so.
int SetupMessageBox(HWND owner, const char* text, const char* caption, UINT type, bool utf8 = false);

// Stops a run before anything is written: shows text (caption "Install") as
// SetupMessageBox would, logs it and records exit code 1. The caller then ends
// the run without writing anything.
// utf8: text is UTF-8, as SetupMessageBox takes it.
void FailBeforeWriting(HWND owner, const char* text, bool utf8 = false);
