// The Win32 file calls of the portable core. On Windows they are the system's
// own; elsewhere the compat layer (posix_files.cpp) provides exactly these over
// POSIX, with the behaviour the core relies on.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

typedef void* HANDLE;
typedef void* HMODULE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_GEN_FAILURE 31u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_NEGATIVE_SEEK 131u

// Opens a file; sharing, security, attributes and template are accepted and ignored.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);
// Reads up to count bytes; fewer only at the end of the file or on an error.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD read, void* overlapped);
// Writes count bytes; *written tells how many reached the file.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written, void* overlapped);
// Moves the file position; returns the new low 32 bits or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
// Returns the low 32 bits of the size, the high ones through sizeHigh.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE handle);
// The running program's path (module must be null), cut to size - 1 characters.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
DWORD GetLastError();
void SetLastError(DWORD error);
#endif
