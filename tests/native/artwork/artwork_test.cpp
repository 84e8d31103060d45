// The background images that ship as the default artwork: one BMP per slot,
// named after its archive entry, of the size its placement expects, with a
// 40-byte info header, uncompressed, and the palette-indexed ones sharing one
// colour table byte for byte (the runtime builds a single palette from the
// first one drawn and draws every other through it).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace {

struct ImageCase {
  const char* name;
  int32_t width, height;
};

// By slot, 0 to 7.
const ImageCase Images[] = {
    {"BLUE", 256, 128},   {"DIMENSION", 466, 80}, {"LOGO", 226, 153},     {"BRENVALDT", 205, 32},
    {"TOPSHADOW", 64, 11}, {"ORANGE", 220, 96},   {"BLUEWHITE", 64, 10},  {"WHITEBLUE", 64, 10},
};

std::vector<uint8_t> ReadArt(const std::string& name) {
  std::ifstream file(std::string(ART_DIR) + "/" + name + ".bmp", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(Artwork, BackgroundImagesFitTheirSlotsAndShareOnePalette) {
  std::vector<uint8_t> sharedTable;
  uint32_t firstColours = 0;
  for (const ImageCase& image : Images) {
    SCOPED_TRACE(image.name);
    std::vector<uint8_t> file = ReadArt(image.name);
    ASSERT_GE(file.size(), 54u) << "missing or too short";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LoadLe32(&file[2]), file.size()) << "bfSize";
    const uint8_t* info = &file[14];
    ASSERT_EQ(LoadLe32(info), 40u) << "biSize: a BITMAPINFOHEADER, never a core header";
    EXPECT_EQ(static_cast<int32_t>(LoadLe32(info + 4)), image.width);
    EXPECT_EQ(static_cast<int32_t>(LoadLe32(info + 8)), image.height) << "bottom-up rows";
    EXPECT_EQ(LoadLe16(info + 12), 1u) << "planes";
    uint32_t bits = LoadLe16(info + 14);
    EXPECT_EQ(LoadLe32(info + 16), 0u) << "BI_RGB";
    ASSERT_EQ(bits, 8u) << "every background image is palette-indexed";
    uint32_t colours = LoadLe32(info + 32);
    ASSERT_GT(colours, 0u);
    ASSERT_LE(colours, 236u) << "more than a palette display keeps free";
    // The runtime finds the pixel rows right behind the colour table.
    uint32_t rows = 14 + 40 + 4 * colours;
    EXPECT_EQ(LoadLe32(&file[10]), rows) << "bfOffBits";
    uint32_t stride = ((image.width * bits + 31) / 32) * 4;
    EXPECT_EQ(file.size(), rows + stride * image.height);
    ASSERT_GE(file.size(), rows);
    std::vector<uint8_t> table(file.begin() + 54, file.begin() + rows);
    for (size_t i = rows; i < file.size(); ++i)
      if (file[i] >= colours && (i - rows) % stride < static_cast<size_t>(image.width))
        FAIL() << "pixel index " << int(file[i]) << " beyond the colour table";
    if (sharedTable.empty()) {
      sharedTable = table;
      firstColours = colours;
    } else {
      EXPECT_LE(colours, firstColours) << "more colours than slot 0";
      EXPECT_TRUE(table == sharedTable) << "colour table differs from BLUE's";
    }
  }
}

}  // namespace
