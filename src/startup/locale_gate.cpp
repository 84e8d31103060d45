/*
 * Decides whether the program may run under the thread's locale, and whether a program path
 * selects the uninstaller. IsBlockedLocale reads the language id and, only when it is needed, the
 * time zone; IsBlockedLocaleFor makes the decision from those values alone.
 */
#include "startup/locale_gate.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

bool IsBlockedLocaleFor(uint32_t flags, uint16_t languageId, bool timeZoneValid, int32_t bias) {
  // A Windows LANGID keeps the primary language in its low 10 bits and the sublanguage in its high
  // 6.
  unsigned primary = languageId & 0x3FF;
  unsigned sublanguage = languageId >> 10;
  bool blocked = false;
  switch (primary) {
    case 0x04:
      if (flags & LocaleBlockChinese) {
        int32_t hours = -bias / 60;  // truncates toward zero: UTC+5:45 is 5
        // For example, a Bias of -480 gives hours 8, which is inside 6..9. A time zone that could
        // not be read never blocks.
        blocked = sublanguage == 0x02 && timeZoneValid && hours >= 6 && hours <= 9;
      }
      break;
    case 0x19: blocked = (flags & LocaleBlockRussian) != 0; break;
    case 0x1E: blocked = (flags & LocaleBlockThai) != 0; break;
    case 0x01: blocked = (flags & LocaleBlockArabic) != 0; break;
    default: break;
  }
  return blocked ? 1 : 0;
}

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int FindNoCase(const char* text, const char* pattern) {
  size_t m = std::strlen(pattern);
  size_t n = std::strlen(text);
  // An empty pattern is found at position 1, even in empty text.
  if (n < m) return 0;
  for (size_t p = 0; p + m <= n; ++p) {
    size_t k = 0;
    while (k < m && FoldAscii(text[p + k]) == FoldAscii(pattern[k])) ++k;
    // The position is 1-based so that 0 can mean absent: "uninst" in "C:\Uninst.exe" returns 4.
    if (k == m) return static_cast<int>(p + 1);
  }
  return 0;
}

bool SelectsUninstaller(const char* path) { return FindNoCase(path, UninstallerPathWord) != 0; }

#ifdef _WIN32
bool IsBlockedLocale(uint32_t flags) {
  uint16_t languageId = LOWORD(GetThreadLocale());
  // The time zone is read only for the one test that needs it.
  bool valid = false;
  int32_t bias = 0;
  if ((languageId & 0x3FF) == 0x04) {
    TIME_ZONE_INFORMATION zone = {};
    valid = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    bias = zone.Bias;
  }
  return IsBlockedLocaleFor(flags, languageId, valid, bias);
}
#endif
