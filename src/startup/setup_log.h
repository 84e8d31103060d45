// The log of an unattended run (/LOG): plain text, one time-stamped line per
// event, written as it happens so that it is complete whenever the program ends.
// Both threads may write to it. Every call is a no-op while no log is open.
#pragma once

#include <windows.h>

// Room for one log line, time stamp and line end included; a longer line is cut.
inline constexpr int LogLineSize = 1024;
// Room for the log's path, NUL included.
inline constexpr int LogPathSize = 260;

// Opens the log: path replaced when given, else a new file
// "%TEMP%\<productName> Setup Log YYYY-MM-DD #NNN.txt" with the first free NNN
// from 001. True when the log is open; false when it could not be created (nothing was
// written then).
bool OpenSetupLog(const char* path, const char* productName);
// 1 while a log is open.
bool SetupLogIsOpen();
// The open log's path (empty while none is open).
const char* SetupLogPath();
// Appends one line: the local time, then the text formatted into a fixed buffer.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends "what: path (Win32 error N: system text)"; without the error when it is 0.
void LogFailure(const char* what, const char* path, DWORD error);
// Closes the log.
void CloseSetupLog();
// Closes the open log so that another program (this setup started again) may
// write the same file; ResumeSetupLog opens it again and appends.
void HandOverSetupLog();
void ResumeSetupLog();
// The default log's file name for that product, day and number, into name
// (LogPathSize bytes) after the folder; false when it does not fit.
bool DefaultLogPath(const char* folder, const char* productName, const SYSTEMTIME& day, int number,
                   char* path);
