/*
 * These tests check the PC1 stream cipher and the byte mask. Crypt keys a fresh Pc1Stream and
 * transforms a copy of the data in place. The stream's state carries from one call to the next, so
 * split calls match a single call, and two streams do not disturb each other. A key of nullptr
 * behaves as DefaultRecordKey. ApplyByteMask XORs in the low byte of its value, so applying it
 * twice restores the data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/pc1_cipher.h"

namespace {

// The bytes are the low 8 bits of each mt19937 output, so the same seed always gives the same
// buffer.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

constexpr Pc1Direction Pc1Encipher = Pc1Direction::Encipher;
constexpr Pc1Direction Pc1Decipher = Pc1Direction::Decipher;

// The data is taken by value so the caller's vector stays as it was. Each call starts from the
// key's initial state.
std::vector<uint8_t> Crypt(const char* key, std::vector<uint8_t> data, Pc1Direction direction) {
  Pc1Stream cipher;
  Pc1SetKey(cipher, key);
  Pc1Crypt(cipher, data.data(), static_cast<int32_t>(data.size()), direction);
  return data;
}

// The plain bytes are i * 17 + 3 truncated to 8 bits: 3, 20, 37 and so on, up to 258, which wraps
// to 2. The fixed cipher bytes tie the output to data enciphered earlier.
TEST(Pc1Cipher, KnownBytes) {
  // Enciphered by the cipher as setups in the field were written.
  std::vector<uint8_t> plain(16);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 17 + 3);
  const std::vector<uint8_t> known = {0x80, 0xEF, 0x65, 0x41, 0x77, 0xA8, 0x91, 0xDA,
                                      0xD4, 0x9C, 0x20, 0xA3, 0x73, 0xF3, 0x2D, 0xB8};
  EXPECT_EQ(Crypt("Ember", plain, Pc1Encipher), known);
  EXPECT_EQ(Crypt("Ember", known, Pc1Decipher), plain);
}

// The 300 bytes go through in turns of 7, which is 42 full chunks and a last one of 6. Each stream
// must still match its own single-call result.
TEST(Pc1Cipher, StreamsRunInterleavedAsAlone) {
  auto a = Bytes(300, 21);
  auto b = Bytes(300, 22);
  auto wantA = Crypt(DirectoryKey, a, Pc1Encipher);
  auto wantB = Crypt(nullptr, b, Pc1Encipher);
  Pc1Stream first;
  Pc1Stream second;
  Pc1SetKey(first, DirectoryKey);
  Pc1SetKey(second, nullptr);
  for (size_t at = 0; at < a.size(); at += 7) {
    int32_t n = static_cast<int32_t>(std::min<size_t>(7, a.size() - at));
    Pc1Crypt(first, a.data() + at, n, Pc1Encipher);
    Pc1Crypt(second, b.data() + at, n, Pc1Encipher);
  }
  EXPECT_EQ(a, wantA);
  EXPECT_EQ(b, wantB);
}

// The lengths include 0 and sizes on both sides of 40 and 1280. Only from 8 bytes up must the
// ciphertext differ from the plaintext.
TEST(Pc1Cipher, RoundTripsEveryLength) {
  for (size_t n : {0u, 1u, 2u, 3u, 10u, 39u, 40u, 1052u, 1280u, 4099u}) {
    SCOPED_TRACE(n);
    auto plain = Bytes(n, 7 + static_cast<uint32_t>(n));
    auto cipher = Crypt(DirectoryKey, plain, Pc1Encipher);
    if (n >= 8) {
      EXPECT_NE(cipher, plain);
    }
    EXPECT_EQ(Crypt(DirectoryKey, cipher, Pc1Decipher), plain);
  }
}

// Cuts 0 and 1000 make one of the two calls zero-length.
TEST(Pc1Cipher, SplitCallsEqualOneCall) {
  auto plain = Bytes(1000, 3);
  auto whole = Crypt(nullptr, plain, Pc1Encipher);
  for (size_t cut : {0u, 1u, 499u, 1000u}) {
    SCOPED_TRACE(cut);
    auto split = plain;
    Pc1Stream cipher;
    Pc1SetKey(cipher, nullptr);
    Pc1Crypt(cipher, split.data(), static_cast<int32_t>(cut), Pc1Encipher);
    Pc1Crypt(cipher, split.data() + cut, static_cast<int32_t>(plain.size() - cut), Pc1Encipher);
    EXPECT_EQ(split, whole);
  }
}

// Enciphering 64 bytes after the empty call must match a fresh stream, which shows the empty call
// moved no state.
TEST(Pc1Cipher, ZeroLengthChangesNeitherBufferNorState) {
  auto plain = Bytes(64, 11);
  auto expected = Crypt("Ember", plain, Pc1Encipher);
  Pc1Stream cipher;
  Pc1SetKey(cipher, "Ember");
  uint8_t untouched = 0x5A;
  Pc1Crypt(cipher, &untouched, 0, Pc1Encipher);
  EXPECT_EQ(untouched, 0x5A);
  auto actual = plain;
  Pc1Crypt(cipher, actual.data(), static_cast<int32_t>(actual.size()), Pc1Encipher);
  EXPECT_EQ(actual, expected);
}

// In these cases names that agree in their first 10 characters encipher alike, while a difference
// anywhere in those 10 does not.
TEST(Pc1Cipher, KeyNameRules) {
  auto plain = Bytes(200, 5);
  struct Case {
    const char* label;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"no name is the record key", nullptr, DefaultRecordKey, true},
      {"first 10 characters agree", "ABCDEFGHIJxyz", "ABCDEFGHIJ", true},
      {"longer than 13, first 10 agree", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJqrstuv", true},
      {"differ inside the first 10", "ABCDEFGHIJ", "ABCDEFGHIK", false},
      {"short name differs from longer one", "KILN", "KILNS", false},
      {"directory and record keys differ", DirectoryKey, DefaultRecordKey, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Crypt(c.a, plain, Pc1Encipher) == Crypt(c.b, plain, Pc1Encipher), c.same);
  }
}

TEST(Pc1Cipher, WrongKeyGivesOtherBytes) {
  auto plain = Bytes(40, 9);
  auto cipher = Crypt(DirectoryKey, plain, Pc1Encipher);
  EXPECT_NE(Crypt("OTHER", cipher, Pc1Decipher), plain);
}

// 0x100 has low byte 0 and so changes nothing. 0x1FF acts as 0xFF.
TEST(ByteMask, AppliesLowByteOnlyAndUndoesItself) {
  auto plain = Bytes(300, 1);
  struct Case {
    uint32_t value;
    bool changes;
  } cases[] = {{0, false}, {0x100, false}, {0x5A, true}, {0x1FF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto data = plain;
    ApplyByteMask(data.data(), static_cast<uint32_t>(data.size()), c.value);
    EXPECT_EQ(data != plain, c.changes);
    if (c.changes) {
      EXPECT_EQ(data[0], static_cast<uint8_t>(plain[0] ^ (c.value & 0xFF)));
    }
    ApplyByteMask(data.data(), static_cast<uint32_t>(data.size()), c.value);
    EXPECT_EQ(data, plain);
  }
}

}  // namespace
