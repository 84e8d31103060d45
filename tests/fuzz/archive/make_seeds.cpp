// Writes the seed corpus of archive_open with the archive writer and the
// encoder: archives of the shapes a setup program has. Run by hand:
//   archive_fuzz_seeds tests/fuzz/archive/corpus/archive_open
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/lzhuf_encoder.h"
#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Filler(size_t size, uint32_t seed, bool text) {
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 7;
  const char* words = "setup archive entry stream block record ";
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = text ? static_cast<uint8_t>(words[(x >> 16) % 40]) : static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

Bytes Encoded(const Bytes& data) {
  Bytes framed;
  if (!EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &framed)) std::abort();
  return framed;
}

Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

void WriteAll(const std::string& path, const Bytes& bytes);

// The same archive with its directory in the plain and bit 7 of its first byte
// set, the form in which the target enciphers the directory itself.
void WritePlainVariant(const std::string& path, const std::string& plainPath) {
  Bytes bytes = ReadAll(path);
  if (bytes.size() < 40) return;
  // The count is only known once deciphered: try every length.
  for (uint32_t n = 1; n <= 32 && n * 40 <= bytes.size(); ++n) {
    Bytes copy = bytes;
    Pc1SetKey(DirectoryKey);
    Pc1Crypt(copy.data() + copy.size() - n * 40, static_cast<int32_t>(n * 40), Pc1Decipher);
    if (copy[copy.size() - 40] == n && LoadLe32(copy.data() + copy.size() - 4) == ArchiveEntryTag) {
      copy[0] |= 0x80;
      WriteAll(plainPath, copy);
      return;
    }
  }
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Item {
  const char* name;
  Bytes data;
  uint32_t flags;
  bool isInline;
};

void Write(const std::string& path, const std::vector<Item>& items) {
  HANDLE out = CreateOutputArchive(path.c_str());
  if (out == INVALID_HANDLE_VALUE) std::abort();
  for (const Item& item : items) {
    int ok = item.isInline
                 ? AddInlineEntry(item.name, item.data.data(), static_cast<int32_t>(item.data.size()))
                 : AddMemoryEntry(item.data.data(), static_cast<uint32_t>(item.data.size()), item.name,
                                  item.flags);
    if (!ok) std::abort();
  }
  CloseArchive(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  Bytes image = Filler(1500, 1, false);
  StoreLe32(image.data() + 700, RecordMarkerFirstWord);
  StoreLe32(image.data() + 704, RecordMarkerSecondWord);

  Write(dir + "/one_entry", {{"MAIN", Filler(100, 2, false), 0, false}});
  Write(dir + "/setup", {{"MAIN", image, 0, false},
                         {"BLUE", Filler(300, 3, false), 0x5A, false},
                         {"LOGO", Encoded(Filler(900, 4, true)), MarkCompressed, false},
                         {"File1", Encoded(Filler(2000, 5, true)), MarkCompressed, false},
                         {"File2", Filler(50, 6, false), 0, false},
                         {"Version", {1, 2, 3, 4, 5}, 0, true}});
  Write(dir + "/streams", {{"A", Encoded(Filler(10300, 7, true)), MarkCompressed, false},
                           {"Empty", Encoded({}), MarkCompressed, false},
                           {"B", Encoded(Filler(20, 8, true)), MarkCompressed, false}});
  std::vector<Item> many;
  static char names[32][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof names[i], "E%d", i);
    many.push_back({names[i], Filler(static_cast<size_t>(i), 9 + i, false), static_cast<uint32_t>(i), false});
  }
  Write(dir + "/thirty_two", many);
  Write(dir + "/inner.tmp", {{"In", Filler(200, 10, false), 0x11, false}, {"Tiny", {9}, 0, true}});
  Write(dir + "/nested", {{"MAIN", Filler(400, 11, false), 0, false},
                          {"Inner", ReadAll(dir + "/inner.tmp"), 0x22, false}});
  std::remove((dir + "/inner.tmp").c_str());
  for (const char* name : {"one_entry", "setup", "streams", "thirty_two", "nested"}) {
    WritePlainVariant(dir + "/" + name, dir + "/plain_" + name);
  }
  WriteAll(dir + "/not_an_archive", Filler(333, 12, false));
  WriteAll(dir + "/short", Filler(39, 13, false));
  return 0;
}
