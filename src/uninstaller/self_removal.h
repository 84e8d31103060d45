// Self-removal: a running program cannot delete its own file, so the uninstaller's
// last act writes a batch into the user's temporary folder that deletes the
// program's file once it has ended, removes the emptied folder and then itself.
// Each uninstaller writes a batch of its own name, so that two run at once
// (two products removed together) never share one.
#pragma once

#include <windows.h>

#include <cstddef>

// The batch's name: "DU" and six hexadecimal digits (a short name, which every
// interpreter runs unquoted), ".bat", in the temporary folder.
inline constexpr char SelfRemovalBatchFormat[] = "DU%06lX.bat";

// The longest program path the batch is formatted for, NUL included; the
// running program's own path is shorter still (PathCapacity).
inline constexpr size_t SelfRemovalPathLimit = 260;

// Room for the batch text: three paths of up to 259 characters, each of which may
// double in length when every character is a '%', plus the fixed lines.
inline constexpr size_t SelfRemovalTextCapacity = 4096;

// Levels of the retry bound that the uninstaller writes. Each level counts ten,
// so the batch gives up after 10 to the power of this many attempts to delete the
// program's file: far more than the few dozen milliseconds the program needs to
// end, yet a file that can never be deleted no longer keeps the batch running.
inline constexpr int SelfRemovalRetryLevels = 6;

// Writes into directory (capacity bytes) the folder of path: the path cut at its
// last backslash, where a trail byte of a double-byte character of codePage is
// never taken for one. False when there is no backslash or no room.
bool ProgramDirectoryOf(const char* path, unsigned codePage, char* directory, size_t capacity);

// Formats the batch (at batchPath) that deletes programPath (giving up after 10 to the power
// retryLevels attempts, 1 to 9 levels), rmdirs its folder and deletes itself, into text (capacity
// bytes, NUL-terminated; the batch is the text without the NUL). Each '%' of a path is doubled so
// that the interpreter reads it back as one. Returns the text's length, or 0 when a path holds a
// byte that no Windows file name can hold (a control character, '"', '<', '>' or '|', which could
// end a command or start another) or when the text does not fit.
size_t FormatSelfRemovalBatch(const char* programPath, const char* batchPath, unsigned codePage,
                              int retryLevels, char* text, size_t capacity);

// Formats the command line that runs the batch at batchPath: on the Windows 95/98/Me
// family (platformId VER_PLATFORM_WIN32_WINDOWS) with comspec set, the interpreter
// followed by " /C " and the path; otherwise the path alone. A path with a blank is
// quoted. comspec is null when "COMSPEC" is not set. Returns the length, or 0 when it
// does not fit or the path holds a '%' (which the interpreter would expand) or a byte
// no file name holds.
size_t FormatBatchCommandLine(DWORD platformId, const char* comspec, const char* batchPath, char* line,
                              size_t capacity);

// Writes a batch of its own name into the temporary folder for the running program
// and starts it hidden, suspended and at idle priority, then raises this program's
// own priority so that it ends first. Without a temporary folder that can be
// written, the program's file and folder stay.
void StartSelfRemoval();
