/*
 * Turns the runtime's own BMP check into what the packager compares and reports. CheckBitmap under
 * the Packaged rule fills a layout and names one fault. The size, bit count and colour count are
 * copied into facts whatever the fault. Each fault then becomes a phrase for the packager's
 * messages, built from the layout's numbers. Only a bitmap with no fault gets its colour table
 * copied, and an empty string back.
 */
#include "packaging/bitmap_facts.h"

#include <cstddef>

#include "background/bitmap_check.h"

std::string ReadBitmapFacts(const std::vector<uint8_t>& bytes, BitmapFacts* facts) {
  BitmapLayout layout;
  BitmapFault fault = CheckBitmap(bytes.data(), bytes.size(), BitmapRule::Packaged, &layout);
  // The facts are filled before the fault is looked at, so a rejected image still hands back what
  // the check read.
  facts->width = layout.width;
  facts->height = layout.height;
  facts->bitCount = layout.bitCount;
  facts->colourCount = layout.colourCount;
  // The most colours a palette of bitCount bits can hold: 2 at 1 bit, 16 at 4, 256 at 8. At 24
  // bits or more it is 0, which also keeps the shift small.
  const uint32_t most = layout.bitCount < 24 ? 1u << layout.bitCount : 0;
  switch (fault) {
    case BitmapFault::None: break;
    case BitmapFault::NotBitmap: return "is not a BMP file";
    case BitmapFault::CoreHeader:
      return "has a 12-byte core header, which the setup program does not draw; save it with a "
             "40-byte BITMAPINFOHEADER";
    case BitmapFault::DamagedHeader:
      return "has a damaged info header (" + std::to_string(layout.headerSize) + " bytes)";
    case BitmapFault::BitCount:
      return "has " + std::to_string(layout.bitCount) + " bits per pixel; the setup program draws 1, 4, 8 or 24";
    case BitmapFault::Planes: return "has " + std::to_string(layout.planes) + " planes; a BMP has 1";
    case BitmapFault::Compressed:
      return "is compressed (biCompression " + std::to_string(layout.compression) +
             "); the setup program draws uncompressed rows only";
    case BitmapFault::NotBottomUp:
      return "is " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
             "; a bottom-up BMP (positive width and height) is needed";
    case BitmapFault::TooLarge:
      return "is " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
             "; the setup program draws at most 65535 pixels a side";
    case BitmapFault::TooManyColours:
      return "declares " + std::to_string(layout.clrUsed) + " colours for " + std::to_string(layout.bitCount) +
             " bits per pixel; at most " + std::to_string(most);
    case BitmapFault::RowsElsewhere:
      // The rows must start right after the colour table, at rowsOffset; any other offBits is
      // rejected rather than followed.
      return "has its pixel rows at byte " + std::to_string(layout.offBits) +
             ", but the setup program reads them right behind the colour table, at byte " +
             std::to_string(layout.rowsOffset);
    case BitmapFault::CutShort:
      // For an 8-bit image with rows at byte 1078 and 76800 pixel bytes, the file needs at least
      // 77878 bytes.
      return "is cut short: " + std::to_string(bytes.size()) + " bytes where its rows need " +
             std::to_string(layout.rowsOffset + layout.pixelBytes);
  }
  // This is reached only without a fault, so the table runs from tableOffset up to rowsOffset, 4
  // bytes per colour: 1024 bytes for 256 colours.
  facts->colourTable.assign(bytes.begin() + static_cast<std::ptrdiff_t>(layout.tableOffset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(layout.rowsOffset));
  return "";
}
