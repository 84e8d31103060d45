// Which background image blocks are accepted, and how they are normalised.
#include <gtest/gtest.h>

#include <vector>

#include "background/bitmap_check.h"
#include "platform/byte_order.h"

namespace {

// A bottom-up BMP file: header, info header, colour table of `colours` entries
// (none at 24 bits), padded pixel rows.
std::vector<uint8_t> MakeBitmap(int32_t width, int32_t height, uint16_t bits, uint32_t colours,
                                uint32_t clrUsedField) {
  // Rows are padded to 4 bytes: width 33 at 1 bit gives 8 bytes, and width 10 at 8 bits gives 12.
  uint32_t row = ((uint32_t(width) * bits + 31) / 32) * 4;
  std::vector<uint8_t> b(14 + 40 + 4 * colours + row * uint32_t(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  StoreLe32(&b[2], uint32_t(b.size()));
  StoreLe32(&b[10], 9999);  // bfOffBits is never read
  StoreLe32(&b[14], 40);
  StoreLe32(&b[18], uint32_t(width));
  StoreLe32(&b[22], uint32_t(height));
  StoreLe16(&b[26], 1);
  StoreLe16(&b[28], bits);
  // Offset 46 is biClrUsed; the colour table itself is always sized by colours, whatever this
  // field says.
  StoreLe32(&b[46], clrUsedField);
  return b;
}

// wantOffset is 54 plus 4 bytes per colour, and wantSizeImage is the padded row size times the
// height, read back from biSizeImage at offset 34.
struct Accepted {
  const char* label;
  int32_t width, height;
  uint16_t bits;
  uint32_t colours, clrUsedField;
  uint32_t wantClrUsed, wantOffset, wantSizeImage;
};

TEST(NormaliseBitmap, AcceptsTheDepthsOfTheBackground) {
  // A zero biClrUsed at 8 bits yields 256 colours, a 24-bit image has its stray 7 cleared to 0,
  // and 0x10010 yields 16 because only the low 16 bits count.
  const Accepted cases[] = {
      {"8 bits, full table", 256, 128, 8, 256, 0, 256, 54 + 1024, 256 * 128},
      {"8 bits, 73 colours", 10, 3, 8, 73, 73, 73, 54 + 292, 12 * 3},
      {"4 bits", 5, 2, 4, 16, 0, 16, 54 + 64, 4 * 2},
      {"1 bit", 33, 2, 1, 2, 0, 2, 54 + 8, 8 * 2},
      {"24 bits drop a stray colour count", 3, 2, 24, 0, 7, 0, 54, 12 * 2},
      {"high bits of biClrUsed are ignored", 4, 1, 8, 16, 0x10010, 16, 54 + 64, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = MakeBitmap(c.width, c.height, c.bits, c.colours, c.clrUsedField);
    uint32_t offset = 0;
    ASSERT_TRUE(NormaliseBitmap(b.data(), uint32_t(b.size()), &offset));
    EXPECT_EQ(offset, c.wantOffset);
    EXPECT_EQ(LoadLe32(&b[46]), c.wantClrUsed);
    EXPECT_EQ(LoadLe32(&b[34]), c.wantSizeImage);
  }
}

// biSizeImage is already nonzero here; 16 is also the 4-byte stride times 4 rows.
TEST(NormaliseBitmap, KeepsAGivenImageSize) {
  auto b = MakeBitmap(4, 4, 8, 256, 0);
  StoreLe32(&b[34], 16);
  uint32_t offset = 0;
  ASSERT_TRUE(NormaliseBitmap(b.data(), uint32_t(b.size()), &offset));
  EXPECT_EQ(LoadLe32(&b[34]), 16u);
}

// Each case spoils a sound 4×4, 8-bit image with a 256-colour table. Height 5000 needs 20000 bytes
// of rows, and biClrUsed 0xFFFF asks for a table far past the data.
TEST(NormaliseBitmap, RefusesBlocksItCannotDrawSafely) {
  struct Refused {
    const char* label;
    void (*spoil)(std::vector<uint8_t>&);
    bool cutLastByte;
  };
  const Refused cases[] = {
      {"not BM", [](std::vector<uint8_t>& b) { b[1] = 'A'; }, false},
      {"core header", [](std::vector<uint8_t>& b) { StoreLe32(&b[14], 12); }, false},
      {"header beyond the data", [](std::vector<uint8_t>& b) { StoreLe32(&b[14], 4000); }, false},
      {"16 bits per pixel", [](std::vector<uint8_t>& b) { StoreLe16(&b[28], 16); }, false},
      {"run-length compressed", [](std::vector<uint8_t>& b) { StoreLe32(&b[30], 1); }, false},
      {"top-down", [](std::vector<uint8_t>& b) { StoreLe32(&b[22], uint32_t(-4)); }, false},
      {"zero width", [](std::vector<uint8_t>& b) { StoreLe32(&b[18], 0); }, false},
      {"colour table past the end",
       [](std::vector<uint8_t>& b) { StoreLe32(&b[46], 0xFFFF); }, false},
      {"rows past the end", [](std::vector<uint8_t>& b) { StoreLe32(&b[22], 5000); }, false},
      {"last row cut short", [](std::vector<uint8_t>&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = MakeBitmap(4, 4, 8, 256, 0);
    c.spoil(b);
    // The cut is made by passing one byte less, with the buffer left whole.
    uint32_t size = uint32_t(b.size()) - (c.cutLastByte ? 1 : 0);
    uint32_t offset = 0;
    EXPECT_FALSE(NormaliseBitmap(b.data(), size, &offset));
  }
  // Twenty bytes cannot hold the 54 bytes of the two headers, even though the block starts with
  // "BM".
  uint8_t tiny[20] = {'B', 'M'};
  uint32_t offset = 0;
  EXPECT_FALSE(NormaliseBitmap(tiny, sizeof tiny, &offset));
}

// The packager checks images with the loader's rule and more: every image it
// accepts, the loader accepts, and the faults only the packager refuses are
// the ones the loader reads past without harm.
TEST(CheckBitmap, PackagedImagesMeetTheLoaderRuleAndMore) {
  struct Case {
    const char* label;
    void (*spoil)(std::vector<uint8_t>&);
    BitmapFault loader, packaged;
  };
  const Case cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, BitmapFault::None, BitmapFault::None},
      {"two planes", [](std::vector<uint8_t>& b) { StoreLe16(&b[26], 2); }, BitmapFault::None,
       BitmapFault::Planes},
      {"biClrUsed above 2^bits in its high bits", [](std::vector<uint8_t>& b) { StoreLe32(&b[46], 0x10100); },
       BitmapFault::None, BitmapFault::TooManyColours},
      {"rows not behind the table", [](std::vector<uint8_t>& b) { StoreLe32(&b[10], 9999); },
       BitmapFault::None, BitmapFault::RowsElsewhere},
      {"not BM", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, BitmapFault::NotBitmap, BitmapFault::NotBitmap},
      {"core header", [](std::vector<uint8_t>& b) { StoreLe32(&b[14], 12); }, BitmapFault::CoreHeader,
       BitmapFault::CoreHeader},
      {"short info header", [](std::vector<uint8_t>& b) { StoreLe32(&b[14], 39); }, BitmapFault::DamagedHeader,
       BitmapFault::DamagedHeader},
      {"16 bits per pixel", [](std::vector<uint8_t>& b) { StoreLe16(&b[28], 16); }, BitmapFault::BitCount,
       BitmapFault::BitCount},
      {"compressed", [](std::vector<uint8_t>& b) { StoreLe32(&b[30], 1); }, BitmapFault::Compressed,
       BitmapFault::Compressed},
      {"top-down", [](std::vector<uint8_t>& b) { StoreLe32(&b[22], uint32_t(-4)); }, BitmapFault::NotBottomUp,
       BitmapFault::NotBottomUp},
      {"wider than 65535", [](std::vector<uint8_t>& b) { StoreLe32(&b[18], 0x10000); }, BitmapFault::TooLarge,
       BitmapFault::TooLarge},
      {"taller than 65535", [](std::vector<uint8_t>& b) { StoreLe32(&b[22], 0x10000); }, BitmapFault::TooLarge,
       BitmapFault::TooLarge},
      {"rows past the end", [](std::vector<uint8_t>& b) { StoreLe32(&b[22], 5000); }, BitmapFault::CutShort,
       BitmapFault::CutShort},
      {"last row cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }, BitmapFault::CutShort,
       BitmapFault::CutShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto b = MakeBitmap(4, 4, 8, 256, 0);
    // MakeBitmap's 9999 would be refused by the packaged rule as RowsElsewhere, so the sound image
    // first points bfOffBits at the real rows.
    StoreLe32(&b[10], 54 + 1024);
    c.spoil(b);
    BitmapLayout layout;
    // The same layout object is reused; only the returned fault is compared.
    EXPECT_EQ(int(CheckBitmap(b.data(), b.size(), BitmapRule::Loader, &layout)), int(c.loader));
    EXPECT_EQ(int(CheckBitmap(b.data(), b.size(), BitmapRule::Packaged, &layout)), int(c.packaged));
    uint32_t offset = 0;
    // NormaliseBitmap succeeds in exactly the cases where the loader rule finds no fault; for
    // 0x10100 the low 16 bits give 256, which the loader accepts and the packaged rule refuses.
    EXPECT_EQ(NormaliseBitmap(b.data(), uint32_t(b.size()), &offset), c.loader == BitmapFault::None);
  }
}

}  // namespace
