// A starter set of artwork for a product: the eight background images and the
// two side pictures of the dialogs, drawn with the product's name, the
// publisher's name and the band colour, mapped onto the colour tables the
// setup program draws through (tools/artwork/art_palette.h). The same inputs
// and fonts give the same bytes: no clock, no seed. An empty name draws a
// neutral set: the bands and the colour, no text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/setup_format.h"
#include "manifest/manifest_keys.h"

struct ArtInputs {
  std::string productName;    // code page 1252
  std::string publisherName;  // code page 1252
  uint32_t band = 0;           // the background colour, a COLORREF (0x00BBGGRR)
};

struct ArtPicture {
  std::string key;  // its key in the manifest's [images] table: "BLUE" .. "WHITEBLUE", "side", "side_palette"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bmp;  // the whole BMP file
};

// The ten pictures, in the order of the keys: the background images by slot,
// then the side picture (SidePaletteSize colours) and the one for palette
// displays (eight colours).
inline constexpr int ArtPictureCount = 10;
inline constexpr const char* ArtPictureKeys[ArtPictureCount] = {
    ManifestImageKeys[0], ManifestImageKeys[1], ManifestImageKeys[2], ManifestImageKeys[3],
    ManifestImageKeys[4], ManifestImageKeys[5], ManifestImageKeys[6], ManifestImageKeys[7],
    "side",                  "side_palette",
};

enum class ArtStatus {
  Drawn,
  TextTooLong,  // a name does not fit its picture at the smallest size
  NoFont,       // no font was found
  Unavailable,  // this build of mksetup draws no text
};

// Whether this build of mksetup draws artwork (the Windows build does not).
bool ArtAvailable();

// Draws the set into *pictures (never on a build without FreeType, whose
// mksetup.exe says Unavailable). On anything but Drawn, *error says why (for a
// name too long: which name, which picture, and its limit in pixels).
ArtStatus DrawArtSet(const ArtInputs& inputs, std::vector<ArtPicture>* pictures, std::string* error);
