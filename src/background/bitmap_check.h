// The background images' BMP rule: what the setup program's loader accepts and
// how it normalises an image held as a whole BMP file in memory. Pure code over
// bytes; the packager checks the images it packs with the same rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "background/bitmap_format.h"

// What is wrong with a BMP, in the order CheckBitmap looks.
enum class BitmapFault : uint8_t {
  None,
  NotBitmap,       // shorter than a file header and a size field, or no "BM"
  CoreHeader,      // the 12-byte core header
  DamagedHeader,   // an info header shorter than 40 bytes, or longer than the data
  BitCount,        // not 1, 4, 8 or 24 bits per pixel
  Planes,          // biPlanes is not 1 (packaged images only: the loader ignores it)
  Compressed,      // biCompression is not BI_RGB
  NotBottomUp,     // width or height 0 or negative
  TooLarge,        // width or height above 65535: drawing takes the low 16 bits
  TooManyColours,  // biClrUsed above 2^bits (packaged images only: the loader
                   // takes its low 16 bits)
  RowsElsewhere,   // bfOffBits not right behind the colour table (packaged images
                   // only: the loader computes that place and never reads it)
  CutShort,        // the colour table or the rows run past the data
};

enum class BitmapRule : uint8_t {
  Loader,    // what the runtime needs to draw without reading outside the data
  Packaged,  // also what a packed image must be to be drawn as its author meant
};

// The headers of a BMP file as the loader reads them.
struct BitmapLayout {
  uint32_t headerSize;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t clrUsed;      // biClrUsed as stored
  uint32_t colourCount;  // as the program counts them: 0 at 24 bits, else the low
                         // 16 bits of biClrUsed, or 2^bits when those are 0
  uint32_t offBits;      // bfOffBits as stored
  uint64_t tableOffset;  // where the colour table starts
  uint64_t rowsOffset;   // where the rows start: right behind the colour table
  uint64_t pixelBytes;   // padded row size times the height
};

// Reads the headers of the BMP file in bytes[0..size) into *layout (the fields
// read before a fault are set, the rest 0) and checks them under rule: a
// Windows BMP (not the core header) of 1, 4, 8 or 24 bits per pixel,
// uncompressed, bottom-up, at most 65535 pixels a side, whose colour table and
// rows lie within size. The first fault found, or None.
BitmapFault CheckBitmap(const uint8_t* bytes, size_t size, BitmapRule rule, BitmapLayout* layout);

// Accepts what CheckBitmap accepts under the loader's rule. Sets biClrUsed to
// the colour count (0 at 24 bits) and a zero biSizeImage to the padded row size
// times the height. bitsOffset gets where the rows start: right behind the
// colour table (bfOffBits is not read).
bool NormaliseBitmap(uint8_t* bytes, uint32_t dataSize, uint32_t* bitsOffset);
