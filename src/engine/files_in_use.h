// Files in use: which program holds a file open, where the system can tell (the
// Restart Manager of Windows Vista and later, loaded at run time), and having
// the system delete a file it could not delete now at the next restart.
#pragma once

// Room for a holder's name, NUL included.
inline constexpr int FileHolderNameSize = 128;

// The name of a program that holds path (UTF-8 when utf8, else ANSI) open
// into name (FileHolderNameSize bytes, ANSI); false when the system cannot
// tell (no Restart Manager, or it names none).
bool FindFileHolder(const char* path, char* name, bool utf8 = false);

// Has the system delete path at the next restart (MoveFileExA, looked up at run
// time); false where the system cannot (the 9x family, or no right to).
bool DeleteAtRestart(const char* path);
