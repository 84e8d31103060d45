/*
 * Converts between UTF-8 and Windows code page 1252, one byte per character, using the core's
 * UTF-8 decoder and a table for 0x80..0x9F, the only bytes where 1252 departs from Latin-1. The
 * conversion to 1252 fails with a message on the first character that has no byte, while the
 * conversions back never fail. FoldName and ShownName prepare UTF-8 names for comparison and for
 * messages.
 */
#include "common/text_codec.h"

#include <cstdint>
#include <cstdio>

#include "common/wide_text.h"
#include "platform/unicode_text.h"

namespace {

// Code page 1252 at 0x80..0x9F; 0 marks the five unassigned bytes. The rest of
// the page is Latin-1, the same numbers as Unicode.
const uint16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at text[*i] with the core's codec; false on a malformed one.
bool NextCodePoint(const std::string& text, size_t* i, uint32_t* c) {
  uint32_t value = DecodeUtf8Char(reinterpret_cast<const uint8_t*>(text.data()), text.size(), i);
  if (value == InvalidUtf8) return false;
  *c = value;
  return true;
}

// The code point of one code page 1252 byte; U+FFFD for the unassigned ones.
uint32_t AnsiCodePoint(uint8_t b) {
  if (b < 0x80 || b > 0x9F) return b;
  return HighControls[b - 0x80] != 0 ? HighControls[b - 0x80] : 0xFFFD;
}

}  // namespace

// Stops at the first bad character, leaving *ansi with the bytes converted before it. The error
// names the character, so U+4E2D gives "holds U+4E2D, which code page 1252 cannot represent".
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi, std::string* error) {
  ansi->clear();
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t c = 0;
    if (!NextCodePoint(utf8, &i, &c)) {
      *error = "is not valid UTF-8";
      return false;
    }
    int byte = -1;
    // Code points U+0080..U+009F fall through to the table search and match no entry, so they are
    // refused.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<int>(c);
    } else {
      // A reverse search of the table; the zero entries mark unassigned bytes and are skipped.
      for (int k = 0; k < 32; ++k)
        if (HighControls[k] != 0 && HighControls[k] == c) byte = 0x80 + k;
    }
    if (byte < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      *error = std::string("holds ") + code + ", which code page 1252 cannot represent";
      return false;
    }
    ansi->push_back(static_cast<char>(byte));
  }
  return true;
}

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  for (char ch : ansi) AppendUtf8(AnsiCodePoint(static_cast<uint8_t>(ch)), &out);
  return out;
}

std::u32string AnsiToCodePoints(const std::string& ansi) {
  std::u32string out;
  for (char ch : ansi) out.push_back(AnsiCodePoint(static_cast<uint8_t>(ch)));
  return out;
}

std::string FoldName(const std::string& utf8) {
  std::string out;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // The byte at the start of a malformed sequence is copied unchanged, so names with bad bytes
  // still compare by those bytes.
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    uint32_t c = DecodeUtf8Char(bytes, utf8.size(), &i);
    if (c == InvalidUtf8) {
      out.push_back(utf8[start]);
    } else {
      AppendUtf8(FoldNameChar(c), &out);
    }
  }
  return out;
}

std::string ShownName(const std::string& text) {
  std::string out;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    // Valid sequences are copied byte for byte. For a bad one, the byte at its start is written
    // out as text, so "caf" followed by byte 0xE9 shows as caf\xE9.
    if (DecodeUtf8Char(bytes, text.size(), &i) == InvalidUtf8) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[start]);
      out += escaped;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}
