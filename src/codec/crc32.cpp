// Slicing by four: table k holds the CRC of a byte followed by k zero bytes, so
// four input bytes cost four lookups and no per-bit work.
#include "codec/crc32.h"

namespace {

struct Crc32Tables {
  uint32_t t[4][256];
};

constexpr Crc32Tables MakeTables() {
  Crc32Tables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables.t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 4; ++k) {
      uint32_t previous = tables.t[k - 1][n];
      tables.t[k][n] = tables.t[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}

// Built by the compiler: no start-up work and nothing shared to initialise.
constexpr Crc32Tables Tables = MakeTables();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = Tables.t;
  uint32_t c = ~crc;
  while (length >= 4) {
    c ^= static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
         (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
    data += 4;
    length -= 4;
  }
  while (length-- > 0) c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}
