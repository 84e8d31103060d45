// The archive reader: opening an archive, finding its enciphered directory at
// the end of the file, looking entries up, nested archives and the error latch.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/signature.h"
#include "codec/pc1_cipher.h"
#include "platform/own_path.h"

namespace {

ArchiveLayerState Archive;

uint8_t* DirectoryBytes(ArchiveDirectory& d) { return d.slots[0].bytes; }

// Finds the directory that ends at size in the open input archive: the last n
// records, n = 1..32, deciphered as one stream, must end in a record with the
// tag and the count n. The first n that validates wins.
bool ReadDirectoryEndingAt(uint32_t base, uint32_t size, uint8_t mask) {
  if (size < base) return false;
  uint32_t nmax = (size - base) / ArchiveEntrySize;
  if (nmax > ArchiveMaxEntries) nmax = ArchiveMaxEntries;
  if (nmax == 0) return false;
  uint32_t tailSize = nmax * ArchiveEntrySize;
  uint8_t* table = DirectoryBytes(ArchiveState().input);
  uint8_t* tail = table + (ArchiveMaxEntries - nmax) * ArchiveEntrySize;
  if (!SeekTo(ArchiveState().inputFile, size - tailSize)) return false;
  DWORD read = 0;
  if (!ReadFile(ArchiveState().inputFile, tail, tailSize, &read, nullptr)) read = 0;
  ApplyByteMask(tail, tailSize, mask);
  if (read < tailSize) return false;

  const ArchiveEntry& last = ArchiveState().input.slots[ArchiveMaxEntries - 1];
  for (uint32_t n = 1; n <= nmax; ++n) {
    uint8_t* start = table + (ArchiveMaxEntries - n) * ArchiveEntrySize;
    int32_t length = static_cast<int32_t>(n * ArchiveEntrySize);
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, start, length, Pc1Direction::Decipher);
    if (EntryTag(last) == ArchiveEntryTag &&
        static_cast<int8_t>(EntryCountOrLength(last)) == static_cast<int32_t>(n)) {
      ArchiveState().input.count = static_cast<int32_t>(n);
      ArchiveState().inputEnd = size;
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
bool ReadDirectoryBeforeTable(uint32_t tableOffset) {
  constexpr uint32_t MaxPadding = 7;
  uint8_t before[MaxPadding] = {};
  uint32_t available = tableOffset < MaxPadding ? tableOffset : MaxPadding;
  if (!ReadAt(ArchiveState().inputFile, tableOffset - available, before, available)) return false;
  for (uint32_t padding = 0; padding <= available; ++padding) {
    // Padding is zeros only; a byte that is not ends the search.
    if (padding > 0 && before[available - padding] != 0) return false;
    if (ReadDirectoryEndingAt(0, tableOffset - padding, 0)) return true;
  }
  return false;
}

// Finds the directory of the open input archive: at the end of the file, or in
// front of its certificate table when the file is signed; a nested archive's
// end comes from its enclosing entry.
bool ReadDirectory(uint8_t mask) {
  if (ArchiveState().inputFile == INVALID_HANDLE_VALUE) return false;
  uint32_t size = ArchiveState().sizeOverride;
  uint32_t base = ArchiveState().baseOffset;
  bool nested = size != 0;
  ArchiveState().sizeOverride = 0;
  ArchiveState().baseOffset = 0;
  ArchiveState().certificateOffset = 0;
  ArchiveState().certificateSize = 0;
  if (!nested) {
    size = GetFileSize(ArchiveState().inputFile, nullptr);
    if (size == INVALID_FILE_SIZE) return false;
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;
    if (FindCertificateTable(ArchiveState().inputFile, size, &tableOffset, &tableSize) &&
        ReadDirectoryBeforeTable(tableOffset)) {
      ArchiveState().certificateOffset = tableOffset;
      ArchiveState().certificateSize = tableSize;
      return true;
    }
    // No table, or no archive in front of it: the file is read as unsigned.
  }
  return ReadDirectoryEndingAt(base, size, mask);
}

}  // namespace

ArchiveLayerState& ArchiveState() { return Archive; }

bool UpdateErrorLatch(bool result) {
  if (!result && ArchiveState().latchArmed) ArchiveState().latchSet = true;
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

bool EntryDataInsideInput(const ArchiveEntry& e) {
  uint64_t end = static_cast<uint64_t>(EntryDataOffset(e)) + EntryStoredSize(e);
  return end <= ArchiveState().inputEnd;
}

HANDLE OpenInputArchive(const char* path) {
  CloseArchive(ArchiveState().inputFile);
  if (ArchiveState().latchSet) return INVALID_HANDLE_VALUE;
  char ownPath[PathCapacity];
  if (path == nullptr) {
    // A cut path would name another file.
    if (!OwnProgramPath(ownPath)) {
      UpdateErrorLatch(0);
      return INVALID_HANDLE_VALUE;
    }
    path = ownPath;
  }
  ArchiveState().inputFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ArchiveState().inputFile != INVALID_HANDLE_VALUE && !ReadDirectory(0)) {
    CloseArchive(ArchiveState().inputFile);
  }
  UpdateErrorLatch(ArchiveState().inputFile != INVALID_HANDLE_VALUE);
  return ArchiveState().inputFile;
}

bool CloseArchive(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return true;
  if (handle == ArchiveState().inputFile) {
    CloseHandle(ArchiveState().inputFile);
    ArchiveState().inputFile = INVALID_HANDLE_VALUE;
    return true;
  }
  if (handle != ArchiveState().outputFile) return true;
  int32_t count = ArchiveState().output.count;
  bool written = true;
  if (count > 0) {
    // Disk order runs from the newest entry to entry 0, which ends the file.
    uint8_t* first = ArchiveState().output.slots[ArchiveMaxEntries - count].bytes;
    int32_t length = count * static_cast<int32_t>(ArchiveEntrySize);
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, first, length, Pc1Direction::Encipher);
    DWORD done = 0;
    // A failed write leaves a file that no reader accepts; the caller hears of it.
    written = WriteFile(ArchiveState().outputFile, first, static_cast<DWORD>(length), &done, nullptr) &&
              done == static_cast<DWORD>(length);
  }
  CloseHandle(ArchiveState().outputFile);
  ArchiveState().outputFile = INVALID_HANDLE_VALUE;
  ArchiveState().output.count = 0;
  ArchiveState().writePosition = 0;
  return written;
}

const ArchiveEntry* FindEntry(const char* name, LookupMode mode) {
  for (int32_t k = 0; k < ArchiveState().input.count; ++k) {
    const ArchiveEntry& e = DirectoryEntry(ArchiveState().input, k);
    if (!EntryNameMatches(e, name)) continue;
    // The first entry of that name decides, even when it is of the wrong kind.
    bool isInline = EntryKindOf(e) == Inline;
    if (((mode & FindData) && !isInline) || ((mode & FindInline) && isInline)) return &e;
    return nullptr;
  }
  return nullptr;
}

int32_t GetEntryUnpackedSize(const char* name) {
  const ArchiveEntry* e = FindEntry(name, FindData);
  return e == nullptr ? -1 : static_cast<int32_t>(EntryUnpackedSize(*e));
}

HANDLE OpenNestedArchive(HANDLE handle, const char* entryName) {
  if (ArchiveState().inputFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  bool ok = false;
  const ArchiveEntry* e = handle == ArchiveState().inputFile ? FindEntry(entryName, FindData) : nullptr;
  if (e != nullptr && EntryKindOf(*e) == Stored && EntryDataInsideInput(*e)) {
    // Keep the enclosing entry's fields: reading the new directory overwrites it.
    uint32_t offset = EntryDataOffset(*e);
    uint8_t mask = EntryMask(*e);
    ArchiveState().sizeOverride = offset + EntryStoredSize(*e);
    ArchiveState().baseOffset = offset;
    // An empty enclosing entry at offset 0 would read as "no override".
    if (ArchiveState().sizeOverride != 0) ok = ReadDirectory(mask);
    if (ok) {
      for (int32_t k = 0; k < ArchiveState().input.count; ++k) {
        ArchiveEntry& inner = DirectoryEntry(ArchiveState().input, k);
        uint64_t rebased = static_cast<uint64_t>(EntryDataOffset(inner)) + offset;
        // An offset that leaves 32 bits is damaged; keep it outside the archive.
        SetEntryDataOffset(inner, rebased > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rebased));
        SetEntryMask(inner, static_cast<uint8_t>(EntryMask(inner) ^ mask));
      }
    }
  }
  ArchiveState().sizeOverride = 0;
  ArchiveState().baseOffset = 0;
  if (!ok) CloseArchive(ArchiveState().inputFile);
  return ArchiveState().inputFile;
}

void SetErrorLatchMode(bool armed) {
  ArchiveState().latchSet = false;
  ArchiveState().latchArmed = armed;
}

bool ErrorLatchIsSet() { return ArchiveState().latchSet; }

int32_t InputEntryCount() { return ArchiveState().input.count; }

const ArchiveEntry* InputEntryAt(int32_t k) {
  if (k < 0 || k >= ArchiveState().input.count) return nullptr;
  return &DirectoryEntry(ArchiveState().input, k);
}
