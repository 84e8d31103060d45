/*
 * Builds the colour tables of the artwork, maps RGB pictures onto them and writes the result as
 * 8-bit BMP files. Ramp palettes come from MixRgb through PaletteFromRamps, which drops repeated
 * colours; the others are fixed lists. EncodePaletteBmp runs Quantise, which calls Nearest for
 * each pixel, then appends the file header, the info header, the colour table and the rows in that
 * order. Sizes and offsets are known before any bytes are appended, so header fields are stored in
 * place with Store32At.
 */
#include "art_palette.h"

#include <cmath>

#include "background/bitmap_format.h"

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool operator!=(const Rgb& a, const Rgb& b) { return !(a == b); }

namespace {

// A linear search keeps colours in the order first seen, so a colour keeps the index of its first
// ramp and later ramps that start at it add nothing new.
void AddColour(std::vector<Rgb>& palette, Rgb colour) {
  for (const Rgb& known : palette)
    if (known == colour) return;
  palette.push_back(colour);
}

// 8-bit rows, bottom-up, padded to 32 bits.
void PutIndexRows(std::vector<uint8_t>& out, const std::vector<uint8_t>& indices, int width, int height) {
  // Index (x, y) sits at y * width + x of the top-to-bottom indices; rows go out last to first,
  // each padded with zeros to stride, e.g. width 129 gives 129 index bytes and 3 pad bytes.
  size_t stride = RowBytes(width, 8);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) out.push_back(indices[static_cast<size_t>(y) * width + x]);
    for (size_t pad = width; pad < stride; ++pad) out.push_back(0);
  }
}

}  // namespace

Rgb MixRgb(Rgb from, Rgb to, double t) {
  // Each channel is rounded half away from zero by std::lround, e.g. 0 to 255 at t = 0.5 gives
  // 127.5, so 128; results stay within 0 to 255 only for t from 0 to 1.
  return {static_cast<int>(std::lround(from.r + (to.r - from.r) * t)),
          static_cast<int>(std::lround(from.g + (to.g - from.g) * t)),
          static_cast<int>(std::lround(from.b + (to.b - from.b) * t))};
}

std::vector<Rgb> PaletteFromRamps(const std::vector<Ramp>& ramps) {
  std::vector<Rgb> palette;
  for (const Ramp& ramp : ramps) {
    for (int i = 0; i < ramp.steps; ++i) {
      // Steps are spread so both ends come out exactly: 5 steps give t = 0, 0.25, 0.5, 0.75, 1;
      // one step gives only from, and zero steps add nothing.
      double t = ramp.steps > 1 ? static_cast<double>(i) / (ramp.steps - 1) : 0.0;
      AddColour(palette, MixRgb(ramp.from, ramp.to, t));
    }
  }
  return palette;
}

std::vector<Rgb> BackgroundPalette(Rgb band) {
  // These ramps hold 157 steps before repeats are dropped, within the 256 indices of an 8-bit
  // picture; white is index 0 and the band ends the first ramp.
  return PaletteFromRamps({
      {ArtWhite, band, 17},      {band, ArtNavy, 9},        {ArtNavy, ArtBlack, 5},   {ArtWhite, ArtBlack, 17},
      {ArtWhite, ArtOrange, 9},  {ArtOrange, ArtEmber, 17}, {ArtEmber, ArtBlack, 5},  {ArtOrange, ArtGold, 5},
      {ArtWhite, ArtGold, 5},    {band, ArtOrange, 9},      {band, ArtEmber, 9},      {band, ArtGold, 5},
      {ArtNavy, ArtOrange, 5},   {ArtNavy, ArtGold, 5},     {ArtWhite, ArtEmber, 9},  {ArtWhite, ArtShadow, 12},
      {ArtShadow, band, 5},      {ArtWhite, ArtNavy, 9},
  });
}

std::vector<Rgb> SidePalette(Rgb band) {
  // The grey loop below only adds missing greys from 1 upwards until the table reaches
  // SidePaletteSize; it never trims a table the ramps already made longer.
  std::vector<Rgb> palette = PaletteFromRamps({
      {ArtNavy, band, 25},      {ArtNavy, ArtBlack, 4},  {band, ArtBlack, 5},      {ArtWhite, band, 13},
      {ArtWhite, ArtNavy, 7},   {ArtWhite, ArtOrange, 5}, {ArtOrange, ArtEmber, 7}, {ArtOrange, ArtGold, 4},
      {ArtWhite, ArtGold, 3},   {ArtNavy, ArtOrange, 5}, {band, ArtOrange, 4},     {ArtNavy, ArtEmber, 3},
      {ArtNavy, ArtGold, 3},    {ArtEmber, ArtBlack, 3}, {band, ArtGold, 4},       {ArtWhite, ArtEmber, 3},
  });
  // A band that meets another colour of the ramps leaves fewer; greys not yet
  // present keep the table at its size (the bundled band needs none).
  for (int grey = 1; palette.size() < SidePaletteSize && grey < 255; ++grey) AddColour(palette, {grey, grey, grey});
  return palette;
}

std::vector<Rgb> Side8Palette() {
  // DrawSide8 paints only with colours in this list and without smoothing, so every pixel matches
  // an entry exactly.
  return {{0, 0, 0},   {255, 255, 255}, {192, 192, 192}, {128, 128, 128},
          {0, 0, 128}, {166, 202, 240}, {255, 0, 0},     {255, 255, 0}};
}

std::vector<Rgb> VgaPalette() {
  return {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
          {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
}

int Nearest(const std::vector<Rgb>& palette, double r, double g, double b) {
  // Squared channel differences are weighted 3, 4 and 2 for red, green and blue; the strict
  // comparison keeps the lowest index on a tie, and an empty palette gives 0.
  int best = 0;
  double bestDistance = 1e30;
  for (size_t i = 0; i < palette.size(); ++i) {
    double dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
    double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::vector<uint8_t> Quantise(const std::vector<uint8_t>& rgb, int width, int height,
                              const std::vector<Rgb>& palette) {
  // rgb must hold width * height * 3 bytes and the palette at most 256 entries, as each index is
  // cast to one byte.
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>(Nearest(palette, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
  return indices;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first; bits above 16 are dropped.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

namespace {

// Little-endian stores at a place already in out.
void Store16At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  // These write over existing bytes, so the bytes at at through at + 1, or at + 3 for Store32At,
  // must already be in out.
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Store32At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Store16At(out, at, v & 0xFFFF);
  Store16At(out, at + 2, v >> 16);
}

}  // namespace

void PutInfoHeader(std::vector<uint8_t>& out, int width, int heightField, int bits, uint32_t imageSize,
                   uint32_t colours) {
  // The header is appended at out's current end; the zero fill leaves every field not stored below
  // at 0.
  const size_t info = out.size();
  out.resize(info + BmpInfoHeaderSize, 0);  // biClrImportant 0: all colours matter
  Store32At(out, info + BmpInfoSizeAt, BmpInfoHeaderSize);
  Store32At(out, info + BmpInfoWidthAt, static_cast<uint32_t>(width));
  Store32At(out, info + BmpInfoHeightAt, static_cast<uint32_t>(heightField));
  Store16At(out, info + BmpInfoPlanesAt, 1);
  Store16At(out, info + BmpInfoBitCountAt, static_cast<uint32_t>(bits));
  Store32At(out, info + BmpInfoCompressionAt, BmpUncompressed);
  Store32At(out, info + BmpInfoSizeImageAt, imageSize);
  Store32At(out, info + BmpInfoXPelsAt, 2835);  // 72 dpi
  Store32At(out, info + BmpInfoYPelsAt, 2835);
  Store32At(out, info + BmpInfoClrUsedAt, colours);
}

void PutColourTable(std::vector<uint8_t>& out, const std::vector<Rgb>& palette, size_t entries) {
  for (size_t i = 0; i < entries; ++i) {
    Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    out.push_back(static_cast<uint8_t>(c.b));
    out.push_back(static_cast<uint8_t>(c.g));
    out.push_back(static_cast<uint8_t>(c.r));
    out.push_back(0);
  }
}

size_t RowBytes(int width, int bits) {
  return static_cast<size_t>(BmpRowBytes(static_cast<uint64_t>(width), static_cast<uint32_t>(bits)));
}

std::vector<uint8_t> EncodePaletteBmp(const std::vector<uint8_t>& rgb, int width, int height,
                                      const std::vector<Rgb>& palette) {
  std::vector<uint8_t> indices = Quantise(rgb, width, height, palette);
  uint32_t imageSize = static_cast<uint32_t>(RowBytes(width, 8) * height);
  // For a 129 x 190 picture the rows take 132 * 190 = 25080 bytes; the bits start after both
  // headers and one table entry per palette colour.
  uint32_t bitsOffset = static_cast<uint32_t>(BmpInfoAt + BmpInfoHeaderSize + BmpColourEntrySize * palette.size());
  std::vector<uint8_t> out(BmpFileHeaderSize, 0);  // bfReserved1 and 2 stay 0
  out[BmpTypeAt] = 'B';
  out[BmpTypeAt + 1] = 'M';
  Store32At(out, BmpFileSizeAt, bitsOffset + imageSize);
  Store32At(out, BmpOffBitsAt, bitsOffset);
  // EncodePaletteBmp passes the positive height, which marks bottom-up rows as PutIndexRows writes
  // them; out already holds the file header, so the info header lands at BmpInfoAt.
  PutInfoHeader(out, width, height, 8, imageSize, static_cast<uint32_t>(palette.size()));
  PutColourTable(out, palette, palette.size());
  PutIndexRows(out, indices, width, height);
  return out;
}
