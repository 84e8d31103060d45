/*
 * Runs a byte-wise stream cipher whose whole state is one Pc1Stream. Pc1SetKey fills KeyBuffer
 * from a name and zeroes ChainWord and MixWord. Each Pc1Crypt call then draws one keystream byte
 * per buffer byte and folds that plaintext byte back into the key. A stream must therefore be
 * keyed first, and its calls must cover the same bytes in the same order on both sides.
 * ApplyByteMask is separate and keeps no state.
 */
#include "codec/pc1_cipher.h"

#include <cstring>

namespace {

// One keystream byte; moves ChainWord and MixWord on.
uint8_t NextKeystreamByte(Pc1Stream& c) {
  uint16_t w = 0;
  uint16_t keystream = 0;
  for (int i = 0; i < 5; ++i) {
    uint16_t k = static_cast<uint16_t>(c.KeyBuffer[2 * i] * 256 + c.KeyBuffer[2 * i + 1]);
    w ^= k;
    uint16_t d = static_cast<uint16_t>((c.ChainWord + i) * 20021 + w * 346 + c.MixWord);
    c.MixWord = static_cast<uint16_t>(w * 346);
    w = static_cast<uint16_t>(w * 20021 + 1);
    c.ChainWord = d;
    keystream ^= static_cast<uint16_t>(w ^ d);
  }
  // The 16-bit result is folded into one byte; for example, 0x1234 gives 0x12 ^ 0x34 = 0x26.
  return static_cast<uint8_t>((keystream >> 8) ^ (keystream & 0xFF));
}

void AbsorbPlainByte(Pc1Stream& c, uint8_t plain) {
  // Both directions pass the plaintext byte, never the ciphertext byte, so an enciphering stream
  // and a deciphering stream stay in step.
  for (int j = 0; j < 10; ++j) c.KeyBuffer[j] ^= plain;
}

}  // namespace

void Pc1SetKey(Pc1Stream& c, const char* name) {
  c.MixWord = 0;
  c.ChainWord = 0;
  if (name == nullptr) name = DefaultRecordKey;
  size_t length = std::strlen(name);
  // A name of 14 or more bytes gives only its first 14 bytes and no terminator; a shorter one is
  // copied with its terminator into a zeroed buffer.
  if (length > 13) {
    std::memcpy(c.KeyBuffer, name, 14);
  } else {
    std::memset(c.KeyBuffer, 0, sizeof c.KeyBuffer);
    std::memcpy(c.KeyBuffer, name, length + 1);
  }
}

void Pc1Crypt(Pc1Stream& c, void* buffer, int32_t length, Pc1Direction direction) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (int32_t n = 0; n < length; ++n) {
    uint8_t m = NextKeystreamByte(c);
    if (direction == Pc1Direction::Decipher) {
      uint8_t plain = static_cast<uint8_t>(p[n] ^ m);
      AbsorbPlainByte(c, plain);
      p[n] = plain;
    } else {
      uint8_t plain = p[n];
      AbsorbPlainByte(c, plain);
      p[n] = static_cast<uint8_t>(plain ^ m);
    }
  }
}

void ApplyByteMask(void* buffer, uint32_t length, uint32_t value) {
  // Only the low 8 bits count, so 0x1FF masks with 0xFF, while 0x100 passes this test and still
  // leaves every byte unchanged.
  if (value == 0) return;
  uint8_t mask = static_cast<uint8_t>(value & 0xFF);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint32_t n = 0; n < length; ++n) p[n] ^= mask;
}
