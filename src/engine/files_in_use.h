// Which program holds a file open, where the system can tell: the Restart
// Manager of Windows Vista and later, loaded at run time.
#pragma once

// Room for a holder's name, NUL included.
inline constexpr int FileHolderNameSize = 128;

// The name of a program that holds path open into name (FileHolderNameSize
// bytes); false when the system cannot tell (no Restart Manager, or it names none).
bool FindFileHolder(const char* path, char* name);
