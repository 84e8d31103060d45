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

// The input directory's entries, copied out: reading a nested directory replaces it.
std::vector<Listed> ListEntries() {
  std::vector<Listed> entries;
  for (int32_t k = 0; k < InputEntryCount(); ++k) {
    const ArchiveEntry* e = InputEntryAt(k);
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
    ReadEntryToMemory(e.name, buffer.get(), capacity);
    uint8_t inlineBytes[InlineDataMax];
    int32_t length = -1;
    if (ReadInlineEntry(e.name, inlineBytes, &length) && (length < 0 || length > 16)) abort();
    ExtractEntry(e.name, out.c_str());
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
  HANDLE archive = OpenInputArchive(input.c_str());
  if (archive == INVALID_HANDLE_VALUE) return 0;
  std::vector<Listed> entries = ListEntries();
  if (entries.empty() || entries.size() > ArchiveMaxEntries) abort();
  // A signed input's archive ends in front of a table that ends the file.
  uint32_t tableAt = 0, tableSize = 0, archiveEnd = 0;
  InputCertificateTable(&tableAt, &tableSize, &archiveEnd);
  if (archiveEnd > size || (tableSize != 0 && (static_cast<uint64_t>(tableAt) + tableSize != size ||
                                               archiveEnd > tableAt)))
    abort();
  CheckInputIntegrity(nullptr);

  // The uninstaller's copy: "MAIN" without its signing fields, then the rest.
  std::vector<const char*> others;
  for (const Listed& e : entries) others.push_back(e.name);
  HANDLE uninstaller = CreateOutputArchive((dir + "/uninst").c_str());
  CopyUninstallerEntries(others.data(), static_cast<int>(others.size()));
  CloseArchive(uninstaller);

  ReadEveryEntry(entries, out);

  // A record pending over the first entry's extraction runs the record scan.
  uint8_t record[64];
  std::memset(record, 0x5A, sizeof record);
  SetRecordToEmbed(record, static_cast<int32_t>(sizeof record), size & 1, (size & 2) ? 1u : 0u);
  ExtractEntry(entries[0].name, out.c_str());

  // Every entry into one shared file.
  if (SetSharedDestination((dir + "/shared").c_str())) {
    for (const Listed& e : entries) ExtractEntry(e.name, nullptr);
    SetSharedDestination(nullptr);
  }

  // A copy of everything; whatever was copied must open again with that count.
  HANDLE output = CreateOutputArchive(copy.c_str());
  int32_t copied = 0;
  for (const Listed& e : entries) {
    if (e.kind == Inline) {
      copied += CopyInlineEntry(e.name);
    } else {
      copied += CopyEntry(e.name, (e.kind != Stored && (size & 4)) ? uint32_t{Decompress} : 0u) == TransferStatus::Done;
    }
  }
  if (copied != OutputEntryCount()) abort();
  CloseArchive(output);
  if (copied > 0) {
    archive = OpenInputArchive(copy.c_str());
    if (archive == INVALID_HANDLE_VALUE || InputEntryCount() != copied) abort();
    ReadEveryEntry(ListEntries(), out);
  }

  // One Stored entry, chosen by the input, may hold an archive of its own.
  std::vector<const Listed*> stored;
  for (const Listed& e : entries) {
    if (e.kind == Stored) stored.push_back(&e);
  }
  if (!stored.empty()) {
    const Listed& e = *stored[bytes[size / 2] % stored.size()];
    archive = OpenInputArchive(input.c_str());
    if (archive == INVALID_HANDLE_VALUE) abort();
    archive = OpenNestedArchive(archive, e.name);
    if (archive != INVALID_HANDLE_VALUE) ReadEveryEntry(ListEntries(), out);
  }
  // The handle of a failed step is no longer the input's and is passed over.
  CloseArchive(archive);
  return 0;
}
