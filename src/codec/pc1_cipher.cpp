#include "codec/pc1_cipher.h"

#include <cstring>

namespace {

struct Pc1CipherState {
  uint8_t KeyBuffer[14];  // only the first 10 bytes take part; every byte changes them
  uint16_t ChainWord;
  uint16_t MixWord;
  uint16_t KeystreamWord;
} cipher;

// One keystream byte; moves ChainWord and MixWord on.
uint8_t NextKeystreamByte() {
  uint16_t w = 0;
  cipher.KeystreamWord = 0;
  for (int i = 0; i < 5; ++i) {
    uint16_t k = static_cast<uint16_t>(cipher.KeyBuffer[2 * i] * 256 + cipher.KeyBuffer[2 * i + 1]);
    w ^= k;
    uint16_t d = static_cast<uint16_t>((cipher.ChainWord + i) * 20021 + w * 346 + cipher.MixWord);
    cipher.MixWord = static_cast<uint16_t>(w * 346);
    w = static_cast<uint16_t>(w * 20021 + 1);
    cipher.ChainWord = d;
    cipher.KeystreamWord ^= static_cast<uint16_t>(w ^ d);
  }
  return static_cast<uint8_t>((cipher.KeystreamWord >> 8) ^ (cipher.KeystreamWord & 0xFF));
}

void AbsorbPlainByte(uint8_t plain) {
  for (int j = 0; j < 10; ++j) cipher.KeyBuffer[j] ^= plain;
}

}  // namespace

void Pc1SetKey(const char* name) {
  cipher.MixWord = 0;
  cipher.ChainWord = 0;
  if (name == nullptr) name = DefaultRecordKey;
  size_t length = std::strlen(name);
  if (length > 13) {
    std::memcpy(cipher.KeyBuffer, name, 14);
  } else {
    std::memset(cipher.KeyBuffer, 0, sizeof cipher.KeyBuffer);
    std::memcpy(cipher.KeyBuffer, name, length + 1);
  }
}

void Pc1Crypt(void* buffer, int32_t length, int direction) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (int32_t n = 0; n < length; ++n) {
    uint8_t m = NextKeystreamByte();
    if (direction == Pc1Decipher) {
      uint8_t plain = static_cast<uint8_t>(p[n] ^ m);
      AbsorbPlainByte(plain);
      p[n] = plain;
    } else {
      uint8_t plain = p[n];
      AbsorbPlainByte(plain);
      p[n] = static_cast<uint8_t>(plain ^ m);
    }
  }
}

void ApplyByteMask(void* buffer, uint32_t length, uint32_t value) {
  if (value == 0) return;
  uint8_t mask = static_cast<uint8_t>(value & 0xFF);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint32_t n = 0; n < length; ++n) p[n] ^= mask;
}
