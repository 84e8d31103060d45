/*
 * Checks a BMP file's bytes against what the setup program loads, and returns the first problem as
 * a sentence, or "" when there is none. InspectBitmap reads the little-endian file and info
 * headers, then checks the bit depth, the planes, the compression and the sign of the size. It
 * then counts the colours the way the program does, requires the pixel offset to equal the end of
 * the colour table, and requires the file to hold every row. When the file passes, BitmapFacts
 * also receives a copy of the colour table. On a failure the facts may be partly filled. The three
 * tables give each background slot's entry name and expected size.
 */
#include "bitmap_check.h"

#include <cstddef>

#include "platform/byte_order.h"

// Index i in the three tables describes one slot: slot 0 is BLUE at 256 x 128.
const char* const BackgroundImageNames[BackgroundImageCount] = {
    "BLUE", "DIMENSION", "LOGO", "BRENVALDT", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
const int32_t BackgroundImageWidths[BackgroundImageCount] = {256, 466, 226, 205, 64, 220, 64, 64};
const int32_t BackgroundImageHeights[BackgroundImageCount] = {128, 80, 153, 32, 11, 96, 10, 10};

namespace {

// BITMAPFILEHEADER (14 bytes) then the info header; offsets from the file start.
constexpr size_t FileHeaderSize = 14;
// bfOffBits, the file header's offset of the pixel rows.
constexpr size_t OffBitsAt = 10;
constexpr size_t InfoAt = FileHeaderSize;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;

}  // namespace

std::string InspectBitmap(const std::vector<uint8_t>& bytes, BitmapFacts* facts) {
  // The extra 4 bytes make sure the info header's size field can be read.
  if (bytes.size() < FileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
    return "is not a BMP file";
  const uint8_t* info = bytes.data() + InfoAt;
  uint32_t headerSize = LoadLe32(info);
  if (headerSize == CoreHeaderSize)
    return "has a 12-byte core header, which the setup program does not draw; save it with a "
           "40-byte BITMAPINFOHEADER";
  // The declared header must fit in the file. Since it is at least 40 bytes, the reads at info + 4
  // through info + 35 below stay in range.
  if (headerSize < InfoHeaderSize || bytes.size() < InfoAt + headerSize)
    return "has a damaged info header (" + std::to_string(headerSize) + " bytes)";
  facts->width = static_cast<int32_t>(LoadLe32(info + 4));
  facts->height = static_cast<int32_t>(LoadLe32(info + 8));
  uint16_t planes = LoadLe16(info + 12);
  facts->bitCount = LoadLe16(info + 14);
  uint32_t compression = LoadLe32(info + 16);
  uint32_t clrUsed = LoadLe32(info + 32);
  uint16_t bits = facts->bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return "has " + std::to_string(bits) + " bits per pixel; the setup program draws 1, 4, 8 or 24";
  if (planes != 1) return "has " + std::to_string(planes) + " planes; a BMP has 1";
  if (compression != 0) return "is compressed (biCompression " + std::to_string(compression) +
                               "); the setup program draws uncompressed rows only";
  if (facts->width <= 0 || facts->height <= 0)
    return "is " + std::to_string(facts->width) + " x " + std::to_string(facts->height) +
           "; a bottom-up BMP (positive width and height) is needed";
  // The program counts the colours itself from the low 16 bits of biClrUsed.
  uint32_t colours = 0;
  // A 24-bit image has no colour table. At 4 bits, biClrUsed 0 gives 16 colours. biClrUsed 0x10006
  // would give 6 from its low 16 bits, but the whole value exceeds 16, so it is refused.
  if (bits != 24) {
    uint32_t most = 1u << bits;
    colours = clrUsed & 0xFFFF;
    if (colours == 0) colours = most;
    if (clrUsed > most)
      return "declares " + std::to_string(clrUsed) + " colours for " + std::to_string(bits) +
             " bits per pixel; at most " + std::to_string(most);
  }
  facts->colourCount = colours;
  uint64_t tableAt = InfoAt + headerSize;
  // Example: a 40-byte header and 16 colours put the rows at 14 + 40 + 64 = 118.
  uint64_t rowsAt = tableAt + 4ull * colours;
  uint32_t offBits = LoadLe32(bytes.data() + OffBitsAt);
  if (offBits != rowsAt)
    return "has its pixel rows at byte " + std::to_string(offBits) +
           ", but the setup program reads them right behind the colour table, at byte " +
           std::to_string(rowsAt);
  // Each row is padded to 4 bytes: width 205 at 4 bits is 820 bits, (820 + 31) / 32 = 26 words,
  // which is 104 bytes.
  uint64_t rowSize = ((static_cast<uint64_t>(facts->width) * bits + 31) / 32) * 4;
  uint64_t needed = rowsAt + rowSize * static_cast<uint64_t>(facts->height);
  if (bytes.size() < needed)
    return "is cut short: " + std::to_string(bytes.size()) + " bytes where its rows need " +
           std::to_string(needed);
  // rowsAt is no more than needed, which is no more than the size, so both iterators lie inside
  // bytes.
  facts->colourTable.assign(bytes.begin() + static_cast<std::ptrdiff_t>(tableAt),
                            bytes.begin() + static_cast<std::ptrdiff_t>(rowsAt));
  return "";
}
