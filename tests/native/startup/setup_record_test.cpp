/*
 * Tests how a setup record is unlocked and read. UnlockSetupRecord takes a container of a tag
 * word, a length word and a PC1-enciphered body, checks both words and deciphers the body in
 * place. The fields are then read straight from the SetupRecord struct. RecordText copies a text
 * field no further than its slot, and IsRecordMarker matches a fixed pair of 32-bit words stored
 * little-endian.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

// A container of the given length whose body is "body" text enciphered under
// the record key, followed by room up to 2048 + 8 bytes.
std::vector<uint8_t> Container(int32_t length, uint32_t tag = SetupRecordTag) {
  // 8 header bytes, 2048 body bytes and 16 spare, so even a length of 2047 leaves bytes past the
  // body to check.
  std::vector<uint8_t> bytes(8 + 2048 + 16, 0);
  StoreLe32(bytes.data(), tag);
  StoreLe32(bytes.data() + 4, static_cast<uint32_t>(length));
  // Byte i holds i * 7 modulo 256, so each deciphered byte can be checked against its offset.
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  // Only lengths the unlock accepts are enciphered; refused containers keep the plain pattern and
  // must still hold it afterwards.
  if (length > 0 && length < 2048) {
    Pc1Stream cipher;
    Pc1SetKey(cipher, nullptr);
    Pc1Crypt(cipher, bytes.data() + 8, length, Pc1Direction::Encipher);
  }
  return bytes;
}

TEST(UnlockSetupRecord, AcceptsAndRefusesLengths) {
  struct Case {
    const char* label;
    int32_t length;
    uint32_t tag;
    bool result;
  } cases[] = {
      {"record length", SetupRecordBodySize, SetupRecordTag, true},
      {"one byte", 1, SetupRecordTag, true},
      {"2047 is the longest", 2047, SetupRecordTag, true},
      {"2048 is refused", 2048, SetupRecordTag, false},
      {"0 is refused", 0, SetupRecordTag, false},
      {"-1 is refused", -1, SetupRecordTag, false},
      {"wrong tag", SetupRecordBodySize, SetupRecordTag ^ 1, false},
      {"the marker itself", static_cast<int32_t>(RecordMarkerSecondWord), RecordMarkerFirstWord, false},
  };
  // Lengths 1 to 2047 pass. 0, negatives and 2048 are refused, and so are a wrong tag and a
  // container that starts with the record marker's two words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto bytes = Container(c.length, c.tag);
    auto before = bytes;
    EXPECT_EQ(UnlockSetupRecord(bytes.data()), c.result);
    // A refusal must leave every byte as it was, header and body alike.
    if (!c.result) {
      EXPECT_EQ(bytes, before) << "a refused container stays untouched";
      continue;
    }
    EXPECT_EQ(std::memcmp(bytes.data(), before.data(), 8), 0) << "tag and length stay";
    // Deciphering restores the pattern over exactly length bytes.
    for (int32_t i = 0; i < c.length; ++i)
      ASSERT_EQ(bytes[8 + i], static_cast<uint8_t>((8 + i) * 7)) << "body byte " << i;
    // Bytes from 8 + length to the end keep their values from before the unlock.
    EXPECT_EQ(std::memcmp(bytes.data() + 8 + c.length, before.data() + 8 + c.length,
                          bytes.size() - 8 - c.length),
              0)
        << "nothing past the body changes";
  }
}

// Unlock leaves the header as it was, so a second call passes the checks again and deciphers the
// plain body, which scrambles it.
TEST(UnlockSetupRecord, IsNotIdempotent) {
  auto bytes = Container(SetupRecordBodySize);
  ASSERT_TRUE(UnlockSetupRecord(bytes.data()));
  auto plain = bytes;
  ASSERT_TRUE(UnlockSetupRecord(bytes.data()));
  EXPECT_NE(bytes, plain);
}

TEST(SetupRecord, FieldsReadInPlaceAfterUnlock) {
  SetupRecord record = {};
  // Setting tag and length, then enciphering everything past the first 8 bytes, turns the struct
  // into a container like those above.
  record.tag = SetupRecordTag;
  record.length = SetupRecordBodySize;
  std::memcpy(record.FileNames, "Uninst.exe\0Cindervane.exe", 26);
  std::strcpy(record.ProductName, "Cindervane");
  record.FileCount = 2;
  record.BackgroundColor = 0x00AA8056;
  record.DesktopShortcut = 1;
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, reinterpret_cast<uint8_t*>(&record) + 8, SetupRecordBodySize, Pc1Direction::Encipher);
  // Confirms that enciphering changed the field, so the equality after unlock shows the unlock
  // restored it.
  EXPECT_NE(record.FileCount, 2);
  ASSERT_TRUE(UnlockSetupRecord(&record));
  EXPECT_STREQ(record.ProductName, "Cindervane");
  // "Uninst.exe" takes 10 bytes plus its NUL, so the second name starts at offset 11.
  EXPECT_STREQ(record.FileNames + 11, "Cindervane.exe");
  EXPECT_EQ(record.FileCount, 2);
  EXPECT_EQ(record.BackgroundColor, 0x00AA8056u);
  EXPECT_EQ(record.DesktopShortcut, 1);
}

// A text field reads up to its NUL; a damaged one without a NUL reads whole,
// never past its slot.
TEST(RecordText, StopsAtTheNulOrTheFieldsEnd) {
  // One byte longer than the slot, so a field with no NUL still gets a terminator.
  char text[sizeof(SetupRecord::ProductVersion) + 1];
  struct Case {
    const char* label;
    const char field[sizeof(SetupRecord::ProductVersion)];
    const char* expected;
  } cases[] = {
      {"ends inside", "2.1", "2.1"},
      {"empty", "", ""},
      {"fills the slot but the NUL", "1.2.3.4", "1.2.3.4"},
      {"no NUL at all", {'1', '.', '2', '.', '3', '.', '4', '5'}, "1.2.3.45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Refilled with 'z' so that a missing terminator or an overlong copy would show in the result.
    memset(text, 'z', sizeof text);
    EXPECT_STREQ(RecordText(c.field, text), c.expected);
  }
}

TEST(RecordMarker, MatchesOnlyTheTwoWordsInOrder) {
  uint8_t bytes[8];
  StoreLe32(bytes, RecordMarkerFirstWord);
  StoreLe32(bytes + 4, RecordMarkerSecondWord);
  EXPECT_TRUE(IsRecordMarker(bytes));
  // Pins the byte layout that StoreLe32 gives the two words.
  const uint8_t expected[8] = {0x31, 0x55, 0x4C, 0x47, 0x32, 0x55, 0x4C, 0x47};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  // Flipping the low bit of each of the eight bytes in turn must break the match, so every byte of
  // both words counts.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    uint8_t changed[8];
    std::memcpy(changed, bytes, 8);
    changed[i] ^= 0x01;
    EXPECT_FALSE(IsRecordMarker(changed));
  }
}

}  // namespace
