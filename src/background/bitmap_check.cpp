#include "background/bitmap_check.h"

#include "platform/byte_order.h"

namespace {

// Info header fields, relative to the header.
constexpr uint32_t FieldSize = 0;
constexpr uint32_t FieldWidth = 4;
constexpr uint32_t FieldHeight = 8;
constexpr uint32_t FieldBitCount = 14;
constexpr uint32_t FieldCompression = 16;
constexpr uint32_t FieldSizeImage = 20;
constexpr uint32_t FieldClrUsed = 32;

constexpr uint32_t CoreHeaderSize = 12;

}  // namespace

bool NormaliseBitmap(uint8_t* bytes, uint32_t dataSize, uint32_t* bitsOffset) {
  if (dataSize < BitmapInfoOffset + BitmapInfoSize) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  uint8_t* info = bytes + BitmapInfoOffset;
  uint32_t headerSize = LoadLe32(info + FieldSize);
  if (headerSize == CoreHeaderSize || headerSize < BitmapInfoSize) return false;
  if (headerSize > dataSize - BitmapInfoOffset) return false;

  int32_t width = static_cast<int32_t>(LoadLe32(info + FieldWidth));
  int32_t height = static_cast<int32_t>(LoadLe32(info + FieldHeight));
  uint16_t bitCount = LoadLe16(info + FieldBitCount);
  // Drawing takes the low 16 bits of the size; a top-down or oversized image
  // would be drawn from the wrong rows.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return false;
  if (LoadLe32(info + FieldCompression) != 0) return false;  // BI_RGB only

  uint32_t colours = LoadLe32(info + FieldClrUsed) & 0xFFFF;
  if (bitCount == 24) {
    colours = 0;
  } else if (colours == 0) {
    colours = 1u << bitCount;
  }

  uint64_t offset = uint64_t{BitmapInfoOffset} + headerSize + 4ull * colours;
  uint64_t rowBytes = ((uint64_t(width) * bitCount + 31) / 32) * 4;
  uint64_t pixelBytes = rowBytes * uint64_t(height);
  if (offset > dataSize || pixelBytes > dataSize - offset) return false;

  StoreLe32(info + FieldClrUsed, colours);
  if (LoadLe32(info + FieldSizeImage) == 0)
    StoreLe32(info + FieldSizeImage, static_cast<uint32_t>(pixelBytes));
  *bitsOffset = static_cast<uint32_t>(offset);
  return true;
}
