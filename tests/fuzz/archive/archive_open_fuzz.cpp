// Opens arbitrary bytes as an archive and moves every entry it lists: into
// memory, into a file, into a copy written by the writer, and through a nested
// archive. No input may make the archive layer read or write outside a buffer.
//
// An input whose first byte has bit 7 set carries its directory in the plain:
// the target enciphers it first, so that mutations reach the records' fields.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signature.h"
#include "codec/pc1_cipher.h"

namespace {

// Memory reads are capped so that a declared size of gigabytes stays cheap; a
// Compressed entry that decodes to more is cut off at the cap and fails.
constexpr uint32_t MemoryCap = 1u << 16;

std::string dir;

void RemoveScratch() {
  for (const char* name : {"/input", "/out", "/copy", "/shared", "/uninst"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

void MakeScratch() {
  if (!dir.empty()) return;
  // Memory-backed when there is such a folder: every input creates files.
  char shm[] = "/dev/shm/archive_fuzz_XXXXXX";
  char tmp[] = "/tmp/archive_fuzz_XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  if (made == nullptr) abort();
  dir = made;
  atexit(RemoveScratch);
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  return ok;
}

struct Listed {
  char name[ArchiveNameSize + 1];
  uint8_t kind;
  uint32_t unpacked;
};

// The reader and writer of every run, in static storage as the runtime keeps them.
ArchiveReader reader;
ArchiveWriter writer;

// The reader's entries, copied out: reading a nested directory replaces them.
std::vector<Listed> ListEntries() {
  std::vector<Listed> entries;
  for (int32_t k = 0; k < InputEntryCount(reader); ++k) {
    const ArchiveEntry* e = InputEntryAt(reader, k);
    Listed item;
    std::memcpy(item.name, EntryName(*e), ArchiveNameSize);
    item.name[ArchiveNameSize] = '\0';
    item.kind = EntryKindOf(*e);
    item.unpacked = EntryUnpackedSize(*e);
    entries.push_back(item);
  }
  return entries;
}

void ReadEveryEntry(const std::vector<Listed>& entries, const std::string& out) {
  for (const Listed& e : entries) {
    uint32_t capacity = e.unpacked < MemoryCap ? e.unpacked : MemoryCap;
    // Exactly capacity bytes, so that the sanitizer sees any write past them.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity > 0 ? capacity : 1]);
    ReadEntryToMemory(reader, e.name, buffer.get(), capacity);
    uint8_t inlineBytes[InlineDataMax];
    int32_t length = -1;
    if (ReadInlineEntry(reader, e.name, inlineBytes, &length) && (length < 0 || length > 16)) abort();
    ExtractEntry(reader, e.name, out.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakeScratch();
  const std::string input = dir + "/input", out = dir + "/out", copy = dir + "/copy";
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= ArchiveEntrySize && (bytes[0] & 0x80)) {
    // The last record's first byte is the count of records to encipher.
    size_t count = bytes[size - ArchiveEntrySize];
    size_t most = size / ArchiveEntrySize < ArchiveMaxEntries ? size / ArchiveEntrySize : ArchiveMaxEntries;
    if (count < 1) count = 1;
    if (count > most) count = most;
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, bytes.data() + size - count * ArchiveEntrySize,
             static_cast<int32_t>(count * ArchiveEntrySize), Pc1Direction::Encipher);
  }
  if (!WriteInput(input, bytes.data(), size)) return 0;
  if (!OpenInputArchive(reader, input.c_str())) return 0;
  std::vector<Listed> entries = ListEntries();
  if (entries.empty() || entries.size() > ArchiveMaxEntries) abort();
  // A signed input's archive ends in front of a table that ends the file.
  uint32_t tableAt = 0, tableSize = 0, archiveEnd = 0;
  InputCertificateTable(reader, &tableAt, &tableSize, &archiveEnd);
  if (archiveEnd > size || (tableSize != 0 && (static_cast<uint64_t>(tableAt) + tableSize != size ||
                                               archiveEnd > tableAt)))
    abort();
  CheckInputIntegrity(reader, nullptr);

  // The uninstaller's copy: "MAIN" without its signing fields, then the rest.
  std::vector<const char*> others;
  for (const Listed& e : entries) others.push_back(e.name);
  CreateOutputArchive(writer, (dir + "/uninst").c_str());
  CopyUninstallerEntries(writer, reader, others.data(), static_cast<int>(others.size()));
  CloseArchive(writer);

  ReadEveryEntry(entries, out);

  // A record pending over the first entry's extraction runs the record scan.
  uint8_t record[64];
  std::memset(record, 0x5A, sizeof record);
  SetRecordToEmbed(reader.engine, record, static_cast<int32_t>(sizeof record), size & 1, (size & 2) ? 1u : 0u);
  ExtractEntry(reader, entries[0].name, out.c_str());

  // Every entry into one shared file.
  if (SetSharedDestination(reader, (dir + "/shared").c_str())) {
    for (const Listed& e : entries) ExtractEntry(reader, e.name, nullptr);
    SetSharedDestination(reader, nullptr);
  }

  // A copy of everything; whatever was copied must open again with that count.
  CreateOutputArchive(writer, copy.c_str());
  int32_t copied = 0;
  for (const Listed& e : entries) {
    if (e.kind == Inline) {
      copied += CopyInlineEntry(writer, reader, e.name);
    } else {
      copied += CopyEntry(writer, reader, e.name, (e.kind != Stored && (size & 4)) ? uint32_t{Decompress} : 0u) ==
                TransferStatus::Done;
    }
  }
  if (copied != OutputEntryCount(writer)) abort();
  CloseArchive(writer);
  if (copied > 0) {
    if (!OpenInputArchive(reader, copy.c_str()) || InputEntryCount(reader) != copied) abort();
    ReadEveryEntry(ListEntries(), out);
  }

  // One Stored entry, chosen by the input, may hold an archive of its own.
  std::vector<const Listed*> stored;
  for (const Listed& e : entries) {
    if (e.kind == Stored) stored.push_back(&e);
  }
  if (!stored.empty()) {
    const Listed& e = *stored[bytes[size / 2] % stored.size()];
    if (!OpenInputArchive(reader, input.c_str())) abort();
    if (OpenNestedArchive(reader, e.name)) ReadEveryEntry(ListEntries(), out);
  }
  CloseArchive(reader);
  return 0;
}
