// Driving the uninstaller (and the installer before it) the way a person would:
// start the program, find its dialog by caption, read a control's text, click.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The path of the program file that the build gives in the environment variable,
// as a Windows path; empty when it is not set.
std::string ProgramFromEnvironment(const char* variable);

// Starts a command line with the given current directory and without the test's
// console, as from the desktop; the process handle, or null.
HANDLE StartCommand(const std::string& commandLine, const char* currentDirectory, DWORD* processId);

// A visible dialog (class "#32770") with this caption, owned by the process; null
// after timeoutMs.
HWND WaitForDialog(const char* caption, DWORD processId, DWORD timeoutMs);

// The text of one control of a window in another process.
std::string ControlText(HWND dialog, int controlId);

// Clicks a button: its BN_CLICKED notification, posted to the dialog.
void ClickButton(HWND dialog, int controlId);

// Presses Enter in the dialog: the dialog manager picks the button.
void PressEnter(HWND dialog);

// Polls the condition every 50 ms; true as soon as it holds, false after timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Writes a small file (the two bytes "MZ").
bool WriteSmallFile(const std::string& path);

// Removes the folder that MakeScratchFolder put the given folder in, if that is
// empty by now, so that a test run leaves nothing in the temporary folder.
void RemoveScratchParent(const std::string& folder);
// Deletes every such batch.
void RemoveSelfRemovalBatches();
