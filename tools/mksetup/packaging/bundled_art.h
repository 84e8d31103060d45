// The default background images, compiled into the packager from resources/art
// (the table is generated: bundled_art_data.cpp, written by embed_art.cmake).
#pragma once

#include <cstddef>

#include "archive/setup_format.h"

struct BundledImage {
  const char* name;             // the archive entry name
  const unsigned char* bytes;   // the BMP file, or null when the build had none
  size_t size;
};

// By background image slot, named as BackgroundImageNames.
extern const BundledImage BundledArt[BackgroundImageCount];
