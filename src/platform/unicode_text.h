// The one UTF-8 / UTF-16 codec of the program and the packager, and the case
// fold that names are compared by. Pure: no system call, no allocation, so the
// runtime relies on no code page support of the system it runs on (the oldest
// systems have no UTF-8 conversion of their own).
//
// Both directions are strict: an overlong sequence, a surrogate written in
// UTF-8, a value above U+10FFFF, a cut sequence and an unpaired surrogate in
// UTF-16 are refused, never replaced.
#pragma once

#include <cstddef>
#include <cstdint>

// What DecodeUtf8Char gives for a byte that starts no valid sequence: above
// every character, so it never equals one.
inline constexpr uint32_t InvalidUtf8 = 0xFFFFFFFFu;
inline constexpr uint32_t MaxCodePoint = 0x10FFFF;

enum class TextStatus : uint8_t {
  Ok,
  BadUtf8,   // an invalid, overlong, cut or surrogate sequence
  BadUtf16,  // an unpaired surrogate
  NoRoom,    // the output (with its NUL) does not fit
};

// Decodes the character at text[*at..length) (*at below length) and moves *at
// past it; a byte that starts no valid sequence gives InvalidUtf8 and *at
// moves one byte.
uint32_t DecodeUtf8Char(const uint8_t* text, size_t length, size_t* at);
// Writes code (a character: not a surrogate, at most MaxCodePoint) as UTF-8
// into out (room for 4 bytes); the bytes written.
size_t EncodeUtf8Char(uint32_t code, uint8_t* out);
// True when the length bytes at text are valid UTF-8.
bool IsValidUtf8(const char* text, size_t length);
// The UTF-16 units of the length bytes of UTF-8 at text; false when they are
// not valid UTF-8.
bool Utf16UnitsOf(const char* text, size_t length, size_t* units);

// length bytes of UTF-8 to UTF-16, NUL-ended, into out of capacity units;
// *written (may be null) gets the units without the NUL.
TextStatus Utf8ToUtf16(const char* text, size_t length, uint16_t* out, size_t capacity, size_t* written);
// length units of UTF-16 to UTF-8, NUL-ended, into out of capacity bytes;
// *written (may be null) gets the bytes without the NUL.
TextStatus Utf16ToUtf8(const uint16_t* text, size_t length, char* out, size_t capacity, size_t* written);

// The upper-case form of a character as names are compared: the Unicode
// simple uppercase mapping for ASCII, Latin-1, Latin Extended-A, Greek (the
// basic letters, the tonos letters, final sigma), Cyrillic (U+0400..U+04FF)
// and fullwidth Latin; every other character is its own. For these letters it
// is the fold of the NT file system's upcase table; where the two could
// differ (micro sign, dotless i, long s) it folds, which can only refuse two
// names Windows would keep apart, never let two names meet on a disk.
uint32_t FoldNameChar(uint32_t code);
// Compares two NUL-ended UTF-8 names by FoldNameChar: <0, 0, >0. A byte of an
// invalid sequence compares as itself, above every character.
int CompareNamesIgnoringCase(const char* first, const char* second);
