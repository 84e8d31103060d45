// The archive reader: opening an archive, finding its enciphered directory at
// the end of the file, looking entries up, nested archives and the error latch;
// all of it on the caller's ArchiveReader.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/signature.h"
#include "codec/pc1_cipher.h"
#include "platform/own_path.h"

namespace {

uint8_t* DirectoryBytes(ArchiveDirectory& d) { return d.slots[0].bytes; }

// Finds the directory that ends at size in the reader's file: the last n
// records, n = 1..32, deciphered as one stream, must end in a record with the
// tag and the count n. The first n that validates wins.
bool ReadDirectoryEndingAt(ArchiveReader& reader, uint32_t base, uint32_t size, uint8_t mask) {
  if (size < base) return false;
  uint32_t nmax = (size - base) / ArchiveEntrySize;
  if (nmax > ArchiveMaxEntries) nmax = ArchiveMaxEntries;
  if (nmax == 0) return false;
  uint32_t tailSize = nmax * ArchiveEntrySize;
  uint8_t* table = DirectoryBytes(reader.directory);
  uint8_t* tail = table + (ArchiveMaxEntries - nmax) * ArchiveEntrySize;
  if (!SeekTo(reader.file, size - tailSize)) return false;
  DWORD read = 0;
  if (!ReadFile(reader.file, tail, tailSize, &read, nullptr)) read = 0;
  ApplyByteMask(tail, tailSize, mask);
  if (read < tailSize) return false;

  const ArchiveEntry& last = reader.directory.slots[ArchiveMaxEntries - 1];
  for (uint32_t n = 1; n <= nmax; ++n) {
    uint8_t* start = table + (ArchiveMaxEntries - n) * ArchiveEntrySize;
    int32_t length = static_cast<int32_t>(n * ArchiveEntrySize);
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, start, length, Pc1Direction::Decipher);
    if (EntryTag(last) == ArchiveEntryTag &&
        static_cast<int8_t>(EntryCountOrLength(last)) == static_cast<int32_t>(n)) {
      reader.directory.count = static_cast<int32_t>(n);
      reader.end = size;
      return true;
    }
    // Not this length: restore the bytes as read and try a longer directory.
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, start, length, Pc1Direction::Encipher);
  }
  return false;
}

// A signed file ends in its certificate table, which signing tools align to 8
// bytes with zeros: the archive ends at the table or up to 7 zeros before it.
// The first end whose directory validates wins.
bool ReadDirectoryBeforeTable(ArchiveReader& reader, uint32_t tableOffset) {
  constexpr uint32_t MaxPadding = 7;
  uint8_t before[MaxPadding] = {};
  uint32_t available = tableOffset < MaxPadding ? tableOffset : MaxPadding;
  if (!ReadAt(reader.file, tableOffset - available, before, available)) return false;
  for (uint32_t padding = 0; padding <= available; ++padding) {
    // Padding is zeros only; a byte that is not ends the search.
    if (padding > 0 && before[available - padding] != 0) return false;
    if (ReadDirectoryEndingAt(reader, 0, tableOffset - padding, 0)) return true;
  }
  return false;
}

// Finds the directory of the reader's file: at the end of the file, or in
// front of its certificate table when the file is signed.
bool ReadDirectory(ArchiveReader& reader) {
  reader.certificateOffset = 0;
  reader.certificateSize = 0;
  uint32_t size = GetFileSize(reader.file, nullptr);
  if (size == INVALID_FILE_SIZE) return false;
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  if (FindCertificateTable(reader.file, size, &tableOffset, &tableSize) && ReadDirectoryBeforeTable(reader, tableOffset)) {
    reader.certificateOffset = tableOffset;
    reader.certificateSize = tableSize;
    return true;
  }
  // No table, or no archive in front of it: the file is read as unsigned.
  return ReadDirectoryEndingAt(reader, 0, size, 0);
}

}  // namespace

bool UpdateErrorLatch(ErrorLatch& latch, bool result) {
  if (!result && latch.armed) latch.set = true;
  return result;
}

bool SeekTo(HANDLE file, uint32_t position) {
  // The high word makes the position unsigned: offsets of 2 GB and more are valid.
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD at = SetFilePointer(file, static_cast<LONG>(position), &high, FILE_BEGIN);
  return !(at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

bool ReadAt(HANDLE file, uint32_t position, void* buffer, uint32_t count) {
  DWORD read = 0;
  return SeekTo(file, position) && ReadFile(file, buffer, count, &read, nullptr) && read == count;
}

bool EntryDataInsideInput(const ArchiveReader& reader, const ArchiveEntry& e) {
  uint64_t end = static_cast<uint64_t>(EntryDataOffset(e)) + EntryStoredSize(e);
  return end <= reader.end;
}

bool OpenInputArchive(ArchiveReader& reader, const char* path) {
  CloseArchive(reader);
  if (reader.latch.set) return false;
  char ownPath[PathCapacity];
  if (path == nullptr) {
    // A cut path would name another file.
    if (!OwnProgramPath(ownPath)) {
      UpdateErrorLatch(reader.latch, false);
      return false;
    }
    path = ownPath;
  }
  size_t length = strlen(path);
  reader.path[0] = '\0';
  if (length < sizeof reader.path) memcpy(reader.path, path, length + 1);
  reader.file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (reader.file != INVALID_HANDLE_VALUE && !ReadDirectory(reader)) CloseArchive(reader);
  return UpdateErrorLatch(reader.latch, reader.file != INVALID_HANDLE_VALUE);
}

void CloseArchive(ArchiveReader& reader) {
  if (reader.file == INVALID_HANDLE_VALUE) return;
  CloseHandle(reader.file);
  reader.file = INVALID_HANDLE_VALUE;
}

const ArchiveEntry* FindEntry(const ArchiveReader& reader, const char* name, LookupMode mode) {
  for (int32_t k = 0; k < reader.directory.count; ++k) {
    const ArchiveEntry& e = DirectoryEntry(reader.directory, k);
    if (!EntryNameMatches(e, name)) continue;
    // The first entry of that name decides, even when it is of the wrong kind.
    bool isInline = EntryKindOf(e) == Inline;
    if (((mode & FindData) && !isInline) || ((mode & FindInline) && isInline)) return &e;
    return nullptr;
  }
  return nullptr;
}

int32_t GetEntryUnpackedSize(const ArchiveReader& reader, const char* name) {
  const ArchiveEntry* e = FindEntry(reader, name, FindData);
  return e == nullptr ? -1 : static_cast<int32_t>(EntryUnpackedSize(*e));
}

bool OpenNestedArchive(ArchiveReader& reader, const char* entryName) {
  if (reader.file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  const ArchiveEntry* e = FindEntry(reader, entryName, FindData);
  if (e != nullptr && EntryKindOf(*e) == Stored && EntryDataInsideInput(reader, *e)) {
    // Keep the enclosing entry's fields: reading the new directory overwrites it.
    uint32_t offset = EntryDataOffset(*e);
    uint8_t mask = EntryMask(*e);
    uint32_t end = offset + EntryStoredSize(*e);
    reader.certificateOffset = 0;
    reader.certificateSize = 0;
    // An empty enclosing entry at offset 0 has no directory to read.
    if (end != 0) ok = ReadDirectoryEndingAt(reader, offset, end, mask);
    if (ok) {
      for (int32_t k = 0; k < reader.directory.count; ++k) {
        ArchiveEntry& inner = DirectoryEntry(reader.directory, k);
        uint64_t rebased = static_cast<uint64_t>(EntryDataOffset(inner)) + offset;
        // An offset that leaves 32 bits is damaged; keep it outside the archive.
        SetEntryDataOffset(inner, rebased > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rebased));
        SetEntryMask(inner, static_cast<uint8_t>(EntryMask(inner) ^ mask));
      }
    }
  }
  if (!ok) CloseArchive(reader);
  return reader.file != INVALID_HANDLE_VALUE;
}

void SetErrorLatchMode(ErrorLatch& latch, bool armed) {
  latch.set = false;
  latch.armed = armed;
}

bool ErrorLatchIsSet(const ErrorLatch& latch) { return latch.set; }

int32_t InputEntryCount(const ArchiveReader& reader) { return reader.directory.count; }

const ArchiveEntry* InputEntryAt(const ArchiveReader& reader, int32_t k) {
  if (k < 0 || k >= reader.directory.count) return nullptr;
  return &DirectoryEntry(reader.directory, k);
}
