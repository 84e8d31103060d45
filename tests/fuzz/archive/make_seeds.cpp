// Writes the seed corpus of archive_open with the archive writer and the
// encoder: archives of the shapes a setup program has. Run by hand:
//   archive_fuzz_seeds tests/fuzz/archive/corpus/archive_open
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signature.h"
#include "codec/lzhuf_encoder.h"
#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the same bytes for the same seed. Each byte takes bits 16 and up of a linear congruential
// state. In text mode those bits pick one of the 40 characters of the word string, counting its
// trailing space, so the result is words and spaces that the encoder can shrink.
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

// Frames data as a block stream at the Fast level, the form the Compressed seeds below carry under
// MarkCompressed. A failed encode aborts rather than writing a seed with wrong contents.
Bytes Encoded(const Bytes& data) {
  Bytes framed;
  if (!EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &framed)) std::abort();
  return framed;
}

// A file that can't be opened gives an empty vector, which WritePlainVariant then skips as shorter
// than one record.
Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// Declared here because WritePlainVariant, defined before it, calls it.
void WriteAll(const std::string& path, const Bytes& bytes);

// The same archive with its directory in the plain and bit 7 of its first byte
// set, the form in which the target enciphers the directory itself.
void WritePlainVariant(const std::string& path, const std::string& plainPath) {
  Bytes bytes = ReadAll(path);
  if (bytes.size() < 40) return;
  // The count is only known once deciphered: try every length.
  for (uint32_t n = 1; n <= 32 && n * 40 <= bytes.size(); ++n) {
    Bytes copy = bytes;
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, copy.data() + copy.size() - n * 40, static_cast<int32_t>(n * 40), Pc1Direction::Decipher);
    // A trial length fits when the deciphered last record starts with n and ends with the entry
    // tag. For example, a three-entry archive matches at n = 3, after its last 120 bytes are
    // deciphered.
    if (copy[copy.size() - 40] == n && LoadLe32(copy.data() + copy.size() - 4) == ArchiveEntryTag) {
      // The plain tail is kept and bit 7 is set, so the target enciphers those same bytes again
      // before opening.
      copy[0] |= 0x80;
      WriteAll(plainPath, copy);
      return;
    }
  }
}

// Any open failure aborts, so a seed is never silently missing from the corpus.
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

// The static writer is reused by every call, and CloseArchive finishes each file before the next
// create.
void Write(const std::string& path, const std::vector<Item>& items) {
  static ArchiveWriter writer;
  if (!CreateOutputArchive(writer, path.c_str())) std::abort();
  for (const Item& item : items) {
    // Inline items go through AddInlineEntry with no flags, and the rest keep their flags.
    bool ok = item.isInline
                  ? AddInlineEntry(writer, item.name, item.data.data(), static_cast<int32_t>(item.data.size()))
                  : AddMemoryEntry(writer, item.data.data(), static_cast<uint32_t>(item.data.size()), item.name,
                                   item.flags);
    if (!ok) std::abort();
  }
  CloseArchive(writer);
}

// A program image with PE headers (PE32, or PE32+ with plus), e_lfanew 0x80.
Bytes ProgramImage(bool plus) {
  Bytes image = Filler(1200, plus ? 21 : 20, false);
  // Zeroing the first 0x200 bytes makes every header field not set below read as zero rather than
  // filler.
  std::fill(image.begin(), image.begin() + 0x200, 0);
  image[0] = 'M';
  image[1] = 'Z';
  StoreLe32(image.data() + 0x3C, 0x80);
  image[0x80] = 'P';
  image[0x81] = 'E';
  // SizeOfOptionalHeader, 16 bytes into the COFF header after the signature: 224 for PE32 and 240
  // for PE32+.
  StoreLe16(image.data() + 0x84 + 16, plus ? 240 : 224);
  // The optional header starts at 0x98, and its magic selects PE32 or PE32+.
  StoreLe16(image.data() + 0x98, plus ? 0x20B : 0x10B);
  // NumberOfRvaAndSizes is set to 16 directories. It sits 16 bytes later in PE32+.
  StoreLe32(image.data() + 0x98 + (plus ? 108 : 92), 16);
  return image;
}

// Signs the archive at path as a signing tool does: zeros to align, a
// certificate table, the checksum and the security directory entry.
void SignFile(const std::string& path, bool plus, size_t certificate) {
  Bytes bytes = ReadAll(path);
  while (bytes.size() % 8 != 0) bytes.push_back(0);
  uint32_t tableAt = static_cast<uint32_t>(bytes.size());
  Bytes record = Filler(8 + certificate, 30, false);
  // The length counts the 8 header bytes but not the padding. For example, a certificate of 90
  // gives length 98, padded to 104, and 104 is the size put in the directory.
  StoreLe32(record.data(), static_cast<uint32_t>(record.size()));
  StoreLe16(record.data() + 4, 0x0200);
  StoreLe16(record.data() + 6, 0x0002);
  while (record.size() % 8 != 0) record.push_back(0);
  bytes.insert(bytes.end(), record.begin(), record.end());
  // The data directories follow 96 or 112 bytes of optional header and are 8 bytes each, so +32 is
  // entry 4, the security directory, which gets the table's offset and size.
  uint32_t security = 0x98 + (plus ? 112 : 96) + 32;
  StoreLe32(bytes.data() + security, tableAt);
  StoreLe32(bytes.data() + security + 4, static_cast<uint32_t>(record.size()));
  // The optional header's checksum field, 64 bytes in.
  StoreLe32(bytes.data() + 0x98 + 64, 0x5EED);
  WriteAll(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  Bytes image = Filler(1500, 1, false);
  // The record marker words at 700 and 704 put the marker inside the setup seed's MAIN entry.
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
  // Item holds only a pointer, so the names need storage that lasts past the loop.
  static char names[32][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof names[i], "E%d", i);
    // Entry i has i bytes and flags i, so sizes start at zero and the 32 entries reach the largest
    // count WritePlainVariant tries.
    many.push_back({names[i], Filler(static_cast<size_t>(i), 9 + i, false), static_cast<uint32_t>(i), false});
  }
  Write(dir + "/thirty_two", many);
  Write(dir + "/inner.tmp", {{"In", Filler(200, 10, false), 0x11, false}, {"Tiny", {9}, 0, true}});
  // The inner archive becomes one Stored entry, giving the target's nested-archive path a real
  // archive. The temporary file is removed once it has been read.
  Write(dir + "/nested", {{"MAIN", Filler(400, 11, false), 0, false},
                          {"Inner", ReadAll(dir + "/inner.tmp"), 0x22, false}});
  std::remove((dir + "/inner.tmp").c_str());
  for (const char* name : {"one_entry", "setup", "streams", "thirty_two", "nested"}) {
    WritePlainVariant(dir + "/" + name, dir + "/plain_" + name);
  }
  // Signed setups with their integrity entry, PE32 and PE32+, their tables
  // after different paddings.
  Write(dir + "/signed_setup", {{"MAIN", ProgramImage(false), 0, false},
                                {"File1", Encoded(Filler(700, 22, true)), MarkCompressed, false},
                                {"BLUE", Filler(53, 23, false), 0, false}});
  // SignFile appends after this, so the certificate table ends the file as the target checks.
  if (!AddIntegrityEntry((dir + "/signed_setup").c_str())) std::abort();
  SignFile(dir + "/signed_setup", false, 90);
  Write(dir + "/signed_plus", {{"MAIN", ProgramImage(true), 0, false},
                               {"File1", Filler(8, 24, false), 0, false}});
  if (!AddIntegrityEntry((dir + "/signed_plus").c_str())) std::abort();
  SignFile(dir + "/signed_plus", true, 300);
  WriteAll(dir + "/not_an_archive", Filler(333, 12, false));
  // 39 bytes, one short of the 40 that a record takes.
  WriteAll(dir + "/short", Filler(39, 13, false));
  return 0;
}
