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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "art_palette.h"

namespace {

// expected gets the colour count the named table must have; 0, as for background, means no count
// is checked. An unknown name returns false and leaves palette as it was.
bool PaletteByName(const std::string& name, std::vector<Rgb>& palette, size_t& expected) {
  expected = 0;
  if (name == "background") {
    palette = BackgroundPalette();
  } else if (name == "side") {
    palette = SidePalette();
    expected = SidePaletteSize;
  } else if (name == "side8") {
    palette = Side8Palette();
    expected = 8;
  } else {
    return false;
  }
  return true;
}

// Reads the whole file in 64 KiB pieces; an empty file gives empty data and true.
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

// fclose's result counts too, because buffered data may only fail to reach the disk when it is
// flushed.
bool WriteFile(const char* path, const std::vector<uint8_t>& data) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && ok;
}

// Returns 1 so that every command can return Fail(...) straight as the exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "art_encoder: %s\n", message.c_str());
  return 1;
}

int WriteBmp(int argc, char** argv) {
  // argv holds "bmp", palette, width, height, input and output after the program name, so exactly
  // 7 entries.
  if (argc != 7) return Fail("bmp PALETTE WIDTH HEIGHT INPUT OUTPUT");
  std::vector<Rgb> palette;
  size_t expected;
  if (!PaletteByName(argv[2], palette, expected)) return Fail(std::string("no palette ") + argv[2]);
  if (expected != 0 && palette.size() != expected)
    return Fail(std::string("palette ") + argv[2] + " has " + std::to_string(palette.size()) +
                " colours, not " + std::to_string(expected));
  if (palette.size() > MostPaletteColours) return Fail("a palette display keeps only 236 colours free");
  // atoi gives 0 for text that is not a number, which the check below rejects. The input must be
  // width*height*3 bytes, e.g. 4x2 needs 24.
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  std::vector<uint8_t> rgb;
  if (!ReadFile(argv[5], rgb)) return Fail(std::string("cannot read ") + argv[5]);
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
    return Fail(std::string(argv[5]) + " is not " + argv[3] + "x" + argv[4] + " RGB");
  std::vector<uint8_t> out = EncodePaletteBmp(rgb, width, height, palette);
  if (!WriteFile(argv[6], out)) return Fail(std::string("cannot write ") + argv[6]);
  return 0;
}

// One image of an icon file, held as the block the file stores for it.
struct IconImage {
  int size;
  int bits;
  std::vector<uint8_t> data;  // BITMAPINFOHEADER, colour table, XOR rows, AND rows
};

// The AND mask: a set bit is transparent.
void PutMask(std::vector<uint8_t>& out, const std::vector<uint8_t>& rgba, int size) {
  // Mask rows go bottom-up, as DIBs store them. Pixel x sets bit 0x80 >> (x % 8) of byte x / 8,
  // e.g. x=10 sets 0x20 in byte 1, when its alpha is below 128.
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
  // Icon headers count the colour rows and the mask together, so the height is doubled, e.g. 32
  // becomes 64; xorSize for 32 is 32*32*4 = 4096.
  PutInfoHeader(image.data, size, size * 2, 32, xorSize + andSize, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // RGBA input is stored as B, G, R, A, bottom row first.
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
  // The image size is the 4-bit rows plus the AND mask, after the 16-entry VGA colour table.
  PutInfoHeader(image.data, size, size * 2, 4, static_cast<uint32_t>(stride * size) + andSize, 0);
  PutColourTable(image.data, palette, 16);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // Transparent pixels are black under a set mask bit.
      int index = p[3] < 128 ? 0 : Nearest(palette, p[0], p[1], p[2]);
      // Two pixels share a byte, the even x in the high nibble: x=3 with index 5 sets the low
      // nibble of byte 1 to 5.
      row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
    image.data.insert(image.data.end(), row.begin(), row.end());
  }
  PutMask(image.data, rgba, size);
  return image;
}

// The directory is built after all images, because each entry needs the sizes of the images before
// it.
int WriteIco(int argc, char** argv) {
  if (argc < 4) return Fail("ico OUTPUT SIZE:BITS:INPUT...");
  std::vector<IconImage> images;
  for (int i = 3; i < argc; ++i) {
    std::string argument = argv[i];
    size_t first = argument.find(':');
    // When there is no first colon, second stays npos, so one check rejects both missing colons.
    // For "32:4:a.rgba", first=2 and second=4, which gives size 32, bits 4 and path a.rgba.
    size_t second = first == std::string::npos ? first : argument.find(':', first + 1);
    if (second == std::string::npos) return Fail("expected SIZE:BITS:INPUT, got " + argument);
    int size = std::atoi(argument.substr(0, first).c_str());
    int bits = std::atoi(argument.substr(first + 1, second - first - 1).c_str());
    std::vector<uint8_t> rgba;
    if (!ReadFile(argument.substr(second + 1).c_str(), rgba)) return Fail("cannot read " + argument);
    // Sizes stop at 255 because the directory entry keeps width and height in one byte each.
    if (size <= 0 || size > 255 || rgba.size() != static_cast<size_t>(size) * size * 4)
      return Fail(argument + " is not a square RGBA picture of that size");
    if (bits != 4 && bits != 32) return Fail(argument + ": icons are written with 4 or 32 bits");
    images.push_back(bits == 4 ? Icon4(rgba, size) : Icon32(rgba, size));
  }
  std::vector<uint8_t> out;
  // ICONDIR: a reserved 0, type 1 for an icon, then the image count.
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, static_cast<uint32_t>(images.size()));
  // Image data starts after the 6-byte header and a 16-byte entry per image, e.g. 38 for two
  // images.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IconImage& image : images) {
    out.push_back(static_cast<uint8_t>(image.size));
    out.push_back(static_cast<uint8_t>(image.size));
    // 16 colours for a 4-bit image, 0 for 32 bits, which have no table.
    out.push_back(static_cast<uint8_t>(image.bits == 4 ? 16 : 0));  // colour count
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, static_cast<uint32_t>(image.bits));
    Put32(out, static_cast<uint32_t>(image.data.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(image.data.size());
  }
  // Images follow in argument order, which matches the offsets given above.
  for (const IconImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  if (!WriteFile(argv[2], out)) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}

// Prints one "r g b" line per colour; the colour count is not checked here.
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
  // A missing or unknown command prints the usage and exits with 1.
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "bmp") return WriteBmp(argc, argv);
  if (command == "ico") return WriteIco(argc, argv);
  if (command == "palette") return PrintPalette(argc, argv);
  return Fail("usage: art_encoder bmp|ico|palette ...");
}
