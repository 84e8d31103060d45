// Checks and normalises a background image held as a whole BMP file in memory.
#pragma once

#include <cstdint>

// Offsets of the info header fields, counted from the start of the file.
inline constexpr uint32_t BitmapInfoOffset = 14;
inline constexpr uint32_t BitmapInfoSize = 40;  // the only header size drawn as is

// Accepts a Windows BMP (not the core header) of 1, 4, 8 or 24 bits per pixel,
// uncompressed, bottom-up, whose colour table and pixel rows lie within the
// dataSize bytes. Sets biClrUsed to the colour count (0 at 24 bits) and a zero
// biSizeImage to the padded row size times the height. bitsOffset gets where
// the rows start: right behind the colour table (bfOffBits is not read).
bool NormaliseBitmap(uint8_t* bytes, uint32_t dataSize, uint32_t* bitsOffset);
