// Helpers of the Win32 tests: host paths, scratch folders, running programs
// (the packager among them), and driving another program's windows the way a
// person would.
#pragma once

#include <windows.h>

#include <string>

// A path given by the build (a Unix path under Wine) as a Windows path.
std::string WindowsPathOf(const std::string& hostPath);
// A fresh, empty folder under the temporary directory; the name is appended to it.
std::string MakeScratchFolder(const std::string& name);
// Removes a folder and everything below it; missing is fine.
void RemoveTree(const std::string& path);
bool CopyFileTo(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);
// Starts a program (quoted path plus arguments); returns its process handle or null.
HANDLE StartProgram(const std::string& path, const std::string& arguments = "",
                    DWORD* processId = nullptr);
// Polls for a top-level window of the class (and title, if given) owned by the
// process; null after timeoutMs.
HWND WaitForWindow(const char* className, const char* title, DWORD processId, DWORD timeoutMs);
// Waits for the process to end; returns its exit code, or STILL_ACTIVE after the timeout.
DWORD WaitForExit(HANDLE process, DWORD timeoutMs);
// Waits as WaitForExit, then ends the process if it still runs and closes the handle.
DWORD FinishProgram(HANDLE process, DWORD timeoutMs);
// Runs mksetup.exe (MKSETUP) as FinishProgram waits for it, its standard output
// (without the console's carriage returns) into *output when given; 0xFFFFFFFF
// when it cannot start.
DWORD RunMksetup(const std::string& arguments, DWORD timeoutMs, std::string* output = nullptr);
// The uninstaller's self-removal batches ("DU*.bat") in the temporary folder,
// their names joined by blanks; empty when none is left.
std::string SelfRemovalBatchesLeft();
