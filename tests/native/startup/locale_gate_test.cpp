/*
 * Table tests for the locale gate and the uninstaller check. IsBlockedLocaleFor decides from a
 * flag mask, a language id, whether the time zone could be read and its bias whether a locale
 * counts as blocked. FindNoCase gives a one-based match position with case folding for A..Z only,
 * and SelectsUninstaller accepts a path holding "uninst" anywhere.
 */
#include <gtest/gtest.h>

#include "startup/locale_gate.h"

namespace {

// Four flag bits, one per language: the cases clear 1 for Russian, 2 for Thai, 4 for Chinese and 8
// for Arabic.
constexpr uint32_t AllFlags = 15;

// Packs a language id as MAKELANGID does, with the sublanguage from bit 10 up and the primary
// language in the low ten bits.
uint16_t Lang(unsigned primary, unsigned sub) { return static_cast<uint16_t>((sub << 10) | primary); }

TEST(IsBlockedLocale, Table) {
  struct Case {
    const char* label;
    uint32_t flags;
    uint16_t language;
    bool zoneValid;
    int32_t bias;  // minutes; UTC+8 is -480
    // 1 means blocked. Russian is blocked even with an unreadable zone, and Thai and Arabic in the
    // zones tried. Simplified Chinese is blocked only with a readable bias from -570 to -360
    // minutes, so UTC+6 and UTC+9:30 are in while UTC+5:45 and UTC+10 are out; the other Chinese
    // sublanguages are never blocked.
    int blocked;
  } cases[] = {
      {"Russian, any zone", AllFlags, Lang(0x19, 1), true, 0, 1},
      {"Russian, zone unreadable", AllFlags, Lang(0x19, 1), false, 0, 1},
      {"Thai", AllFlags, Lang(0x1E, 1), true, -420, 1},
      {"Arabic (Saudi)", AllFlags, Lang(0x01, 1), true, -180, 1},
      {"Arabic (Egypt)", AllFlags, Lang(0x01, 3), true, -120, 1},
      {"Simplified Chinese UTC+8", AllFlags, Lang(0x04, 2), true, -480, 1},
      {"Simplified Chinese UTC+6", AllFlags, Lang(0x04, 2), true, -360, 1},
      {"Simplified Chinese UTC+5:45", AllFlags, Lang(0x04, 2), true, -345, 0},
      {"Simplified Chinese UTC+9:30", AllFlags, Lang(0x04, 2), true, -570, 1},
      {"Simplified Chinese UTC+10", AllFlags, Lang(0x04, 2), true, -600, 0},
      {"Simplified Chinese UTC-8", AllFlags, Lang(0x04, 2), true, 480, 0},
      {"Simplified Chinese, zone unreadable", AllFlags, Lang(0x04, 2), false, -480, 0},
      {"Traditional Chinese UTC+8", AllFlags, Lang(0x04, 1), true, -480, 0},
      {"Hong Kong Chinese UTC+8", AllFlags, Lang(0x04, 3), true, -480, 0},
      {"English UTC+8", AllFlags, Lang(0x09, 1), true, -480, 0},
      {"German", AllFlags, Lang(0x07, 1), true, -60, 0},
      {"Russian without its flag", AllFlags & ~1u, Lang(0x19, 1), true, 0, 0},
      {"Thai without its flag", AllFlags & ~2u, Lang(0x1E, 1), true, 0, 0},
      {"Chinese without its flag", AllFlags & ~4u, Lang(0x04, 2), true, -480, 0},
      {"Arabic without its flag", AllFlags & ~8u, Lang(0x01, 1), true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsBlockedLocaleFor(c.flags, c.language, c.zoneValid, c.bias), c.blocked);
  }
}

TEST(FindNoCase, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    // One-based, 0 for no match. "Uninst" starts at offset 27 of the first path, so 28. An empty
    // pattern matches at 1, even in empty text. '[' and '{' differ by the same 0x20 bit as a case
    // pair, so folding by that bit alone would merge them.
    int position;
  } cases[] = {
      {"C:\\Program Files\\Brenvaldt\\Uninst.exe", "uninst", 28},
      {"C:\\UNINSTALL.EXE", "uninst", 4},
      {"C:\\Uninstallers\\SETUP.EXE", "uninst", 4},
      {"C:\\Downloads\\SETUP.EXE", "uninst", 0},
      {"uninst", "uninst", 1},
      {"unins", "uninst", 0},
      {"", "uninst", 0},
      {"abc", "", 1},
      {"", "", 1},
      {"xuNiNsT", "UNINST", 2},
      {"[uninst", "{uninst", 0},  // only A..Z fold: '[' and '{' stay different
      {"\xC4uninst", "\xE4uninst", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(FindNoCase(c.text, c.pattern), c.position);
  }
}

// The one rule both the start and the packager's check of file 0 use.
TEST(SelectsUninstaller, AnywhereInThePathInAnyCase) {
  // The whole six letters are needed: "UNINS.EXE" falls one short.
  struct Case {
    const char* path;
    bool uninstaller;
  } cases[] = {
      {"C:\\Program Files\\Brenvaldt\\Uninst.exe", true},
      {"C:\\UNINSTALL.EXE", true},
      {"C:\\Uninstallers\\SETUP.EXE", true},  // a folder's name counts too
      {"C:\\Downloads\\SETUP.EXE", false},
      {"C:\\Downloads\\UNINS.EXE", false},
      {"Remove.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SelectsUninstaller(c.path), c.uninstaller);
  }
}

}  // namespace
