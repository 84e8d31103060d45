/*
 * Turns UTF-16 code units, read low byte first, into UTF-8, joining surrogate pairs and replacing
 * unpaired halves with U+FFFD.
 */
#include "common/wide_text.h"

#include "platform/unicode_text.h"

void AppendUtf8(uint32_t c, std::string* out) {
  uint8_t bytes[4];
  size_t n = EncodeUtf8Char(c, bytes);
  out->append(reinterpret_cast<const char*>(bytes), n);
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // A high half followed by a low half forms one code point: D83D DE00 gives 0x10000 + (0x3D
      // << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

std::string Utf16LeToUtf8(const uint8_t* bytes, size_t count, bool stopAtNul) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < count; ++i) {
    // bytes must hold 2 * count bytes.
    uint16_t unit = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit == 0 && stopAtNul) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}
