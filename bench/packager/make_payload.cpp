// Writes the packaging benchmark's payload into a folder: about 30 MB in 14
// files, a deterministic mix of what products ship. Text (prose, a CSV table,
// a log, C++ source), program code (x86-64 functions with string and pointer
// tables), 24-bit pictures (gradients with sensor noise) and random data
// (already compressed archives and media). Fixed seeds: the same bytes on every
// run and every machine.
//
//   packager_payload FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seeded_random.h"

namespace {

// Zipf-like: small values far more often than large ones.
uint32_t Skewed(Random& r, uint32_t n) {
  // Skewed maps the top 53 bits of a draw to u in [0, 1), then cubes it, so most results land near
  // 0. For example, u = 0.5 gives 0.125 * n, which is 500 for n = 4000. Since u < 1, the product
  // stays below n.
  double u = static_cast<double>(r.Next() >> 11) / 9007199254740992.0;
  return static_cast<uint32_t>(std::pow(u, 3.0) * n) % n;
}

using Bytes = std::vector<uint8_t>;

// Le writes the low n bytes of v, least significant first.
void Append(Bytes* b, const std::string& s) { b->insert(b->end(), s.begin(), s.end()); }
void Le(Bytes* b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A vocabulary of made-up words, shared by the text generators.
std::vector<std::string> Vocabulary(Random& r, size_t count) {
  static const char* const Syllables[] = {"ka", "ren", "vel", "dra", "sto", "in", "mar", "ul",  "te", "bro",
                                          "qui", "an", "es", "lo", "pha", "zi", "or", "nu", "gle", "th"};
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    std::string w;
    // Each word has one to four syllables of lowercase letters, so a word is at most 12 characters
    // long.
    for (uint32_t k = 0, n = 1 + r.Below(4); k < n; ++k) w += Syllables[r.Below(20)];
    words.push_back(w);
  }
  return words;
}

Bytes Prose(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<std::string> words = Vocabulary(r, 4000);
  Bytes b;
  while (b.size() < size) {
    std::string sentence;
    // The Skewed index makes a few low-numbered words dominate, much as common words do in real
    // text.
    for (uint32_t k = 0, n = 6 + r.Below(14); k < n; ++k) sentence += (k ? " " : "") + words[Skewed(r, 4000)];
    // Subtracting 32 capitalises the first letter; this works because every syllable starts with a
    // lowercase ASCII letter.
    sentence[0] = static_cast<char>(sentence[0] - 32);
    Append(&b, sentence + (r.Below(6) == 0 ? ".\r\n\r\n" : ". "));
  }
  // The loop overshoots by up to one sentence, so this cuts the text to exactly size bytes,
  // possibly mid-sentence.
  b.resize(size);
  return b;
}

Bytes Table(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<std::string> words = Vocabulary(r, 300);
  Bytes b;
  Append(&b, "id;date;region;product;quantity;price;note\r\n");
  for (uint32_t id = 1; b.size() < size; ++id) {
    char line[160];
    // The region column only ever uses the first 12 words. One row in eight carries a note; the
    // rest leave the last column empty.
    std::snprintf(line, sizeof line, "%u;2024-%02u-%02u;%s;%s-%03u;%u;%u.%02u;%s\r\n", id, 1 + r.Below(12),
                  1 + r.Below(28), words[r.Below(12)].c_str(), words[Skewed(r, 300)].c_str(), r.Below(1000),
                  1 + Skewed(r, 500), r.Below(10000), r.Below(100), r.Below(8) ? "" : words[r.Below(300)].c_str());
    Append(&b, line);
  }
  b.resize(size);
  return b;
}

Bytes Log(size_t size, uint64_t seed) {
  Random r(seed);
  static const char* const Levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
  static const char* const Messages[] = {"request served in %u ms", "cache miss for key %u",
                                         "connection %u opened", "connection %u closed",
                                         "retrying job %u after timeout", "disk usage at %u percent"};
  Bytes b;
  // Timestamps start at this fixed value and only grow, by Skewed steps of 0 to 4999.
  uint64_t t = 1700000000000ull;
  while (b.size() < size) {
    t += Skewed(r, 5000);
    char message[64], line[192];
    // Each message format has a single %u, which takes the Skewed number.
    std::snprintf(message, sizeof message, Messages[r.Below(6)], Skewed(r, 100000));
    std::snprintf(line, sizeof line, "%llu [%s] worker-%u %s\n", static_cast<unsigned long long>(t),
                  Levels[r.Below(6)], r.Below(16), message);
    Append(&b, line);
  }
  b.resize(size);
  return b;
}

Bytes Source(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<std::string> words = Vocabulary(r, 800);
  static const char* const Types[] = {"int", "uint32_t", "bool", "std::string", "double", "size_t"};
  Bytes b;
  while (b.size() < size) {
    // Names pair a frequent word with a uniformly chosen one, so identifiers repeat often but not
    // always.
    std::string name = words[Skewed(r, 800)] + "_" + words[r.Below(800)];
    std::string fn = "// " + words[r.Below(800)] + " " + words[r.Below(800)] + " the " + words[r.Below(800)] + ".\n" +
                     Types[r.Below(6)] + " " + name + "(" + Types[r.Below(6)] + " " + words[r.Below(800)] + ") {\n";
    for (uint32_t k = 0, n = 2 + r.Below(10); k < n; ++k) {
      std::string var = words[Skewed(r, 800)];
      switch (r.Below(4)) {
        case 0: fn += "  " + std::string(Types[r.Below(6)]) + " " + var + " = " + std::to_string(Skewed(r, 1000)) + ";\n"; break;
        case 1: fn += "  if (" + var + " > " + std::to_string(r.Below(64)) + ") return " + var + ";\n"; break;
        case 2: fn += "  " + var + " += " + words[Skewed(r, 800)] + "(" + var + ");\n"; break;
        default: fn += "  for (int i = 0; i < " + var + "; ++i) " + words[r.Below(800)] + "[i] = i;\n"; break;
      }
    }
    Append(&b, fn + "  return 0;\n}\n\n");
  }
  b.resize(size);
  return b;
}

// x86-64 functions built from common instruction forms, then a string table and
// a table of pointers, as in a linked program.
Bytes Program(size_t size, uint64_t seed) {
  Random r(seed);
  Bytes b;
  Append(&b, "MZ");
  b.resize(1024, 0);
  // The layout is 70% code, then half of the rest strings, then 8-byte pointers. For 3 MB, code
  // ends at 2,202,009 bytes.
  size_t codeEnd = size * 7 / 10;
  std::vector<uint32_t> functions;
  while (b.size() < codeEnd) {
    // Each function's start is recorded so that later instructions can refer back to it. This also
    // means the list is never empty when case 3 picks from it.
    functions.push_back(static_cast<uint32_t>(b.size()));
    const uint8_t prologue[] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC};
    b.insert(b.end(), prologue, prologue + sizeof prologue);
    // The last byte of the prologue is a multiple of 16 from 16 to 128.
    b.push_back(static_cast<uint8_t>(16 * (1 + r.Below(8))));
    for (uint32_t k = 0, n = 8 + Skewed(r, 120); k < n; ++k) {
      uint8_t reg = static_cast<uint8_t>(Skewed(r, 8));
      switch (r.Below(10)) {
        // The displacement byte is a negative multiple of 8, from -8 to -96.
        case 0: case 1: Le(&b, 0x458B48u | (reg << 19), 3); b.push_back(static_cast<uint8_t>(-8 * (1 + Skewed(r, 12)))); break;
        case 2: Le(&b, 0x458948u | (reg << 19), 3); b.push_back(static_cast<uint8_t>(-8 * (1 + Skewed(r, 12)))); break;
        case 3: {
          b.push_back(0xE8);
          uint32_t target = functions[Skewed(r, static_cast<uint32_t>(functions.size()))];
          // The 4 bytes hold the distance from the end of those 4 bytes to an earlier function
          // start, so the value is negative, as a backward relative reference would be.
          Le(&b, static_cast<uint32_t>(target - (b.size() + 4)), 4);
          break;
        }
        // The offset is taken from the current position to a point up to 200,000 bytes past
        // codeEnd, which lands in the string and pointer area for these file sizes.
        case 4: Le(&b, 0x058D48u | (reg << 19), 3); Le(&b, codeEnd + Skewed(r, 200000) - b.size(), 4); break;
        case 5: b.push_back(0x83); b.push_back(static_cast<uint8_t>(0xF8 | reg)); b.push_back(static_cast<uint8_t>(Skewed(r, 32)));
                b.push_back(r.Below(2) ? 0x74 : 0x75); b.push_back(static_cast<uint8_t>(4 + Skewed(r, 60))); break;
        case 6: b.push_back(0x31); b.push_back(static_cast<uint8_t>(0xC0 | reg | (reg << 3))); break;
        case 7: b.push_back(static_cast<uint8_t>(0xB8 | reg)); Le(&b, Skewed(r, 4096), 4); break;
        case 8: Le(&b, 0xC08948u | (reg << 16) | (static_cast<uint32_t>(r.Below(8)) << 19), 3); break;
        default: Le(&b, 0xC48348u, 3); b.push_back(static_cast<uint8_t>(8 * Skewed(r, 16))); break;
      }
    }
    // After the epilogue, 0xCC bytes pad the output to a multiple of 16, so every function starts
    // on a 16-byte boundary.
    const uint8_t epilogue[] = {0xC9, 0xC3};
    b.insert(b.end(), epilogue, epilogue + sizeof epilogue);
    while (b.size() % 16 != 0) b.push_back(0xCC);
  }
  std::vector<std::string> words = Vocabulary(r, 1500);
  // The code loop may overshoot codeEnd by part of one function. The string area therefore begins
  // wherever the code actually ended.
  size_t stringsEnd = codeEnd + (size - codeEnd) / 2;
  while (b.size() < stringsEnd) {
    std::string s = words[Skewed(r, 1500)];
    for (uint32_t k = 0, n = r.Below(5); k < n; ++k) s += (r.Below(2) ? "_" : " ") + words[r.Below(1500)];
    Append(&b, s);
    b.push_back(0);
  }
  while (b.size() + 8 <= size) Le(&b, 0x140000000ull + codeEnd + Skewed(r, static_cast<uint32_t>(size - codeEnd)), 8);
  // This zero-fills the last few bytes that are too short for a pointer. It also trims any
  // overshoot, so the result is exactly size bytes.
  b.resize(size, 0);
  return b;
}

// A 24-bit bottom-up BMP: smooth colour fields with noise of a few levels.
Bytes Picture(int32_t width, int32_t height, uint64_t seed) {
  Random r(seed);
  // Each row is rounded up to a multiple of 4 bytes. Width 3 gives (72 + 31) / 32 * 4 = 12, which
  // is 9 pixel bytes plus 3 padding. The widths used here (1024 and 800) need no padding.
  uint32_t rowSize = ((static_cast<uint32_t>(width) * 24 + 31) / 32) * 4;
  Bytes b;
  Append(&b, "BM");
  // The file size is the 54-byte header (14-byte file header plus 40-byte info header) plus the
  // pixel rows.
  Le(&b, 54 + rowSize * static_cast<uint32_t>(height), 4);
  Le(&b, 0, 4);
  Le(&b, 54, 4);
  Le(&b, 40, 4);
  Le(&b, static_cast<uint32_t>(width), 4);
  Le(&b, static_cast<uint32_t>(height), 4);
  Le(&b, 1, 2);
  Le(&b, 24, 2);
  // The six remaining info-header fields are left zero.
  for (int i = 0; i < 6; ++i) Le(&b, 0, 4);
  // A random centre per picture makes the rings differ between files with the same size.
  double cx = r.Below(static_cast<uint32_t>(width)), cy = r.Below(static_cast<uint32_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      for (int c = 0; c < 3; ++c) {
        // Each of the three channels uses its own ring spacing and phase, plus a shared diagonal
        // wave. The values stay within 8..248 before noise.
        double v = 128 + 100 * std::sin(d / (40.0 + 15 * c) + c) + 20 * std::cos((x + 2 * y) / 90.0);
        // Noise of -4..4 keeps neighbouring pixels close but not identical; the clamp on the next
        // line keeps the sum within 0..255.
        int noise = static_cast<int>(r.Below(9)) - 4;
        int value = static_cast<int>(v) + noise;
        b.push_back(static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value));
      }
    }
    for (uint32_t p = static_cast<uint32_t>(width) * 3; p < rowSize; ++p) b.push_back(0);
  }
  return b;
}

Bytes Noise(size_t size, uint64_t seed) {
  Random r(seed);
  Bytes b(size);
  // Taking the top byte of each 64-bit draw gives data that compresses poorly.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(r.Next() >> 56);
  return b;
}

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A short write or a failed close both report false. The file is closed in either case.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  // MB is 2^20 bytes, so the sizes below total a little over 30 million bytes.
  constexpr size_t MB = 1024 * 1024;
  struct File {
    const char* name;
    Bytes bytes;
  };
  // Every file is built before the first one is written, so the whole payload is held in memory at
  // once.
  const File files[] = {
      {"Manual.txt", Prose(4 * MB, 1)},
      {"Records.csv", Table(3 * MB, 2)},
      {"Server.log", Log(3 * MB, 3)},
      {"Engine.cpp", Source(2 * MB, 4)},
      {"Studio.exe", Program(3 * MB, 5)},
      {"Render.dll", Program(5 * MB / 2, 6)},
      {"Tools.dll", Program(3 * MB / 2, 7)},
      {"Harbour.bmp", Picture(1024, 768, 8)},
      {"Ridge.bmp", Picture(1024, 768, 9)},
      {"Quarry.bmp", Picture(800, 600, 10)},
      {"Textures.pak", Noise(3 * MB, 11)},
      {"Intro.vid", Noise(2 * MB, 12)},
      {"Fonts.dat", Noise(MB / 2, 13)},
      {"Licence.txt", Prose(20000, 14)},
  };
  size_t total = 0;
  for (const auto& f : files) {
    // Writing stops at the first failure with exit code 1, leaving the earlier files in place.
    if (!Write(folder + "/" + f.name, f.bytes)) {
      std::fprintf(stderr, "packager_payload: cannot write %s/%s\n", folder.c_str(), f.name);
      return 1;
    }
    // Only the file names go to stdout, one per line, so another program can read the list; the
    // summary goes to stderr.
    std::printf("%s\n", f.name);
    total += f.bytes.size();
  }
  std::fprintf(stderr, "packager_payload: %zu files, %zu bytes in %s\n", sizeof files / sizeof files[0], total,
               folder.c_str());
  return 0;
}
