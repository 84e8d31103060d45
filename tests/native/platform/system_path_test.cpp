// A runtime path in the system's forms: the wide form with "\\?\" past the
// plain limit, and the exact ANSI form through a stand-in code page that, like
// the system's, puts a look-alike where best fit allows it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system_path.h"

namespace {

// Calls WidePathOf into a buffer of capacity units, then trims the result to the units written.
// The default of 1100 is well above every case in the table. The checks after the table pass 264
// and 265 to probe the exact room needed.
std::u16string Wide(const std::string& path, PathStatus* status, size_t capacity = 1100) {
  std::u16string out(capacity, u'\0');
  size_t written = 0;
  *status = WidePathOf(path.c_str(), reinterpret_cast<uint16_t*>(&out[0]), capacity, &written);
  out.resize(written);
  return out;
}

std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(SystemPath, WideFormTakesThePrefixPastThePlainLimit) {
  const std::string fits = "C:\\" + Repeat("n", 256);         // 259 units
  const std::string over = "C:\\" + Repeat("n", 257);         // 260
  // The share part is 12 units ("\\srv\share\") plus 250, 262 in all, so it takes the UNC form. In
  // that form the prefix "\\?\UNC\" replaces the two leading backslashes.
  const std::string share = "\\\\srv\\share\\" + Repeat("\xCE\xA9", 250);
  struct Case {
    const char* what;
    std::string path;
    PathStatus expected;
    std::u16string wide;
  };
  // A long path is prefixed only when it is absolute and free of '/', "." and ".." parts, because
  // the system passes a "\\?\" path on without normalizing it. A short path keeps such parts and
  // leaves them to the system. A path that already has the prefix keeps a single prefix.
  const Case cases[] = {
      {"short", "C:\\P\\\xCE\xA9.txt", PathStatus::Ok, u"C:\\P\\\u03A9.txt"},
      {"at the limit", fits, PathStatus::Ok, u"C:\\" + std::u16string(256, u'n')},
      {"past it", over, PathStatus::Ok, u"\\\\?\\C:\\" + std::u16string(257, u'n')},
      {"a share past it", share, PathStatus::Ok, u"\\\\?\\UNC\\srv\\share\\" + std::u16string(250, u'\u03A9')},
      {"prefixed already", "\\\\?\\" + over, PathStatus::Ok, u"\\\\?\\C:\\" + std::u16string(257, u'n')},
      {"relative and long", Repeat("n", 300), PathStatus::NotPrefixable, u""},
      {"a slash in a long path", "C:\\a/" + Repeat("n", 300), PathStatus::NotPrefixable, u""},
      {"a dot-dot in a long path", "C:\\a\\..\\" + Repeat("n", 300), PathStatus::NotPrefixable, u""},
      {"a dot in a long path", "C:\\.\\" + Repeat("n", 300), PathStatus::NotPrefixable, u""},
      {"a dot-dot in a short path is the system's", "C:\\a\\..\\b", PathStatus::Ok, u"C:\\a\\..\\b"},
      {"not UTF-8", "C:\\caf\xE9", PathStatus::BadUtf8, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathStatus status;
    std::u16string wide = Wide(c.path, &status);
    EXPECT_EQ(status, c.expected);
    if (c.expected == PathStatus::Ok) {
      EXPECT_TRUE(wide == c.wide) << wide.size() << " units";
    }
  }
  PathStatus status;
  Wide(over, &status, 264);  // the prefix, the 260 units, no NUL
  EXPECT_EQ(status, PathStatus::NoRoom);
  // The prefixed form is 4 + 260 = 264 units, so 264 leaves no unit for the NUL, while 265 = 4 +
  // 260 + 1 holds it.
  Wide(over, &status, 265);
  EXPECT_EQ(status, PathStatus::Ok);
}

// Code page 1252 as the system converts it: undefined characters become the
// default '?', and best fit gives look-alikes for some (Ω to O, ē to e) as
// a conversion without WC_NO_BEST_FIT_CHARS would.
size_t ToAnsi(void*, const uint16_t* text, size_t units, char* out, size_t capacity, bool* usedDefault) {
  // Returning 0 when the units outrun capacity reports no room. Each unit becomes exactly one
  // byte, so the count returned equals units. usedDefault is set only for the '?' fallback;
  // best-fit look-alikes leave it false.
  if (units > capacity) return 0;
  *usedDefault = false;
  for (size_t i = 0; i < units; ++i) {
    uint16_t u = text[i];
    if (u < 0x100) {
      out[i] = static_cast<char>(u);
    } else if (u == 0x20AC) {
      out[i] = static_cast<char>(0x80);
    } else if (u == 0x03A9) {
      out[i] = 'O';  // best fit
    } else if (u == 0x0113) {
      out[i] = 'e';  // best fit
    } else {
      out[i] = '?';
      *usedDefault = true;
    }
  }
  return units;
}

// Reverses the one-byte mapping: 0x80 goes back to the euro sign and every other byte to the unit
// of the same value. So a best-fit 'O' comes back as 'O', not as the Ω that went in.
size_t ToWide(void*, const char* text, size_t bytes, uint16_t* out, size_t capacity) {
  if (bytes > capacity) return 0;
  for (size_t i = 0; i < bytes; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    out[i] = b == 0x80 ? 0x20AC : b;
  }
  return bytes;
}

TEST(SystemPath, AnsiFormOnlyWhenExact) {
  // Both functions ignore their void* argument, so the converter's last member can be null.
  const AnsiConverter western = {ToAnsi, ToWide, nullptr};
  struct Case {
    const char* what;
    std::string path;
    PathStatus expected;
    const char* ansi;
  };
  // The look-alike cases leave usedDefault false, yet they expect NoAnsiForm, so AnsiPathOf must
  // detect them by some means other than that flag. The "past the plain limit" path is 260 bytes,
  // which fits in out[300], so its NoRoom comes from the path's length, not from the buffer.
  const Case cases[] = {
      {"ASCII", "C:\\Program Files\\App\\a.txt", PathStatus::Ok, "C:\\Program Files\\App\\a.txt"},
      {"Latin-1", "C:\\P\\caf\xC3\xA9", PathStatus::Ok, "C:\\P\\caf\xE9"},
      {"the euro sign", "C:\\P\\\xE2\x82\xAC", PathStatus::Ok, "C:\\P\\\x80"},
      {"Greek: only a look-alike", "C:\\P\\\xCE\xA9.txt", PathStatus::NoAnsiForm, ""},
      {"a macron: only a look-alike", "C:\\P\\\xC4\x93", PathStatus::NoAnsiForm, ""},
      {"Japanese: the default character", "C:\\P\\\xE6\x97\xA5", PathStatus::NoAnsiForm, ""},
      {"outside the BMP", "C:\\P\\\xF0\x9F\x98\x80", PathStatus::NoAnsiForm, ""},
      {"past the plain limit", "C:\\" + Repeat("n", 257), PathStatus::NoRoom, ""},
      {"not UTF-8", "C:\\caf\xE9", PathStatus::BadUtf8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char out[300];
    EXPECT_EQ(AnsiPathOf(c.path.c_str(), western, out, sizeof out), c.expected);
    if (c.expected == PathStatus::Ok) {
      EXPECT_STREQ(out, c.ansi);
    }
  }
  // "C:\abc" is six bytes and needs a seventh for its NUL, so a six-byte buffer refuses it, while
  // the five-byte "C:\ab" fits.
  char small[6];
  EXPECT_EQ(AnsiPathOf("C:\\abc", western, small, sizeof small), PathStatus::NoRoom) << "six bytes and the NUL";
  EXPECT_EQ(AnsiPathOf("C:\\ab", western, small, sizeof small), PathStatus::Ok);
}

}  // namespace
