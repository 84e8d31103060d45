// The UTF-8 / UTF-16 codec and the names' case fold: one table of texts both
// ways, the refusals, the room checks, and the fold's letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/unicode_text.h"

namespace {

// Each unit becomes four hex digits and a space; the 8-byte part holds those five characters and
// the NUL. Comparing hex text makes a failure show the units, for example "D83D DE00 " for a pair.
std::string Hex(const std::u16string& units) {
  std::string out;
  char part[8];
  for (char16_t u : units) {
    snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(u));
    out += part;
  }
  return out;
}

// Each UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence gives two), so size + 1
// units hold any valid result and its NUL. Only the units written are kept.
std::u16string ToUtf16(const std::string& text, TextStatus* status) {
  std::vector<uint16_t> out(text.size() + 1);
  size_t written = 0;
  *status = Utf8ToUtf16(text.data(), text.size(), out.data(), out.size(), &written);
  return std::u16string(out.begin(), out.begin() + static_cast<long>(written));
}

TEST(UnicodeText, Utf8AndUtf16BothWays) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;  // empty with expected BadUtf8
    TextStatus expected;
  };
  // The refused cases cover each way a sequence can break. These include overlong forms at every
  // length, encoded surrogates, values past U+10FFFF, lead bytes that cannot start a sequence,
  // stray or missing continuation bytes, and a lone code-page byte.
  const Case cases[] = {
      {"ASCII", "Setup.exe", u"Setup.exe", TextStatus::Ok},
      {"empty", "", u"", TextStatus::Ok},
      {"Latin-1", "caf\xC3\xA9", u"caf\u00E9", TextStatus::Ok},
      {"Greek", "\xCE\xA9", u"\u03A9", TextStatus::Ok},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E", TextStatus::Ok},
      {"outside the BMP", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", TextStatus::Ok},
      {"the last character", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", TextStatus::Ok},
      {"the BMP's last", "\xEF\xBF\xBF", u"\uFFFF", TextStatus::Ok},
      {"two-byte overlong", "\xC0\xAF", u"", TextStatus::BadUtf8},
      {"C1 lead, overlong", "\xC1\xBF", u"", TextStatus::BadUtf8},
      {"three-byte overlong", "\xE0\x9F\xBF", u"", TextStatus::BadUtf8},
      {"four-byte overlong", "\xF0\x8F\xBF\xBF", u"", TextStatus::BadUtf8},
      {"a high surrogate in UTF-8", "\xED\xA0\xBD", u"", TextStatus::BadUtf8},
      {"a low surrogate in UTF-8", "\xED\xB8\x80", u"", TextStatus::BadUtf8},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"", TextStatus::BadUtf8},
      {"F5 lead", "\xF5\x80\x80\x80", u"", TextStatus::BadUtf8},
      {"a lone continuation", "a\x80", u"", TextStatus::BadUtf8},
      {"cut at the end", "ab\xE6\x97", u"", TextStatus::BadUtf8},
      {"a code page byte", "caf\xE9", u"", TextStatus::BadUtf8},
      {"ASCII where a continuation belongs", "\xC3(", u"", TextStatus::BadUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextStatus status;
    std::u16string units = ToUtf16(c.utf8, &status);
    EXPECT_EQ(status, c.expected);
    size_t count = 0;
    // The counting and validating functions must agree with the converter on every case, returning
    // true exactly when conversion succeeds.
    EXPECT_EQ(Utf16UnitsOf(c.utf8.data(), c.utf8.size(), &count), c.expected == TextStatus::Ok);
    EXPECT_EQ(IsValidUtf8(c.utf8.data(), c.utf8.size()), c.expected == TextStatus::Ok);
    if (c.expected != TextStatus::Ok) continue;
    EXPECT_EQ(Hex(units), Hex(c.utf16));
    EXPECT_EQ(count, c.utf16.size());
    // And back.
    std::vector<char> back(c.utf8.size() + 1);
    size_t written = 0;
    ASSERT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units.data()), units.size(), back.data(), back.size(),
                          &written),
              TextStatus::Ok);
    EXPECT_EQ(std::string(back.data(), written), c.utf8);
    EXPECT_EQ(back[written], '\0');
  }
}

TEST(UnicodeText, UnpairedSurrogatesAreRefused) {
  // Each text holds a high surrogate with no low one after it, or a low one with no high one
  // before it. The last holds a valid pair preceded by an extra high surrogate. A null written
  // pointer is accepted.
  const std::u16string cases[] = {u"\xD83D", u"a\xD83Dz", u"\xDE00", u"\xDE00\xD83D", u"\xD83D\xD83D\xDE00"};
  for (const std::u16string& units : cases) {
    SCOPED_TRACE(Hex(units));
    char out[32];
    EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(units.data()), units.size(), out, sizeof out, nullptr),
              TextStatus::BadUtf16);
  }
}

TEST(UnicodeText, OutputMustHoldItsNul) {
  // "abc" needs 3 units plus a NUL, so capacity 3 is refused, and written is reset from 99 to 0 on
  // refusal. A four-byte character needs a pair plus a NUL, 3 units. Even empty text needs room
  // for its NUL, so capacity 0 is refused.
  uint16_t wide[3];
  size_t written = 99;
  EXPECT_EQ(Utf8ToUtf16("abc", 3, wide, 3, &written), TextStatus::NoRoom);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Utf8ToUtf16("ab", 2, wide, 3, &written), TextStatus::Ok);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", 4, wide, 2, nullptr), TextStatus::NoRoom) << "a pair and its NUL";
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", 4, wide, 3, nullptr), TextStatus::Ok);
  EXPECT_EQ(Utf8ToUtf16("", 0, wide, 0, nullptr), TextStatus::NoRoom);

  // Ω takes two UTF-8 bytes, so the output needs three bytes once the NUL is counted.
  const uint16_t omega[] = {0x03A9};
  char narrow[3];
  EXPECT_EQ(Utf16ToUtf8(omega, 1, narrow, 2, nullptr), TextStatus::NoRoom);
  EXPECT_EQ(Utf16ToUtf8(omega, 1, narrow, 3, nullptr), TextStatus::Ok);
  EXPECT_STREQ(narrow, "\xCE\xA9");
}

// Every character through both directions: what goes in comes back.
TEST(UnicodeText, EveryCharacterRoundTrips) {
  // The surrogate range is skipped because UTF-8 refuses encoded surrogates. wide[3] holds a pair
  // and its NUL, and back[5] holds four bytes and their NUL. ASSERT stops the loop at the first
  // failure instead of reporting over a million.
  for (uint32_t code = 1; code <= MaxCodePoint; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    uint8_t bytes[4];
    size_t n = EncodeUtf8Char(code, bytes);
    size_t at = 0;
    ASSERT_EQ(DecodeUtf8Char(bytes, n, &at), code);
    ASSERT_EQ(at, n);
    uint16_t wide[3];
    size_t units = 0;
    ASSERT_EQ(Utf8ToUtf16(reinterpret_cast<const char*>(bytes), n, wide, 3, &units), TextStatus::Ok);
    char back[5];
    size_t written = 0;
    ASSERT_EQ(Utf16ToUtf8(wide, units, back, sizeof back, &written), TextStatus::Ok);
    ASSERT_EQ(std::string(back, written), std::string(reinterpret_cast<char*>(bytes), n)) << code;
  }
}

TEST(UnicodeText, FoldForNames) {
  struct Case {
    uint32_t code;
    uint32_t upper;
    const char* what;
  };
  // The fold maps a lower-case letter to its upper-case form and leaves everything else alone.
  // That includes letters whose upper case is more than one character (sharp s, ŉ, ΐ) and dotted
  // I, which stays apart from I. Long s and dotless i fold to plain S and I, and ÿ folds outside
  // Latin-1, to U+0178.
  const Case cases[] = {
      {'a', 'A', "ASCII"},         {'Z', 'Z', "upper stays"},     {'_', '_', "no letter"},
      {0xE9, 0xC9, "é"},           {0xF7, 0xF7, "÷"},             {0xFF, 0x178, "ÿ"},
      {0xB5, 0x39C, "micro sign"}, {0xDF, 0xDF, "sharp s"},       {0x101, 0x100, "ā"},
      {0x100, 0x100, "Ā"},         {0x131, 'I', "dotless i"},     {0x130, 0x130, "dotted I"},
      {0x138, 0x138, "kra"},       {0x13A, 0x139, "ĺ"},           {0x149, 0x149, "ŉ"},
      {0x153, 0x152, "œ"},         {0x161, 0x160, "š"},           {0x17E, 0x17D, "ž"},
      {0x17F, 'S', "long s"},      {0x3C9, 0x3A9, "ω"},           {0x3C2, 0x3A3, "final sigma"},
      {0x3AC, 0x386, "ά"},         {0x3AF, 0x38A, "ί"},           {0x3CC, 0x38C, "ό"},
      {0x3CE, 0x38F, "ώ"},         {0x390, 0x390, "ΐ"},           {0x3B0, 0x3B0, "ΰ"},
      {0x3CA, 0x3AA, "ϊ"},         {0x430, 0x410, "а"},           {0x44F, 0x42F, "я"},
      {0x451, 0x401, "ё"},         {0x45F, 0x40F, "џ"},           {0x461, 0x460, "ѡ"},
      {0x48B, 0x48A, "ҋ"},         {0x4C2, 0x4C1, "ӂ"},           {0x4CE, 0x4CD, "ӎ"},
      {0x4CF, 0x4C0, "ӏ"},         {0x4FF, 0x4FE, "ӿ"},           {0xFF41, 0xFF21, "fullwidth a"},
      {0xFF5A, 0xFF3A, "fullwidth z"}, {0xFF5B, 0xFF5B, "after them"}, {0x65E5, 0x65E5, "日"},
      {0x1F600, 0x1F600, "outside the BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FoldNameChar(c.code), c.upper);
  }
  // An upper-case letter is never folded further: one fold is its form.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) ASSERT_EQ(FoldNameChar(FoldNameChar(code)), FoldNameChar(code)) << code;
}

TEST(UnicodeText, NamesCompareByTheFold) {
  EXPECT_EQ(CompareNamesIgnoringCase("\xD0\xB0\xD0\xB1", "\xD0\x90\xD0\x91"), 0);  // аб АБ
  // Ordering is by folded characters, so "a" sorts before "B" even though 'B' is below 'a' in
  // ASCII, and a prefix sorts before any longer name.
  EXPECT_LT(CompareNamesIgnoringCase("a", "B"), 0);
  EXPECT_GT(CompareNamesIgnoringCase("b", "A"), 0);
  EXPECT_LT(CompareNamesIgnoringCase("a", "ab"), 0);
  EXPECT_GT(CompareNamesIgnoringCase("a\xFF", "a\xCE\xA9"), 0) << "an invalid byte sorts above every character";
  EXPECT_NE(CompareNamesIgnoringCase("a\xE9", "a\xC9"), 0) << "invalid bytes are not folded";
}

}  // namespace
