// The palette work of the setup program's artwork: the colour tables the
// pictures are drawn through, the nearest-colour mapping and the BMP files.
// Shared by the artwork encoder (scripts/make-artwork.sh) and `mksetup art`, so
// that a drawn set and the bundled one follow the same colour rules. Pure code
// over bytes: no clock, no seed, no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
  int r, g, b;
};

bool operator==(const Rgb& a, const Rgb& b);
bool operator!=(const Rgb& a, const Rgb& b);

// Colours of the artwork.
inline constexpr Rgb ArtWhite = {255, 255, 255};
inline constexpr Rgb ArtBandBlue = {86, 128, 170};  // the middle band of the setup window
inline constexpr Rgb ArtNavy = {22, 38, 70};
inline constexpr Rgb ArtBlack = {0, 0, 0};
inline constexpr Rgb ArtOrange = {242, 138, 36};
inline constexpr Rgb ArtEmber = {190, 52, 22};
inline constexpr Rgb ArtGold = {255, 204, 80};
inline constexpr Rgb ArtShadow = {132, 146, 166};  // dark end of the top shadow

// The colour a fraction t (0 to 1) of the way from one colour to another, each
// channel rounded.
Rgb MixRgb(Rgb from, Rgb to, double t);

// A run of colours from one to another.
struct Ramp {
  Rgb from, to;
  int steps;  // colours including both ends
};

// The colours of the ramps in order, each once.
std::vector<Rgb> PaletteFromRamps(const std::vector<Ramp>& ramps);

// The one colour table of all background images, around the middle band's
// colour: white and the band come first, so that the flat areas are exact.
std::vector<Rgb> BackgroundPalette(Rgb band = ArtBandBlue);
// The side picture of the dialogs: SidePaletteSize colours, most of them for
// its sky, a gradient from navy to the band drawn without dithering.
std::vector<Rgb> SidePalette(Rgb band = ArtBandBlue);
inline constexpr size_t SidePaletteSize = 73;
// The side picture for palette displays: eight colours of the system's static
// palette, so the picture looks the same whatever palette is realised.
std::vector<Rgb> Side8Palette();
// The sixteen colours of the standard VGA palette, for the 4-bit icon images.
std::vector<Rgb> VgaPalette();

// A palette display leaves this many colours to a program.
inline constexpr size_t MostPaletteColours = 236;

// The index of the palette colour nearest to (r, g, b), weighted for the eye.
int Nearest(const std::vector<Rgb>& palette, double r, double g, double b);

// Indices of an RGB picture (rows top to bottom): each pixel takes the nearest
// colour of the palette. No dithering: the flat areas and the fading strips
// must map to the very entries their neighbours use, and Wine squeezes a
// bordered picture control by a few columns, which tears dither patterns.
std::vector<uint8_t> Quantise(const std::vector<uint8_t>& rgb, int width, int height,
                              const std::vector<Rgb>& palette);

// Little-endian stores.
void Put16(std::vector<uint8_t>& out, uint32_t v);
void Put32(std::vector<uint8_t>& out, uint32_t v);
// BITMAPINFOHEADER (40 bytes) with the given height field.
void PutInfoHeader(std::vector<uint8_t>& out, int width, int heightField, int bits, uint32_t imageSize,
                   uint32_t colours);
// entries colour table entries (B, G, R, 0); black past the palette's end.
void PutColourTable(std::vector<uint8_t>& out, const std::vector<Rgb>& palette, size_t entries);
// Bytes of a row of width pixels at bits per pixel, padded to 32 bits.
size_t RowBytes(int width, int bits);

// An 8-bit BMP file of the RGB picture (width * height * 3 bytes, rows top to
// bottom) mapped onto palette: a 40-byte info header, the whole palette as its
// colour table, bottom-up rows right behind it.
std::vector<uint8_t> EncodePaletteBmp(const std::vector<uint8_t>& rgb, int width, int height,
                                      const std::vector<Rgb>& palette);
