// The running program's own path, read the one way every part of the runtime
// reads it.
#pragma once

#include <cstddef>

// Room for a path the runtime works with: the program's own path, the
// installation directory and every installed file's path are at most 255
// characters, NUL included in this many bytes.
inline constexpr size_t PathCapacity = 256;

// Writes the running program's full path into path (PathCapacity bytes). False,
// with path empty, when the system cannot tell it or it does not fit: a cut path
// would name some other file.
bool OwnProgramPath(char* path);
