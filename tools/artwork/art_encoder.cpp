// Turns raw RGB(A) pictures drawn by make-artwork.sh into the files the setup
// program ships: palette-indexed BMPs with a fixed colour table, and icons.
// Host tool of the artwork: scripts/make-artwork.sh builds and runs it; the native
// preset builds it too (tools/artwork), so that it keeps compiling.
//
//   art_encoder bmp PALETTE WIDTH HEIGHT INPUT.rgb OUTPUT.bmp
//   art_encoder ico OUTPUT.ico SIZE:BITS:INPUT.rgba...   (BITS 4 or 32, in file order)
//   art_encoder palette PALETTE          (prints the table, one colour a line)
//
// PALETTE: background (the one table every background image shares), side
// (73 colours), side8 (8 colours of the system's static palette).
// Everything written depends on the input bytes only: no clock, no seed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
  int r, g, b;
};

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Colours of the artwork.
const Rgb White = {255, 255, 255};
const Rgb BandBlue = {86, 128, 170};  // the middle band of the setup window
const Rgb Navy = {22, 38, 70};
const Rgb Black = {0, 0, 0};
const Rgb Orange = {242, 138, 36};
const Rgb Ember = {190, 52, 22};
const Rgb Gold = {255, 204, 80};
const Rgb Shadow = {132, 146, 166};  // dark end of the top shadow

struct Ramp {
  Rgb from, to;
  int steps;  // colours including both ends
};

void AddColour(std::vector<Rgb>& palette, Rgb colour) {
  for (const Rgb& known : palette)
    if (known == colour) return;
  palette.push_back(colour);
}

std::vector<Rgb> PaletteFromRamps(const std::vector<Ramp>& ramps) {
  std::vector<Rgb> palette;
  for (const Ramp& ramp : ramps) {
    for (int i = 0; i < ramp.steps; ++i) {
      double t = ramp.steps > 1 ? static_cast<double>(i) / (ramp.steps - 1) : 0.0;
      Rgb c = {static_cast<int>(std::lround(ramp.from.r + (ramp.to.r - ramp.from.r) * t)),
               static_cast<int>(std::lround(ramp.from.g + (ramp.to.g - ramp.from.g) * t)),
               static_cast<int>(std::lround(ramp.from.b + (ramp.to.b - ramp.from.b) * t))};
      AddColour(palette, c);
    }
  }
  return palette;
}

// The one colour table of all background images. White and the band blue
// come first so that the flat areas are exact.
std::vector<Rgb> BackgroundPalette() {
  return PaletteFromRamps({
      {White, BandBlue, 17}, {BandBlue, Navy, 9},   {Navy, Black, 5},     {White, Black, 17},
      {White, Orange, 9},    {Orange, Ember, 17},   {Ember, Black, 5},    {Orange, Gold, 5},
      {White, Gold, 5},      {BandBlue, Orange, 9}, {BandBlue, Ember, 9}, {BandBlue, Gold, 5},
      {Navy, Orange, 5},     {Navy, Gold, 5},       {White, Ember, 9},    {White, Shadow, 12},
      {Shadow, BandBlue, 5}, {White, Navy, 9},
  });
}

// The side picture of the dialogs: 73 colours, most of them for its sky, a
// gradient drawn without dithering so that every row is one colour.
std::vector<Rgb> SidePalette() {
  return PaletteFromRamps({
      {Navy, BandBlue, 25}, {Navy, Black, 4},     {BandBlue, Black, 5}, {White, BandBlue, 13},
      {White, Navy, 7},     {White, Orange, 5},   {Orange, Ember, 7},   {Orange, Gold, 4},
      {White, Gold, 3},     {Navy, Orange, 5},    {BandBlue, Orange, 4}, {Navy, Ember, 3},
      {Navy, Gold, 3},      {Ember, Black, 3},    {BandBlue, Gold, 4},  {White, Ember, 3},
  });
}

// The side picture for palette displays: eight colours of the system's
// static palette, so the picture looks the same whatever palette is realised.
std::vector<Rgb> Side8Palette() {
  return {{0, 0, 0},       {255, 255, 255}, {192, 192, 192}, {128, 128, 128},
          {0, 0, 128},     {166, 202, 240}, {255, 0, 0},     {255, 255, 0}};
}

// The sixteen colours of the standard VGA palette, for the 4-bit icon images.
std::vector<Rgb> VgaPalette() {
  return {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
          {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

bool PaletteByName(const std::string& name, std::vector<Rgb>& palette, size_t& expected) {
  expected = 0;
  if (name == "background") {
    palette = BackgroundPalette();
  } else if (name == "side") {
    palette = SidePalette();
    expected = 73;
  } else if (name == "side8") {
    palette = Side8Palette();
    expected = 8;
  } else {
    return false;
  }
  return true;
}

int Nearest(const std::vector<Rgb>& palette, double r, double g, double b) {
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

// Indices of a picture, rows top to bottom: each pixel takes the nearest
// colour of the palette. No dithering: the flat areas and the fading strips
// must map to the very entries their neighbours use, and Wine squeezes a
// bordered picture control by a few columns, which tears dither patterns.
std::vector<uint8_t> Quantise(const std::vector<uint8_t>& rgb, int width, int height,
                              const std::vector<Rgb>& palette) {
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>(Nearest(palette, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
  return indices;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPINFOHEADER (40 bytes) with the given height field.
void PutInfoHeader(std::vector<uint8_t>& out, int width, int heightField, int bits,
                   uint32_t imageSize, uint32_t colours) {
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(heightField));
  Put16(out, 1);  // planes
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // BI_RGB
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, colours);  // biClrUsed
  Put32(out, 0);        // biClrImportant: all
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

size_t RowBytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// 8-bit rows, bottom-up, padded to 32 bits.
void PutIndexRows(std::vector<uint8_t>& out, const std::vector<uint8_t>& indices, int width,
                  int height) {
  size_t stride = RowBytes(width, 8);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) out.push_back(indices[static_cast<size_t>(y) * width + x]);
    for (size_t pad = width; pad < stride; ++pad) out.push_back(0);
  }
}

bool ReadFile(const char* path, std::vector<uint8_t>& data) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  data.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& data) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && ok;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "art_encoder: %s\n", message.c_str());
  return 1;
}

int WriteBmp(int argc, char** argv) {
  if (argc != 7) return Fail("bmp PALETTE WIDTH HEIGHT INPUT OUTPUT");
  std::vector<Rgb> palette;
  size_t expected;
  if (!PaletteByName(argv[2], palette, expected)) return Fail(std::string("no palette ") + argv[2]);
  if (expected != 0 && palette.size() != expected)
    return Fail(std::string("palette ") + argv[2] + " has " + std::to_string(palette.size()) +
                " colours, not " + std::to_string(expected));
  if (palette.size() > 236) return Fail("a palette display keeps only 236 colours free");
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  std::vector<uint8_t> rgb;
  if (!ReadFile(argv[5], rgb)) return Fail(std::string("cannot read ") + argv[5]);
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
    return Fail(std::string(argv[5]) + " is not " + argv[3] + "x" + argv[4] + " RGB");
  std::vector<uint8_t> indices = Quantise(rgb, width, height, palette);

  uint32_t imageSize = static_cast<uint32_t>(RowBytes(width, 8) * height);
  uint32_t bitsOffset = static_cast<uint32_t>(14 + 40 + 4 * palette.size());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, bitsOffset + imageSize);
  Put32(out, 0);
  Put32(out, bitsOffset);
  PutInfoHeader(out, width, height, 8, imageSize, static_cast<uint32_t>(palette.size()));
  PutColourTable(out, palette, palette.size());
  PutIndexRows(out, indices, width, height);
  if (!WriteFile(argv[6], out)) return Fail(std::string("cannot write ") + argv[6]);
  return 0;
}

struct IconImage {
  int size;
  int bits;
  std::vector<uint8_t> data;  // BITMAPINFOHEADER, colour table, XOR rows, AND rows
};

// The AND mask: a set bit is transparent.
void PutMask(std::vector<uint8_t>& out, const std::vector<uint8_t>& rgba, int size) {
  size_t stride = RowBytes(size, 1);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < size; ++x)
      if (rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] < 128) row[x / 8] |= 0x80 >> (x % 8);
    out.insert(out.end(), row.begin(), row.end());
  }
}

IconImage Icon32(const std::vector<uint8_t>& rgba, int size) {
  IconImage image = {size, 32, {}};
  uint32_t xorSize = static_cast<uint32_t>(size * size * 4);
  uint32_t andSize = static_cast<uint32_t>(RowBytes(size, 1) * size);
  PutInfoHeader(image.data, size, size * 2, 32, xorSize + andSize, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      image.data.push_back(p[2]);
      image.data.push_back(p[1]);
      image.data.push_back(p[0]);
      image.data.push_back(p[3]);
    }
  PutMask(image.data, rgba, size);
  return image;
}

IconImage Icon4(const std::vector<uint8_t>& rgba, int size) {
  IconImage image = {size, 4, {}};
  std::vector<Rgb> palette = VgaPalette();
  size_t stride = RowBytes(size, 4);
  uint32_t andSize = static_cast<uint32_t>(RowBytes(size, 1) * size);
  PutInfoHeader(image.data, size, size * 2, 4, static_cast<uint32_t>(stride * size) + andSize, 0);
  PutColourTable(image.data, palette, 16);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // Transparent pixels are black under a set mask bit.
      int index = p[3] < 128 ? 0 : Nearest(palette, p[0], p[1], p[2]);
      row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
    image.data.insert(image.data.end(), row.begin(), row.end());
  }
  PutMask(image.data, rgba, size);
  return image;
}

int WriteIco(int argc, char** argv) {
  if (argc < 4) return Fail("ico OUTPUT SIZE:BITS:INPUT...");
  std::vector<IconImage> images;
  for (int i = 3; i < argc; ++i) {
    std::string argument = argv[i];
    size_t first = argument.find(':');
    size_t second = first == std::string::npos ? first : argument.find(':', first + 1);
    if (second == std::string::npos) return Fail("expected SIZE:BITS:INPUT, got " + argument);
    int size = std::atoi(argument.substr(0, first).c_str());
    int bits = std::atoi(argument.substr(first + 1, second - first - 1).c_str());
    std::vector<uint8_t> rgba;
    if (!ReadFile(argument.substr(second + 1).c_str(), rgba)) return Fail("cannot read " + argument);
    if (size <= 0 || size > 255 || rgba.size() != static_cast<size_t>(size) * size * 4)
      return Fail(argument + " is not a square RGBA picture of that size");
    if (bits != 4 && bits != 32) return Fail(argument + ": icons are written with 4 or 32 bits");
    images.push_back(bits == 4 ? Icon4(rgba, size) : Icon32(rgba, size));
  }
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IconImage& image : images) {
    out.push_back(static_cast<uint8_t>(image.size));
    out.push_back(static_cast<uint8_t>(image.size));
    out.push_back(static_cast<uint8_t>(image.bits == 4 ? 16 : 0));  // colour count
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, static_cast<uint32_t>(image.bits));
    Put32(out, static_cast<uint32_t>(image.data.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(image.data.size());
  }
  for (const IconImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  if (!WriteFile(argv[2], out)) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}

int PrintPalette(int argc, char** argv) {
  if (argc != 3) return Fail("palette NAME");
  std::vector<Rgb> palette;
  size_t expected;
  if (!PaletteByName(argv[2], palette, expected)) return Fail(std::string("no palette ") + argv[2]);
  for (const Rgb& c : palette) std::printf("%d %d %d\n", c.r, c.g, c.b);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "bmp") return WriteBmp(argc, argv);
  if (command == "ico") return WriteIco(argc, argv);
  if (command == "palette") return PrintPalette(argc, argv);
  return Fail("usage: art_encoder bmp|ico|palette ...");
}
