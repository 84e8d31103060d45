/*
 * Checks a BMP held in memory under the loader's or the packager's rule, and for the loader
 * rewrites two header fields in place. CheckBitmap reads the headers field by field into a
 * BitmapLayout and stops at the first fault. NormaliseBitmap runs it under the loader rule, writes
 * back the derived colour count and row bytes, and reports where the rows start.
 */
#include "background/bitmap_check.h"

#include "platform/byte_order.h"

namespace {

// Drawing takes the low 16 bits of the width and the height.
constexpr int32_t LargestSide = 0xFFFF;

}  // namespace

BitmapFault CheckBitmap(const uint8_t* bytes, size_t size, BitmapRule rule, BitmapLayout* layout) {
  *layout = BitmapLayout{};
  const bool packaged = rule == BitmapRule::Packaged;
  if (size < BmpInfoAt + 4 || bytes[BmpTypeAt] != 'B' || bytes[BmpTypeAt + 1] != 'M') return BitmapFault::NotBitmap;
  const uint8_t* info = bytes + BmpInfoAt;
  layout->headerSize = LoadLe32(info + BmpInfoSizeAt);
  if (layout->headerSize == BmpCoreHeaderSize) return BitmapFault::CoreHeader;
  // The 18-byte minimum only covers biSize. Because headerSize is at least 40 and lies within
  // size, every info field read below is inside the data.
  if (layout->headerSize < BmpInfoHeaderSize || size - BmpInfoAt < layout->headerSize)
    return BitmapFault::DamagedHeader;

  layout->width = static_cast<int32_t>(LoadLe32(info + BmpInfoWidthAt));
  layout->height = static_cast<int32_t>(LoadLe32(info + BmpInfoHeightAt));
  layout->planes = LoadLe16(info + BmpInfoPlanesAt);
  layout->bitCount = LoadLe16(info + BmpInfoBitCountAt);
  layout->compression = LoadLe32(info + BmpInfoCompressionAt);
  layout->clrUsed = LoadLe32(info + BmpInfoClrUsedAt);
  layout->offBits = LoadLe32(bytes + BmpOffBitsAt);
  const uint16_t bits = layout->bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return BitmapFault::BitCount;
  if (packaged && layout->planes != 1) return BitmapFault::Planes;
  if (layout->compression != BmpUncompressed) return BitmapFault::Compressed;
  // A top-down image would be drawn from the wrong rows.
  if (layout->width <= 0 || layout->height <= 0) return BitmapFault::NotBottomUp;
  if (layout->width > LargestSide || layout->height > LargestSide) return BitmapFault::TooLarge;

  // The program counts the colours itself from the low 16 bits of biClrUsed.
  uint32_t colours = 0;
  if (bits != 24) {
    const uint32_t most = 1u << bits;
    colours = layout->clrUsed & 0xFFFF;
    if (colours == 0) colours = most;
    // The packager compares the whole stored value; the loader only uses its low 16 bits. Example
    // at 8 bits: 0 counts as 256 colours, while 0x10010 counts as 16 for the loader and is refused
    // when packaged.
    if (packaged && layout->clrUsed > most) return BitmapFault::TooManyColours;
  }
  layout->colourCount = colours;
  layout->tableOffset = uint64_t{BmpInfoAt} + layout->headerSize;
  // Example: a 40-byte header with 256 colours puts the table at 54 and the rows at 1078.
  layout->rowsOffset = layout->tableOffset + uint64_t{BmpColourEntrySize} * colours;
  // Example: width 101 at 24 bits is 2424 bits, padded to 304 bytes per row.
  const uint64_t rowBytes = BmpRowBytes(uint64_t(layout->width), bits);
  layout->pixelBytes = rowBytes * uint64_t(layout->height);
  if (packaged && layout->offBits != layout->rowsOffset) return BitmapFault::RowsElsewhere;
  // rowsOffset is tested first so that size minus rowsOffset cannot wrap.
  if (layout->rowsOffset > size || layout->pixelBytes > size - layout->rowsOffset) return BitmapFault::CutShort;
  return BitmapFault::None;
}

bool NormaliseBitmap(uint8_t* bytes, uint32_t dataSize, uint32_t* bitsOffset) {
  BitmapLayout layout;
  if (CheckBitmap(bytes, dataSize, BitmapRule::Loader, &layout) != BitmapFault::None) return false;
  uint8_t* info = bytes + BmpInfoAt;
  StoreLe32(info + BmpInfoClrUsedAt, layout.colourCount);
  // Both casts fit, because the check keeps rowsOffset and pixelBytes within dataSize.
  if (LoadLe32(info + BmpInfoSizeImageAt) == 0)
    StoreLe32(info + BmpInfoSizeImageAt, static_cast<uint32_t>(layout.pixelBytes));
  *bitsOffset = static_cast<uint32_t>(layout.rowsOffset);
  return true;
}
