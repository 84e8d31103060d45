// Fixtures of the packager's tests, shared by the native and the Win32 tests:
// BMP files of the placement sizes, a stand-in runtime holding the record
// marker, deterministic payloads and a manifest that names them all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "startup/publisher_block.h"

namespace mksetup_fixtures {

inline void PutLe16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A small pseudo-random generator with a fixed seed: the same bytes on every run.
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint8_t Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  }
};

// The colour table the palette-indexed fixture images share: 16 colours.
inline std::vector<uint32_t> FixturePalette() {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 16; ++i) palette.push_back((i * 16) | ((255 - i * 16) << 8) | (0x40u << 16));
  return palette;
}

// A bottom-up BMP with a 40-byte info header: 8 bits per pixel over palette,
// or 24 bits when palette is empty. headerSize 12 writes a core header instead.
inline std::vector<uint8_t> MakeBitmap(int32_t width, int32_t height, const std::vector<uint32_t>& palette,
                                       uint32_t seed, uint32_t headerSize = 40) {
  uint32_t bits = palette.empty() ? 24 : 8;
  uint32_t rowSize = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  uint32_t tableSize = static_cast<uint32_t>(palette.size()) * 4;
  uint32_t offBits = 14 + headerSize + tableSize;
  std::vector<uint8_t> b(offBits + rowSize * static_cast<uint32_t>(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(&b, 2, static_cast<uint32_t>(b.size()));
  PutLe32(&b, 10, offBits);
  PutLe32(&b, 14, headerSize);
  if (headerSize == 12) {
    PutLe16(&b, 18, static_cast<uint32_t>(width));
    PutLe16(&b, 20, static_cast<uint32_t>(height));
    PutLe16(&b, 22, 1);
    PutLe16(&b, 24, bits);
  } else {
    PutLe32(&b, 18, static_cast<uint32_t>(width));
    PutLe32(&b, 22, static_cast<uint32_t>(height));
    PutLe16(&b, 26, 1);
    PutLe16(&b, 28, bits);
    PutLe32(&b, 46, static_cast<uint32_t>(palette.size()));
  }
  for (size_t i = 0; i < palette.size(); ++i) PutLe32(&b, 14 + headerSize + 4 * i, palette[i]);
  // Bands of colour with a little noise: compressible, like real artwork.
  Lcg noise(seed);
  for (int32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < rowSize; ++x) {
      uint8_t value = static_cast<uint8_t>((y / 4 + x / 16 + seed) % (palette.empty() ? 256 : palette.size()));
      if (noise.Next() < 8) value = static_cast<uint8_t>(value ^ 1);
      b[offBits + static_cast<uint32_t>(y) * rowSize + x] = value;
    }
  return b;
}

inline const char* const ImageNames[8] = {"BLUE", "DIMENSION", "LOGO", "BRENVALDT",
                                          "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
inline const int32_t ImageWidths[8] = {256, 466, 226, 205, 64, 220, 64, 64};
inline const int32_t ImageHeights[8] = {128, 80, 153, 32, 11, 96, 10, 10};

// The eight images: slots 0, 1, 4, 6 and 7 palette-indexed, the others 24-bit.
inline std::vector<uint8_t> FixtureImage(int slot) {
  bool indexed = slot == 0 || slot == 1 || slot == 4 || slot == 6 || slot == 7;
  return MakeBitmap(ImageWidths[slot], ImageHeights[slot], indexed ? FixturePalette() : std::vector<uint32_t>(),
                    static_cast<uint32_t>(slot) * 7 + 1);
}

inline constexpr uint32_t MarkerFirstWord = 0x474C5531;
inline constexpr size_t RecordSlotSize = 1060;

// The publisher a stand-in runtime was "built" for.
inline constexpr char RuntimePublisher[] = "Stand-in Works";
inline constexpr char RuntimePublisherUrl[] = "https://stand-in.example/";

// The PE headers of a stand-in runtime: one section, .rsrc, at file offset
// 0x200 (address 0x1000), whose resource directory holds the publisher block
// (RCDATA 401, language 0x409) with RuntimePublisher. Ends at 0x460.
inline constexpr size_t StandInHeadersSize = 0x460;
inline void PutStandInHeaders(std::vector<uint8_t>* b) {
  std::fill(b->begin() + 2, b->begin() + StandInHeadersSize, 0);
  PutLe32(b, 0x3C, 0x80);
  (*b)[0x80] = 'P';
  (*b)[0x81] = 'E';
  PutLe16(b, 0x84, 0x14C);        // i386
  PutLe16(b, 0x86, 1);            // one section
  PutLe16(b, 0x84 + 16, 224);     // the optional header's size
  PutLe16(b, 0x98, 0x10B);        // PE32
  PutLe32(b, 0x98 + 92, 16);      // data directories
  PutLe32(b, 0x98 + 112, 0x1000);  // the resource directory's address and size
  PutLe32(b, 0x98 + 116, 0x260);
  const size_t section = 0x98 + 224;
  const char name[] = ".rsrc";
  for (size_t i = 0; i < 5; ++i) (*b)[section + i] = static_cast<uint8_t>(name[i]);
  PutLe32(b, section + 8, 0x260);    // virtual size
  PutLe32(b, section + 12, 0x1000);  // address
  PutLe32(b, section + 16, 0x260);   // bytes in the file
  PutLe32(b, section + 20, 0x200);   // where
  // Type 10, id 401, language 0x409: three directories of one entry each.
  const size_t r = 0x200;
  PutLe16(b, r + 14, 1);
  PutLe32(b, r + 16, 10);
  PutLe32(b, r + 20, 0x80000000u | 0x18);
  PutLe16(b, r + 0x18 + 14, 1);
  PutLe32(b, r + 0x28, 401);
  PutLe32(b, r + 0x2C, 0x80000000u | 0x30);
  PutLe16(b, r + 0x30 + 14, 1);
  PutLe32(b, r + 0x40, 0x409);
  PutLe32(b, r + 0x44, 0x48);
  PutLe32(b, r + 0x48, 0x1000 + 0x60);  // the data entry: address and size
  PutLe32(b, r + 0x4C, static_cast<uint32_t>(PublisherBlockSize));
  uint8_t block[PublisherBlockSize];
  EncodePublisherBlock(RuntimePublisher, RuntimePublisherUrl, "", block);
  std::copy(block, block + PublisherBlockSize, b->begin() + r + 0x60);
}

// A stand-in runtime: "MZ", the PE headers of PutStandInHeaders when it is
// large enough, then deterministic bytes, with the record marker (and the 1052
// zero bytes that follow it in a real image) at markerAt; count markers in
// all, the others placed after the first record slot.
inline std::vector<uint8_t> MakeRuntime(size_t size, size_t markerAt, int count = 1) {
  std::vector<uint8_t> b(size);
  Lcg random(42);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i % 97 < 60 ? i % 7 : random.Next());
  b[0] = 'M';
  b[1] = 'Z';
  if (size >= StandInHeadersSize) PutStandInHeaders(&b);
  for (int k = 0; k < count; ++k) {
    size_t at = markerAt + static_cast<size_t>(k) * (RecordSlotSize + 64);
    PutLe32(&b, at, MarkerFirstWord);
    PutLe32(&b, at + 4, MarkerFirstWord + 1);
    for (size_t i = 8; i < RecordSlotSize && at + i < size; ++i) b[at + i] = 0;
  }
  return b;
}

// Text that compresses well.
inline std::vector<uint8_t> TextPayload(size_t size, uint32_t seed) {
  static const char* const Words[] = {"cinder ", "vane ", "ember ", "kiln ", "the ", "of ", "setup ", "\r\n"};
  std::vector<uint8_t> b;
  Lcg random(seed);
  while (b.size() < size) {
    const char* word = Words[random.Next() % 8];
    for (const char* c = word; *c != '\0' && b.size() < size; ++c) b.push_back(static_cast<uint8_t>(*c));
  }
  return b;
}

// Bytes no compressor can shrink.
inline std::vector<uint8_t> RandomPayload(size_t size, uint32_t seed) {
  std::vector<uint8_t> b(size);
  uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b[i] = static_cast<uint8_t>(x >> 32);
  }
  return b;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A product of seven files: the uninstaller, the program (text-like), a readme,
// a help file, and three samples: one of 5 bytes, one incompressible, one large
// enough for many blocks. Sources and images are named relative to the
// manifest, under files/ and art/.
struct FixtureFile {
  const char* name;
  const char* source;
};
inline const FixtureFile FixtureFiles[] = {
    {"Uninst.exe", nullptr},
    {"Cindervane.exe", "files/Cindervane.exe"},
    {"Readme.txt", "files/Readme.txt"},
    {"Cindervane.hlp", "files/Cindervane.hlp"},
    {"Tiny.txt", "files/Tiny.txt"},
    {"Noise.bin", "files/Noise.bin"},
    {"Atlas.txt", "files/Atlas.txt"},
};

inline std::vector<uint8_t> FixtureFileBytes(size_t index) {
  switch (index) {
    case 1: return TextPayload(30000, 1);
    case 2: return TextPayload(2000, 2);
    case 3: return TextPayload(10234, 3);  // exactly one full data block of raw bytes
    case 4: return {'h', 'e', 'l', 'l', 'o'};
    case 5: return RandomPayload(40000, 5);
    default: return TextPayload(300000, 6);
  }
}

inline std::string FixtureManifest() {
  std::string text =
      "# a test product\n"
      "[product]\n"
      "name = \"Cindervane\"\n"
      "version = \"1.0\"\n"
      "folder = \"Brenvaldt\"\n"
      "group_subfolder = \"Cindervane\"\n"
      "window_class = \"CindervaneWindow\"\n"
      "samples_label = \"Cindervane samples\"\n"
      "background = \"#5680AA\"\n"
      "\n[shortcuts]\n"
      "desktop = true\n"
      "startup = true\n"
      "startup_args = \"-tray\"\n"
      "uninstall_name = \"Uninstall %s\"\n"
      "\n[texts]\n"
      "progress = \"Installing %s\"\n"
      "\n[images]\n";
  for (const char* name : ImageNames) text += std::string(name) + " = \"art/" + name + ".bmp\"\n";
  for (const auto& f : FixtureFiles) {
    text += std::string("\n[[files]]\nname = \"") + f.name + "\"\n";
    if (f.source != nullptr) text += std::string("source = \"") + f.source + "\"\n";
  }
  return text;
}

// Writes the fixture product into dir: manifest.toml, files/ and art/ (the
// three folders must exist).
inline bool WriteFixtureProduct(const std::string& dir, const std::string& separator = "/") {
  bool ok = true;
  for (size_t i = 1; i < sizeof FixtureFiles / sizeof FixtureFiles[0]; ++i) {
    std::string path = dir + separator + "files" + separator + (FixtureFiles[i].source + 6);
    ok = ok && WriteBytes(path, FixtureFileBytes(i));
  }
  for (int slot = 0; slot < 8; ++slot)
    ok = ok && WriteBytes(dir + separator + "art" + separator + ImageNames[slot] + ".bmp", FixtureImage(slot));
  return ok && WriteText(dir + separator + "manifest.toml", FixtureManifest());
}

}  // namespace mksetup_fixtures
