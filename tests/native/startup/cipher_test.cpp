/*
 * Tests a cipher keyed by name, whose state is shared between calls. Pc1SetKey sets the key, and
 * each Pc1Crypt call transforms bytes in place while carrying the state on. So a buffer may be
 * processed in pieces, but it must be keyed again before each independent run. Deciphering with
 * the same key restores the plaintext. ApplyByteMask is a separate XOR with one byte. The data
 * comes from seeded generators, so each run sees the same bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/pc1_cipher.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Sets the key again on every call, so each result does not depend on earlier calls. The vector is
// taken by value and returned changed.
std::vector<uint8_t> Crypt(const char* key, std::vector<uint8_t> data, int direction) {
  Pc1SetKey(key);
  Pc1Crypt(data.data(), static_cast<int32_t>(data.size()), direction);
  return data;
}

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

TEST(Pc1Cipher, SplitCallsEqualOneCall) {
  auto plain = Bytes(1000, 3);
  // A null key is accepted; the rules test below shows it acts as the default record key. Cuts 0
  // and 1000 make one of the two calls zero-length.
  auto whole = Crypt(nullptr, plain, Pc1Encipher);
  for (size_t cut : {0u, 1u, 499u, 1000u}) {
    SCOPED_TRACE(cut);
    auto split = plain;
    Pc1SetKey(nullptr);
    Pc1Crypt(split.data(), static_cast<int32_t>(cut), Pc1Encipher);
    Pc1Crypt(split.data() + cut, static_cast<int32_t>(plain.size() - cut), Pc1Encipher);
    EXPECT_EQ(split, whole);
  }
}

TEST(Pc1Cipher, ZeroLengthChangesNeitherBufferNorState) {
  auto plain = Bytes(64, 11);
  auto expected = Crypt("Ember", plain, Pc1Encipher);
  Pc1SetKey("Ember");
  uint8_t untouched = 0x5A;
  // A zero-length call between keying and the real run must change neither the byte nor the cipher
  // state, or actual would differ from expected.
  Pc1Crypt(&untouched, 0, Pc1Encipher);
  EXPECT_EQ(untouched, 0x5A);
  auto actual = plain;
  Pc1Crypt(actual.data(), static_cast<int32_t>(actual.size()), Pc1Encipher);
  EXPECT_EQ(actual, expected);
}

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
