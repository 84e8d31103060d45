#include "background/bitmap_check.h"

#include "platform/byte_order.h"

namespace {

// File header fields, from the start of the file.
constexpr uint32_t FieldOffBits = 10;
// Info header fields, relative to the header.
constexpr uint32_t FieldSize = 0;
constexpr uint32_t FieldWidth = 4;
constexpr uint32_t FieldHeight = 8;
constexpr uint32_t FieldPlanes = 12;
constexpr uint32_t FieldBitCount = 14;
constexpr uint32_t FieldCompression = 16;
constexpr uint32_t FieldSizeImage = 20;
constexpr uint32_t FieldClrUsed = 32;

constexpr uint32_t CoreHeaderSize = 12;
// Drawing takes the low 16 bits of the width and the height.
constexpr int32_t LargestSide = 0xFFFF;

}  // namespace

BitmapFault CheckBitmap(const uint8_t* bytes, size_t size, BitmapRule rule, BitmapLayout* layout) {
  *layout = BitmapLayout{};
  const bool packaged = rule == BitmapRule::Packaged;
  if (size < BitmapInfoOffset + 4 || bytes[0] != 'B' || bytes[1] != 'M') return BitmapFault::NotBitmap;
  const uint8_t* info = bytes + BitmapInfoOffset;
  layout->headerSize = LoadLe32(info + FieldSize);
  if (layout->headerSize == CoreHeaderSize) return BitmapFault::CoreHeader;
  if (layout->headerSize < BitmapInfoSize || size - BitmapInfoOffset < layout->headerSize)
    return BitmapFault::DamagedHeader;

  layout->width = static_cast<int32_t>(LoadLe32(info + FieldWidth));
  layout->height = static_cast<int32_t>(LoadLe32(info + FieldHeight));
  layout->planes = LoadLe16(info + FieldPlanes);
  layout->bitCount = LoadLe16(info + FieldBitCount);
  layout->compression = LoadLe32(info + FieldCompression);
  layout->clrUsed = LoadLe32(info + FieldClrUsed);
  layout->offBits = LoadLe32(bytes + FieldOffBits);
  const uint16_t bits = layout->bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return BitmapFault::BitCount;
  if (packaged && layout->planes != 1) return BitmapFault::Planes;
  if (layout->compression != 0) return BitmapFault::Compressed;  // BI_RGB only
  // A top-down image would be drawn from the wrong rows.
  if (layout->width <= 0 || layout->height <= 0) return BitmapFault::NotBottomUp;
  if (layout->width > LargestSide || layout->height > LargestSide) return BitmapFault::TooLarge;

  // The program counts the colours itself from the low 16 bits of biClrUsed.
  uint32_t colours = 0;
  if (bits != 24) {
    const uint32_t most = 1u << bits;
    colours = layout->clrUsed & 0xFFFF;
    if (colours == 0) colours = most;
    if (packaged && layout->clrUsed > most) return BitmapFault::TooManyColours;
  }
  layout->colourCount = colours;
  layout->tableOffset = uint64_t{BitmapInfoOffset} + layout->headerSize;
  layout->rowsOffset = layout->tableOffset + 4ull * colours;
  const uint64_t rowBytes = ((uint64_t(layout->width) * bits + 31) / 32) * 4;
  layout->pixelBytes = rowBytes * uint64_t(layout->height);
  if (packaged && layout->offBits != layout->rowsOffset) return BitmapFault::RowsElsewhere;
  if (layout->rowsOffset > size || layout->pixelBytes > size - layout->rowsOffset) return BitmapFault::CutShort;
  return BitmapFault::None;
}

bool NormaliseBitmap(uint8_t* bytes, uint32_t dataSize, uint32_t* bitsOffset) {
  BitmapLayout layout;
  if (CheckBitmap(bytes, dataSize, BitmapRule::Loader, &layout) != BitmapFault::None) return false;
  uint8_t* info = bytes + BitmapInfoOffset;
  StoreLe32(info + FieldClrUsed, layout.colourCount);
  if (LoadLe32(info + FieldSizeImage) == 0)
    StoreLe32(info + FieldSizeImage, static_cast<uint32_t>(layout.pixelBytes));
  *bitsOffset = static_cast<uint32_t>(layout.rowsOffset);
  return true;
}
