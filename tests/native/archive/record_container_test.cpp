// The setup record's container: the one check every reader decides by, and the
// seal, open and unlock built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/record_container.h"
#include "platform/byte_order.h"

namespace {

std::vector<uint8_t> SealedSample() {
  uint8_t body[SetupRecordBodySize];
  // Body byte i is i * 13 + 5, so byte 0 is 5 and any byte can be checked after a round trip.
  for (int32_t i = 0; i < SetupRecordBodySize; ++i) body[i] = static_cast<uint8_t>(i * 13 + 5);
  // The container is the 8-byte header followed by the body, as the byte checks against
  // container[8 + i] assume.
  std::vector<uint8_t> container(RecordContainerSize);
  SealRecordContainer(body, container.data());
  return container;
}

TEST(RecordContainer, CheckTellsEveryKindOfPlace) {
  struct Case {
    const char* label;
    uint32_t tag;
    int32_t length;
    size_t available;
    RecordContainerCheck want;
  } cases[] = {
      {"this layout, whole", SetupRecordTag, SetupRecordBodySize, RecordContainerSize, RecordContainerCheck::ThisLayout},
      {"this layout, one byte short", SetupRecordTag, SetupRecordBodySize, RecordContainerSize - 1,
       RecordContainerCheck::CutShort},
      {"header only", SetupRecordTag, SetupRecordBodySize, RecordContainerHeaderSize, RecordContainerCheck::CutShort},
      {"fewer bytes than a header", SetupRecordTag, SetupRecordBodySize, RecordContainerHeaderSize - 1,
       RecordContainerCheck::NotAContainer},
      {"a later layout's length", SetupRecordTag, SetupRecordBodySize + 1, RecordContainerSize + 1,
       RecordContainerCheck::OtherLayout},
      {"one byte", SetupRecordTag, 1, 9, RecordContainerCheck::OtherLayout},
      {"2047 is the longest", SetupRecordTag, SetupRecordLengthLimit - 1, RecordContainerSize,
       RecordContainerCheck::OtherLayout},
      {"2048 is refused", SetupRecordTag, SetupRecordLengthLimit, RecordContainerSize,
       RecordContainerCheck::NotAContainer},
      {"0 is refused", SetupRecordTag, 0, RecordContainerSize, RecordContainerCheck::NotAContainer},
      {"-1 is refused", SetupRecordTag, -1, RecordContainerSize, RecordContainerCheck::NotAContainer},
      {"wrong tag", SetupRecordTag ^ 0x100, SetupRecordBodySize, RecordContainerSize,
       RecordContainerCheck::NotAContainer},
      {"the marker", RecordMarkerFirstWord, static_cast<int32_t>(RecordMarkerSecondWord), RecordContainerSize,
       RecordContainerCheck::NotAContainer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh sealed sample and rewrites only the tag and length. The check
    // may look at just the first available bytes.
    std::vector<uint8_t> bytes = SealedSample();
    StoreLe32(bytes.data(), c.tag);
    StoreLe32(bytes.data() + 4, static_cast<uint32_t>(c.length));
    // Both enums are cast to int so that gtest can print them on a mismatch.
    EXPECT_EQ(static_cast<int>(CheckRecordContainer(bytes.data(), c.available)), static_cast<int>(c.want));
    // The header alone decides the length, whatever follows it.
    if (c.available >= RecordContainerHeaderSize) {
      // A refused header reads as length 0. Any other header reports its stored length, even when
      // it is cut short or of another layout.
      bool accepted = c.want != RecordContainerCheck::NotAContainer;
      EXPECT_EQ(RecordContainerLength(bytes.data()), accepted ? c.length : 0);
    }

    // Open takes this layout only and leaves the body alone otherwise.
    uint8_t body[SetupRecordBodySize];
    // The body is filled with 0xA5 so that any write by a refused open would show in byte 0.
    std::memset(body, 0xA5, sizeof body);
    bool opened = OpenRecordContainer(bytes.data(), c.available, body);
    EXPECT_EQ(opened, c.want == RecordContainerCheck::ThisLayout);
    if (!opened) {
      EXPECT_EQ(body[0], 0xA5);
    }
  }
}

TEST(RecordContainer, SealOpensAndUnlocksToTheSameBody) {
  std::vector<uint8_t> container = SealedSample();
  EXPECT_EQ(LoadLe32(container.data()), SetupRecordTag);
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(container.data() + 4)), SetupRecordBodySize);
  // The plain body's first byte is 5, so a sealed body must differ there.
  EXPECT_NE(container[8], 5) << "the body is enciphered";

  uint8_t body[SetupRecordBodySize];
  ASSERT_TRUE(OpenRecordContainer(container.data(), container.size(), body));
  // Unlock deciphers the body in place, so afterward the container's bytes from 8 on must equal
  // what open produced.
  ASSERT_TRUE(UnlockRecordContainer(container.data()));
  for (int32_t i = 0; i < SetupRecordBodySize; ++i) {
    ASSERT_EQ(body[i], static_cast<uint8_t>(i * 13 + 5)) << "open, byte " << i;
    ASSERT_EQ(container[8 + i], body[i]) << "unlock in place, byte " << i;
  }
}

}  // namespace
