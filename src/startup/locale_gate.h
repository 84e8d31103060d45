// The locale gate and the mode test of the program's start.
#pragma once

#include <cstdint>

enum LocaleBlockFlags : uint32_t {
  LocaleBlockRussian = 1,
  LocaleBlockThai = 2,
  LocaleBlockChinese = 4,  // Simplified Chinese with a standard offset of UTC+6..+9
  LocaleBlockArabic = 8,
};

// The gate's decision from its readings: the thread's language id, whether the
// time zone could be read, and its Bias in minutes (UTC = local + Bias).
bool IsBlockedLocaleFor(uint32_t flags, uint16_t languageId, bool timeZoneValid, int32_t bias);

// 1-based position of pattern in text, ASCII letters compared without case; 0 if absent.
int FindNoCase(const char* text, const char* pattern);

// The word whose presence in a program's path selects the uninstaller.
inline constexpr char UninstallerPathWord[] = "uninst";
// True when the program at path runs as the uninstaller: its path holds
// UninstallerPathWord in any letter case, anywhere, folders included. The
// packager holds file 0's name to the same rule.
bool SelectsUninstaller(const char* path);

#ifdef _WIN32
// True when the calling thread's locale must not run the program.
bool IsBlockedLocale(uint32_t flags);
#endif
