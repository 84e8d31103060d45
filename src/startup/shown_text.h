// Texts in UTF-8 that the user reads (the paths of a table of UTF-8 names, in
// a message or the progress line): through the wide calls on the NT family,
// looked up so that the image imports nothing Windows 95 lacks; on 9x in the
// system's code page, a '?' for a character it lacks. The log keeps the bytes.
#pragma once

#include <windows.h>

#include <cstddef>

// text (UTF-8) in the system's code page into out of size bytes, NUL-ended: a
// '?' for a character it lacks (and for a byte that is not UTF-8), cut when
// it does not fit.
void ShownAnsiText(const char* text, char* out, size_t size);
// SetWindowText with text in UTF-8.
BOOL SetWindowTextUtf8(HWND window, const char* text);
// MessageBox with text in UTF-8; the caption is the program's own (ANSI).
int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type);
