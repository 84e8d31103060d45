// The Windows BMP file, field by field: the one place its offsets are written
// down for the background's loader and drawing, its BMP rule, the packager's
// checks, the artwork encoder that writes the images and the screen capture
// that reads the screens. A file is the 14-byte file header, an info header,
// the colour table and the pixel rows. Integers are little-endian; no code
// casts a buffer to a header struct. Constants only, so that every side,
// whatever it links, can include it.
#pragma once

#include <cstdint>

// --- File header (BITMAPFILEHEADER): offsets from the start of the file -----------
inline constexpr uint32_t BmpTypeAt = 0;      // 2 bytes: 'B', 'M'
inline constexpr uint32_t BmpFileSizeAt = 2;  // 4: bfSize, the whole file's bytes
inline constexpr uint32_t BmpReservedAt = 6;  // 4: bfReserved1 and 2, written as 0
inline constexpr uint32_t BmpOffBitsAt = 10;  // 4: bfOffBits, where the rows start
inline constexpr uint32_t BmpFileHeaderSize = 14;
static_assert(BmpFileSizeAt == BmpTypeAt + 2);
static_assert(BmpReservedAt == BmpFileSizeAt + 4);
static_assert(BmpOffBitsAt == BmpReservedAt + 4);
static_assert(BmpOffBitsAt + 4 == BmpFileHeaderSize);

// --- Info header (BITMAPINFOHEADER): at BmpInfoAt; offsets from its start ---------
inline constexpr uint32_t BmpInfoAt = BmpFileHeaderSize;
inline constexpr uint32_t BmpInfoSizeAt = 0;        // 4: biSize, the header's own bytes
inline constexpr uint32_t BmpInfoWidthAt = 4;       // 4: biWidth, signed
inline constexpr uint32_t BmpInfoHeightAt = 8;      // 4: biHeight, signed; above 0 = bottom-up rows
inline constexpr uint32_t BmpInfoPlanesAt = 12;     // 2: biPlanes, 1
inline constexpr uint32_t BmpInfoBitCountAt = 14;   // 2: biBitCount, bits per pixel
inline constexpr uint32_t BmpInfoCompressionAt = 16;  // 4: biCompression, BmpUncompressed
inline constexpr uint32_t BmpInfoSizeImageAt = 20;  // 4: biSizeImage, the rows' bytes; 0 = not given
inline constexpr uint32_t BmpInfoXPelsAt = 24;      // 4: biXPelsPerMeter
inline constexpr uint32_t BmpInfoYPelsAt = 28;      // 4: biYPelsPerMeter
inline constexpr uint32_t BmpInfoClrUsedAt = 32;    // 4: biClrUsed, colour table entries; 0 = 2^bits
inline constexpr uint32_t BmpInfoClrImportantAt = 36;  // 4: biClrImportant; 0 = all
// The header this system draws and writes; a file may carry a longer one.
inline constexpr uint32_t BmpInfoHeaderSize = 40;
// The older core header (BITMAPCOREHEADER), which the setup program refuses.
inline constexpr uint32_t BmpCoreHeaderSize = 12;
static_assert(BmpInfoWidthAt == BmpInfoSizeAt + 4);
static_assert(BmpInfoHeightAt == BmpInfoWidthAt + 4);
static_assert(BmpInfoPlanesAt == BmpInfoHeightAt + 4);
static_assert(BmpInfoBitCountAt == BmpInfoPlanesAt + 2);
static_assert(BmpInfoCompressionAt == BmpInfoBitCountAt + 2);
static_assert(BmpInfoSizeImageAt == BmpInfoCompressionAt + 4);
static_assert(BmpInfoXPelsAt == BmpInfoSizeImageAt + 4);
static_assert(BmpInfoYPelsAt == BmpInfoXPelsAt + 4);
static_assert(BmpInfoClrUsedAt == BmpInfoYPelsAt + 4);
static_assert(BmpInfoClrImportantAt == BmpInfoClrUsedAt + 4);
static_assert(BmpInfoClrImportantAt + 4 == BmpInfoHeaderSize);
// The two headers together: where the colour table of a 40-byte header starts.
static_assert(BmpInfoAt + BmpInfoHeaderSize == 54);

// biCompression of uncompressed rows (BI_RGB).
inline constexpr uint32_t BmpUncompressed = 0;

// --- Colour table: right behind the info header, one entry per colour -------------
// An entry (RGBQUAD): blue, green, red, then a 0 byte.
inline constexpr uint32_t BmpColourEntrySize = 4;

// Each row of pixels is padded to a multiple of 4 bytes.
inline constexpr uint64_t BmpRowBytes(uint64_t width, uint32_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }
