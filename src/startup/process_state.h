// State that both modes share for the whole process.
#pragma once

#include <windows.h>

// The installation directory: at most 255 characters, no trailing backslash.
extern char InstallDir[256];
