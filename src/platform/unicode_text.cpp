// The UTF-8 / UTF-16 codec and the names' case fold. Linked into the runtime:
// no STL, no allocation.
#include "platform/unicode_text.h"

#include <cstring>

namespace {

bool IsSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// One stretch of the fold: Run maps every character of [first, last] by
// delta; Pairs holds upper and lower letters alternately from first (an
// upper one), so each lower letter maps to the one before it.
enum class FoldKind : uint8_t { Run, Pairs };
struct FoldRange {
  uint16_t first;
  uint16_t last;
  int16_t delta;
  FoldKind kind;
};

// Sorted by first; no two overlap.
const FoldRange FoldRanges[] = {
    {0x0061, 0x007A, -32, FoldKind::Run},    // a..z
    {0x00B5, 0x00B5, 743, FoldKind::Run},    // micro sign: Greek capital mu
    {0x00E0, 0x00F6, -32, FoldKind::Run},    // à..ö
    {0x00F8, 0x00FE, -32, FoldKind::Run},    // ø..þ
    {0x00FF, 0x00FF, 121, FoldKind::Run},    // ÿ: Ÿ
    {0x0100, 0x012F, 0, FoldKind::Pairs},    // Ā ā .. Į į
    {0x0131, 0x0131, -232, FoldKind::Run},   // dotless i: I
    {0x0132, 0x0137, 0, FoldKind::Pairs},    // Ĳ ĳ .. Ķ ķ
    {0x0139, 0x0148, 0, FoldKind::Pairs},    // Ĺ ĺ .. Ň ň
    {0x014A, 0x0177, 0, FoldKind::Pairs},    // Ŋ ŋ .. Ŷ ŷ (Œ œ, Š š among them)
    {0x0179, 0x017E, 0, FoldKind::Pairs},    // Ź ź .. Ž ž
    {0x017F, 0x017F, -300, FoldKind::Run},   // long s: S
    {0x03AC, 0x03AC, -38, FoldKind::Run},    // ά
    {0x03AD, 0x03AF, -37, FoldKind::Run},    // έ ή ί
    {0x03B1, 0x03C1, -32, FoldKind::Run},    // α..ρ
    {0x03C2, 0x03C2, -31, FoldKind::Run},    // final sigma: Σ
    {0x03C3, 0x03CB, -32, FoldKind::Run},    // σ..ϋ
    {0x03CC, 0x03CC, -64, FoldKind::Run},    // ό
    {0x03CD, 0x03CE, -63, FoldKind::Run},    // ύ ώ
    {0x0430, 0x044F, -32, FoldKind::Run},    // а..я
    {0x0450, 0x045F, -80, FoldKind::Run},    // ѐ..џ
    {0x0460, 0x0481, 0, FoldKind::Pairs},    // Ѡ ѡ .. Ҁ ҁ
    {0x048A, 0x04BF, 0, FoldKind::Pairs},    // Ҋ ҋ .. Ҿ ҿ
    {0x04C1, 0x04CE, 0, FoldKind::Pairs},    // Ӂ ӂ .. Ӎ ӎ
    {0x04CF, 0x04CF, -15, FoldKind::Run},    // ӏ: Ӏ
    {0x04D0, 0x04FF, 0, FoldKind::Pairs},    // Ӑ ӑ .. Ӿ ӿ
    {0xFF41, 0xFF5A, -32, FoldKind::Run},    // fullwidth a..z
};

}  // namespace

uint32_t DecodeUtf8Char(const uint8_t* text, size_t length, size_t* at) {
  size_t i = *at;
  uint32_t lead = text[i];
  *at = i + 1;
  if (lead < 0x80) return lead;
  size_t extra;
  uint32_t code, least;
  // C0, C1 and F5..FF start only overlong or too large sequences.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return InvalidUtf8;
  }
  if (length - i - 1 < extra) return InvalidUtf8;
  for (size_t k = 1; k <= extra; ++k) {
    uint32_t next = text[i + k];
    if ((next & 0xC0) != 0x80) return InvalidUtf8;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > MaxCodePoint || IsSurrogate(code)) return InvalidUtf8;
  *at = i + 1 + extra;
  return code;
}

size_t EncodeUtf8Char(uint32_t code, uint8_t* out) {
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

bool Utf16UnitsOf(const char* text, size_t length, size_t* units) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t at = 0, count = 0;
  while (at < length) {
    uint32_t code = DecodeUtf8Char(bytes, length, &at);
    if (code == InvalidUtf8) return false;
    count += code >= 0x10000 ? 2 : 1;
  }
  *units = count;
  return true;
}

bool IsValidUtf8(const char* text, size_t length) {
  size_t units;
  return Utf16UnitsOf(text, length, &units);
}

TextStatus Utf8ToUtf16(const char* text, size_t length, uint16_t* out, size_t capacity, size_t* written) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t at = 0, count = 0;
  if (written != nullptr) *written = 0;
  if (capacity > 0) out[0] = 0;
  while (at < length) {
    uint32_t code = DecodeUtf8Char(bytes, length, &at);
    if (code == InvalidUtf8) return TextStatus::BadUtf8;
    size_t need = code >= 0x10000 ? 2 : 1;
    if (capacity - count <= need) return TextStatus::NoRoom;  // the NUL needs one more
    if (need == 2) {
      code -= 0x10000;
      out[count++] = static_cast<uint16_t>(0xD800 | (code >> 10));
      out[count++] = static_cast<uint16_t>(0xDC00 | (code & 0x3FF));
    } else {
      out[count++] = static_cast<uint16_t>(code);
    }
  }
  if (capacity == 0) return TextStatus::NoRoom;
  out[count] = 0;
  if (written != nullptr) *written = count;
  return TextStatus::Ok;
}

TextStatus Utf16ToUtf8(const uint16_t* text, size_t length, char* out, size_t capacity, size_t* written) {
  size_t count = 0;
  if (written != nullptr) *written = 0;
  if (capacity > 0) out[0] = '\0';
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xDC00 && code <= 0xDFFF) return TextStatus::BadUtf16;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return TextStatus::BadUtf16;
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    uint8_t bytes[4];
    size_t n = EncodeUtf8Char(code, bytes);
    if (capacity == 0 || capacity - count <= n) return TextStatus::NoRoom;
    memcpy(out + count, bytes, n);
    count += n;
  }
  if (capacity == 0) return TextStatus::NoRoom;
  out[count] = '\0';
  if (written != nullptr) *written = count;
  return TextStatus::Ok;
}

uint32_t FoldNameChar(uint32_t code) {
  if (code > 0xFFFF) return code;
  size_t low = 0, high = sizeof FoldRanges / sizeof FoldRanges[0];
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    const FoldRange& range = FoldRanges[middle];
    if (code < range.first) {
      high = middle;
    } else if (code > range.last) {
      low = middle + 1;
    } else if (range.kind == FoldKind::Run) {
      return static_cast<uint32_t>(static_cast<int32_t>(code) + range.delta);
    } else {
      return (code - range.first) % 2 == 1 ? code - 1 : code;
    }
  }
  return code;
}

int CompareNamesIgnoringCase(const char* first, const char* second) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(first);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(second);
  size_t lengthA = strlen(first), lengthB = strlen(second);
  size_t i = 0, j = 0;
  while (i < lengthA && j < lengthB) {
    size_t startA = i, startB = j;
    uint32_t ca = DecodeUtf8Char(a, lengthA, &i), cb = DecodeUtf8Char(b, lengthB, &j);
    uint32_t ka = ca == InvalidUtf8 ? MaxCodePoint + 1 + a[startA] : FoldNameChar(ca);
    uint32_t kb = cb == InvalidUtf8 ? MaxCodePoint + 1 + b[startB] : FoldNameChar(cb);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (i < lengthA) return 1;
  if (j < lengthB) return -1;
  return 0;
}
