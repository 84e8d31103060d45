// Writes the seed corpus of file_table: small tables with their PAYLOAD, as
// the packager lays them out. Run by hand:
//   file_table_fuzz_seeds tests/fuzz/archive/corpus/file_table
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/file_table_writer.h"
#include "codec/crc32.h"
#include "codec/deflate_encoder.h"
#include "codec/lzhuf_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t size, uint32_t seed) {
  const char* words = "folder file table payload row name ";
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(words[(x >> 16) % 35]);
  }
  return bytes;
}

// Adds a file row whose data are appended to payload (kind as given).
void AddFile(FileTableInput& in, Bytes& payload, uint32_t folder, const std::string& name, RowKind kind,
             const Bytes& data) {
  TableFileInput row;
  row.folder = folder;
  row.name = name;
  row.kind = kind;
  row.size = static_cast<uint32_t>(data.size());
  row.crc = Crc32Update(0, data.data(), data.size());
  Bytes packed = data;
  if (kind == RowKind::Lzhuf && !EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &packed)) std::abort();
  if (kind == RowKind::Deflate && !EncodeDeflate(data.data(), data.size(), EncodeLevel::Best, &packed)) std::abort();
  if (kind != RowKind::Empty) {
    row.offset = static_cast<uint32_t>(payload.size());
    row.packedSize = static_cast<uint32_t>(packed.size());
    payload.insert(payload.end(), packed.begin(), packed.end());
  }
  in.files.push_back(row);
}

void Write(const std::string& path, FileTableInput in, const Bytes& payload) {
  in.payloadSize = static_cast<uint32_t>(payload.size());
  Bytes bytes = EncodeFileTable(in);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];

  // A product: two folders deep, each kind of row, a range stored once, shortcuts.
  FileTableInput product;
  Bytes payload;
  product.folders = {{NoIndex, "", 0, 0}, {0, "bin", 0, 0}, {1, "plug ins", 1, 0}, {0, "Docs", 0, FolderKeep}};
  AddFile(product, payload, 1, "app.exe", RowKind::Lzhuf, Text(3000, 1));
  product.files.back().role = FileRole::MainProgram;
  AddFile(product, payload, 3, "Read me.txt", RowKind::Stored, Text(200, 2));
  product.files.back().role = FileRole::Help;
  AddFile(product, payload, 2, "empty.dat", RowKind::Empty, {});
  TableFileInput copy = product.files[0];
  copy.folder = 2, copy.name = "app copy.exe", copy.role = FileRole::None;
  product.files.push_back(copy);
  AddFile(product, payload, 0, "caf\xC3\xA9.txt", RowKind::Lzhuf, Text(40, 3));
  product.shortcuts = {{ShortcutPlace::Programs, "App", 0, "/x", 0}, {ShortcutPlace::Desktop, "Uninstall", NoIndex, "", 0}};
  Write(dir + "/product", product, payload);

  // A chain of folders and a stream of several blocks.
  FileTableInput deep;
  Bytes deepPayload;
  deep.folders.push_back({NoIndex, "", 0, 0});
  for (uint32_t i = 1; i < 12; ++i) deep.folders.push_back({i - 1, "level " + std::to_string(i), 0, 0});
  AddFile(deep, deepPayload, 11, "big.txt", RowKind::Lzhuf, Text(30000, 4));
  AddFile(deep, deepPayload, 5, "mid.bin", RowKind::Stored, Text(64, 5));
  Write(dir + "/deep", deep, deepPayload);

  // Folders and empty files only: no PAYLOAD.
  FileTableInput empty;
  empty.folders = {{NoIndex, "", 0, 0}, {0, "logs", 0, FolderKeep}, {0, "cache", 2, 0}};
  Bytes none;
  AddFile(empty, none, 1, "a.log", RowKind::Empty, {});
  AddFile(empty, none, 2, "b.log", RowKind::Empty, {});
  Write(dir + "/empty_files", empty, none);

  // Deflate rows: one of several chunks, one of a byte, one repeated, beside an LZHUF row.
  FileTableInput deflated;
  Bytes deflatedPayload;
  deflated.folders = {{NoIndex, "", 0, 0}, {0, "data", 0, 0}};
  AddFile(deflated, deflatedPayload, 1, "big.txt", RowKind::Deflate, Text(40000, 6));
  AddFile(deflated, deflatedPayload, 0, "one.bin", RowKind::Deflate, Text(1, 7));
  TableFileInput again = deflated.files[0];
  again.folder = 0, again.name = "big again.txt";
  deflated.files.push_back(again);
  AddFile(deflated, deflatedPayload, 1, "app.exe", RowKind::Lzhuf, Text(2000, 8));
  Write(dir + "/deflate_rows", deflated, deflatedPayload);

  // Names in other scripts: Greek, Japanese, one outside the BMP, case twins
  // of Cyrillic letters in separate folders.
  FileTableInput unicode;
  Bytes unicodePayload;
  unicode.folders = {{NoIndex, "", 0, 0},
                     {0, "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", 0, 0},  // Ελλάδα
                     {0, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 0, 0},                 // 日本語
                     {2, "\xD0\xAF", 0, 0}};                                            // Я
  AddFile(unicode, unicodePayload, 1, "\xCE\xA9.txt", RowKind::Stored, Text(20, 6));
  AddFile(unicode, unicodePayload, 2, "\xF0\x9F\x98\x80.dat", RowKind::Lzhuf, Text(500, 7));
  AddFile(unicode, unicodePayload, 3, "\xD1\x8F", RowKind::Empty, {});
  Write(dir + "/unicode", unicode, unicodePayload);
  return 0;
}
