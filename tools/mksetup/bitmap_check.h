// Checks of the background images as the setup program will load them: a
// Windows BMP with an info header (not the core header), 1, 4, 8 or 24 bits per
// pixel, uncompressed and bottom-up, whose pixel rows start right behind the
// colour table, since the program computes that place itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BitmapFacts {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  // Colours as the program counts them: 0 at 24 bits, biClrUsed or 2^bits else.
  uint32_t colourCount = 0;
  // The colour table's bytes (4 per colour).
  std::vector<uint8_t> colourTable;
};

// The number of background images, their entry names by slot, and the sizes the
// placement of each slot expects.
inline constexpr int BackgroundImageCount = 8;
extern const char* const BackgroundImageNames[BackgroundImageCount];
extern const int32_t BackgroundImageWidths[BackgroundImageCount];
extern const int32_t BackgroundImageHeights[BackgroundImageCount];

// Reads the facts of a BMP file held in bytes. Returns "" when the program can
// draw it, else what is wrong ("has a 12-byte core header, ...").
std::string InspectBitmap(const std::vector<uint8_t>& bytes, BitmapFacts* facts);
