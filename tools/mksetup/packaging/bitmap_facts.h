// The packager's reading of a background image: the facts it compares across
// images (size, colours, colour table) and, through the runtime's own BMP rule
// (background/bitmap_check.h), each fault worded for the packager's messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/setup_format.h"

struct BitmapFacts {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  // Colours as the program counts them: 0 at 24 bits, biClrUsed or 2^bits else.
  uint32_t colourCount = 0;
  // The colour table's bytes (4 per colour).
  std::vector<uint8_t> colourTable;
};

// Reads the facts of a BMP file held in bytes. Returns "" when the program can
// draw it, else what is wrong ("has a 12-byte core header, ...").
std::string ReadBitmapFacts(const std::vector<uint8_t>& bytes, BitmapFacts* facts);
