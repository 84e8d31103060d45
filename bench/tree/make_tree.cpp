// Writes the tree benchmark's product into a folder: 2,000 small files in 60
// folders (text, small programs, some random data, a licence repeated in every
// plug-in folder), three large files and one empty folder; names with spaces.
// Fixed seeds: the same bytes on every run and every machine.
//
//   tree_payload FOLDER
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seeded_random.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Vocabulary(Random& r, size_t count) {
  static const char* const Syllables[] = {"ka", "ren", "vel", "dra", "sto", "in", "mar", "ul", "te", "bro",
                                          "qui", "an", "es", "lo", "pha", "zi", "or", "nu", "gle", "th"};
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    std::string w;
    for (uint32_t k = 0, n = 1 + r.Below(4); k < n; ++k) w += Syllables[r.Below(20)];
    words.push_back(w);
  }
  return words;
}

Bytes Text(Random& r, const std::vector<std::string>& words, size_t size) {
  Bytes b;
  while (b.size() < size) {
    std::string sentence;
    for (uint32_t k = 0, n = 5 + r.Below(12); k < n; ++k)
      sentence += (k ? " " : "") + words[r.Below(r.Below(2) ? 60 : static_cast<uint32_t>(words.size()))];
    sentence += r.Below(5) == 0 ? ".\r\n" : ". ";
    b.insert(b.end(), sentence.begin(), sentence.end());
  }
  b.resize(size);
  return b;
}

// Code-like bytes: a few instruction shapes with small operands, then zeros.
Bytes Program(Random& r, size_t size) {
  Bytes b = {'M', 'Z'};
  b.resize(512, 0);
  while (b.size() < size * 8 / 10) {
    switch (r.Below(5)) {
      case 0: b.insert(b.end(), {0x55, 0x48, 0x89, 0xE5}); break;
      case 1: b.insert(b.end(), {0x48, 0x8B, 0x45, static_cast<uint8_t>(r.Below(16) * 8)}); break;
      case 2: b.push_back(0xE8); for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(r.Below(i < 2 ? 256 : 2))); break;
      case 3: b.insert(b.end(), {0xB8, static_cast<uint8_t>(r.Below(64)), 0, 0, 0}); break;
      default: b.insert(b.end(), {0xC9, 0xC3, 0xCC, 0xCC}); break;
    }
  }
  b.resize(size, 0);
  return b;
}

Bytes Noise(Random& r, size_t size) {
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(r.Next() >> 56);
  return b;
}

bool Write(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tree_payload FOLDER\n");
    return 2;
  }
  std::string root = argv[1];
  Random r(29);
  std::vector<std::string> words = Vocabulary(r, 3000);
  // Six top folders with nine subfolders each: 60 folders.
  static const char* const Tops[] = {"bin", "data", "docs", "help files", "plugins", "resources"};
  std::vector<std::string> folders;
  mkdir(root.c_str(), 0755);
  for (const char* top : Tops) {
    folders.push_back(top);
    for (int i = 1; i <= 9; ++i) folders.push_back(std::string(top) + "/" + words[r.Below(3000)] + " " + std::to_string(i));
  }
  for (const std::string& folder : folders) mkdir((root + "/" + folder).c_str(), 0755);
  mkdir((root + "/data/cache").c_str(), 0755);  // stays empty

  Bytes licence = Text(r, words, 3000);
  size_t total = 0;
  int files = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string& folder = folders[r.Below(static_cast<uint32_t>(folders.size()))];
    size_t size = 200 + r.Below(r.Below(4) == 0 ? 40000 : 6000);
    std::string name;
    Bytes data;
    switch (r.Below(10)) {
      case 0: case 1: name = "module " + std::to_string(i) + ".dll"; data = Program(r, size); break;
      case 2: name = "blob" + std::to_string(i) + ".bin"; data = Noise(r, size); break;
      default: name = words[r.Below(3000)] + "_" + std::to_string(i) + ".txt"; data = Text(r, words, size); break;
    }
    total += data.size();
    ++files;
    if (!Write(root + "/" + folder + "/" + name, data)) return 1;
  }
  // The licence once in each plug-in folder: stored once by a setup that finds duplicates.
  for (const std::string& folder : folders) {
    if (folder.rfind("plugins/", 0) != 0) continue;
    if (!Write(root + "/" + folder + "/LICENSE.txt", licence)) return 1;
    ++files;
  }
  if (!Write(root + "/bin/App.exe", Program(r, 2 << 20)) || !Write(root + "/data/big table.csv", Text(r, words, 4 << 20)) ||
      !Write(root + "/resources/media.bin", Noise(r, 3 << 20)))
    return 1;
  files += 3;
  std::printf("%zu folders, %d files, %zu bytes in the small files\n", folders.size() + 1, files, total);
  return 0;
}
