// The archive reader: opening an archive, finding its enciphered directory at
// the end of the file, looking entries up, nested archives and the error latch.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/signature.h"
#include "codec/pc1_cipher.h"
#include "platform/own_path.h"

ArchiveLayerState Archive;

namespace {

uint8_t* DirectoryBytes(ArchiveDirectory& d) { return d.slots[0].bytes; }

// Finds the directory that ends at size in the open input archive: the last n
// records, n = 1..32, deciphered as one stream, must end in a record with the
// tag and the count n. The first n that validates wins.
int ReadDirectoryEndingAt(uint32_t base, uint32_t size, uint8_t mask) {
  if (size < base) return 0;
  uint32_t nmax = (size - base) / ArchiveEntrySize;
  if (nmax > ArchiveMaxEntries) nmax = ArchiveMaxEntries;
  if (nmax == 0) return 0;
  uint32_t tailSize = nmax * ArchiveEntrySize;
  uint8_t* table = DirectoryBytes(Archive.input);
  uint8_t* tail = table + (ArchiveMaxEntries - nmax) * ArchiveEntrySize;
  if (!SeekTo(Archive.inputFile, size - tailSize)) return 0;
  DWORD read = 0;
  if (!ReadFile(Archive.inputFile, tail, tailSize, &read, nullptr)) read = 0;
  ApplyByteMask(tail, tailSize, mask);
  if (read < tailSize) return 0;

  const ArchiveEntry& last = Archive.input.slots[ArchiveMaxEntries - 1];
  for (uint32_t n = 1; n <= nmax; ++n) {
    uint8_t* start = table + (ArchiveMaxEntries - n) * ArchiveEntrySize;
    int32_t length = static_cast<int32_t>(n * ArchiveEntrySize);
    Pc1SetKey(DirectoryKey);
    Pc1Crypt(start, length, Pc1Decipher);
    if (EntryTag(last) == ArchiveEntryTag &&
        static_cast<int8_t>(EntryCountOrLength(last)) == static_cast<int32_t>(n)) {
      Archive.input.count = static_cast<int32_t>(n);
      Archive.inputEnd = size;
      return 1;
    }
    // Not this length: restore the bytes as read and try a longer directory.
    Pc1SetKey(DirectoryKey);
    Pc1Crypt(start, length, Pc1Encipher);
  }
  return 0;
}

// A signed file ends in its certificate table, which signing tools align to 8
// bytes with zeros: the archive ends at the table or up to 7 zeros before it.
// The first end whose directory validates wins.
int ReadDirectoryBeforeTable(uint32_t tableOffset) {
  constexpr uint32_t MaxPadding = 7;
  uint8_t before[MaxPadding] = {};
  uint32_t available = tableOffset < MaxPadding ? tableOffset : MaxPadding;
  if (!ReadAt(Archive.inputFile, tableOffset - available, before, available)) return 0;
  for (uint32_t padding = 0; padding <= available; ++padding) {
    // Padding is zeros only; a byte that is not ends the search.
    if (padding > 0 && before[available - padding] != 0) return 0;
    if (ReadDirectoryEndingAt(0, tableOffset - padding, 0)) return 1;
  }
  return 0;
}

// Finds the directory of the open input archive: at the end of the file, or in
// front of its certificate table when the file is signed; a nested archive's
// end comes from its enclosing entry.
int ReadDirectory(uint8_t mask) {
  if (Archive.inputFile == INVALID_HANDLE_VALUE) return 0;
  uint32_t size = Archive.sizeOverride;
  uint32_t base = Archive.baseOffset;
  bool nested = size != 0;
  Archive.sizeOverride = 0;
  Archive.baseOffset = 0;
  Archive.certificateOffset = 0;
  Archive.certificateSize = 0;
  if (!nested) {
    size = GetFileSize(Archive.inputFile, nullptr);
    if (size == INVALID_FILE_SIZE) return 0;
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;
    if (FindCertificateTable(Archive.inputFile, size, &tableOffset, &tableSize) &&
        ReadDirectoryBeforeTable(tableOffset)) {
      Archive.certificateOffset = tableOffset;
      Archive.certificateSize = tableSize;
      return 1;
    }
    // No table, or no archive in front of it: the file is read as unsigned.
  }
  return ReadDirectoryEndingAt(base, size, mask);
}

}  // namespace

int UpdateErrorLatch(int result) {
  if (result == 0 && Archive.latchArmed) Archive.latchSet = true;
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
  return end <= Archive.inputEnd;
}

HANDLE OpenInputArchive(const char* path) {
  CloseArchive(Archive.inputFile);
  if (Archive.latchSet) return INVALID_HANDLE_VALUE;
  char ownPath[PathCapacity];
  if (path == nullptr) {
    // A cut path would name another file.
    if (!OwnProgramPath(ownPath)) {
      UpdateErrorLatch(0);
      return INVALID_HANDLE_VALUE;
    }
    path = ownPath;
  }
  Archive.inputFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Archive.inputFile != INVALID_HANDLE_VALUE && !ReadDirectory(0)) {
    CloseArchive(Archive.inputFile);
  }
  UpdateErrorLatch(Archive.inputFile != INVALID_HANDLE_VALUE);
  return Archive.inputFile;
}

void CloseArchive(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (handle == Archive.inputFile) {
    CloseHandle(Archive.inputFile);
    Archive.inputFile = INVALID_HANDLE_VALUE;
    return;
  }
  if (handle != Archive.outputFile) return;
  int32_t count = Archive.output.count;
  if (count > 0) {
    // Disk order runs from the newest entry to entry 0, which ends the file.
    uint8_t* first = Archive.output.slots[ArchiveMaxEntries - count].bytes;
    int32_t length = count * static_cast<int32_t>(ArchiveEntrySize);
    Pc1SetKey(DirectoryKey);
    Pc1Crypt(first, length, Pc1Encipher);
    DWORD written = 0;
    // A failed write leaves a file that no reader accepts; nothing else to do here.
    WriteFile(Archive.outputFile, first, static_cast<DWORD>(length), &written, nullptr);
  }
  CloseHandle(Archive.outputFile);
  Archive.outputFile = INVALID_HANDLE_VALUE;
  Archive.output.count = 0;
  Archive.writePosition = 0;
}

const ArchiveEntry* FindEntry(const char* name, int mode) {
  for (int32_t k = 0; k < Archive.input.count; ++k) {
    const ArchiveEntry& e = DirectoryEntry(Archive.input, k);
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
  if (Archive.inputFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  int ok = 0;
  const ArchiveEntry* e = handle == Archive.inputFile ? FindEntry(entryName, FindData) : nullptr;
  if (e != nullptr && EntryKindOf(*e) == Stored && EntryDataInsideInput(*e)) {
    // Keep the enclosing entry's fields: reading the new directory overwrites it.
    uint32_t offset = EntryDataOffset(*e);
    uint8_t mask = EntryMask(*e);
    Archive.sizeOverride = offset + EntryStoredSize(*e);
    Archive.baseOffset = offset;
    // An empty enclosing entry at offset 0 would read as "no override".
    if (Archive.sizeOverride != 0) ok = ReadDirectory(mask);
    if (ok) {
      for (int32_t k = 0; k < Archive.input.count; ++k) {
        ArchiveEntry& inner = DirectoryEntry(Archive.input, k);
        uint64_t rebased = static_cast<uint64_t>(EntryDataOffset(inner)) + offset;
        // An offset that leaves 32 bits is damaged; keep it outside the archive.
        SetEntryDataOffset(inner, rebased > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rebased));
        SetEntryMask(inner, static_cast<uint8_t>(EntryMask(inner) ^ mask));
      }
    }
  }
  Archive.sizeOverride = 0;
  Archive.baseOffset = 0;
  if (!ok) CloseArchive(Archive.inputFile);
  return Archive.inputFile;
}

void SetErrorLatchMode(int on) {
  Archive.latchSet = false;
  Archive.latchArmed = on != 0;
}

int ErrorLatchIsSet() { return Archive.latchSet ? 1 : 0; }

int32_t InputEntryCount() { return Archive.input.count; }

const ArchiveEntry* InputEntryAt(int32_t k) {
  if (k < 0 || k >= Archive.input.count) return nullptr;
  return &DirectoryEntry(Archive.input, k);
}
