// The default background images, compiled into the packager from resources/art.
#pragma once

#include <cstddef>

struct BundledImage {
  const char* name;             // the archive entry name
  const unsigned char* bytes;   // the BMP file, or null when the build had none
  size_t size;
};

inline constexpr int BundledImageCount = 8;
// In the order of the background image slots.
extern const BundledImage BundledArt[BundledImageCount];
