// UTF-8 paths in the Win32 tests, read and removed through the wide calls
// whatever the ANSI code page holds.
#pragma once

#include <set>
#include <string>

std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
// Everything below the UTF-8 folder dir: files by their path below it,
// folders with a backslash after; empty when dir is missing.
std::set<std::string> WideTreeOf(const std::string& dir);
// Removes everything below the UTF-8 folder dir (never below a drive's root);
// dir itself stays.
void ClearWideFolder(const std::string& dir);
