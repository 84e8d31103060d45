// Module state of the archive layer, shared by the reader, the transfer engine
// and the writer. Internal to src/archive.
#pragma once

#include <cstdint>

#include "archive/archive.h"

struct ArchiveLayerState {
  // Input side: the open archive and its deciphered directory.
  HANDLE inputFile = INVALID_HANDLE_VALUE;
  ArchiveDirectory input = {};
  // End of the input archive in file positions: the file's size, or the end of
  // the enclosing entry of a nested archive. Entry data must lie before it.
  uint32_t inputEnd = 0;
  // One-shot settings of the next ReadDirectory, set only by OpenNestedArchive.
  uint32_t sizeOverride = 0;
  uint32_t baseOffset = 0;
  // The certificate table that follows the archive in a signed file; size 0: none.
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;

  // Output side: the archive being written, its directory and write position.
  HANDLE outputFile = INVALID_HANDLE_VALUE;
  ArchiveDirectory output = {};
  uint32_t writePosition = 0;

  // Error latch: while armed, a failure sets it and later operations refuse.
  bool latchArmed = false;
  bool latchSet = false;

  HANDLE sharedDestination = INVALID_HANDLE_VALUE;
};

// The layer's one state, owned by the reader.
ArchiveLayerState& ArchiveState();

// Sets the error latch when result is a failure and the latch is armed.
bool UpdateErrorLatch(bool result);
// Reads count bytes at position of file; false unless all of them came.
bool ReadAt(HANDLE file, uint32_t position, void* buffer, uint32_t count);
// Moves a file to an absolute 32-bit position; false when the system refuses.
bool SeekTo(HANDLE file, uint32_t position);
// True when the entry's data lie inside the input archive.
bool EntryDataInsideInput(const ArchiveEntry& e);
// Entry k (order of addition) of a directory; its slot is 31 - k.
inline ArchiveEntry& DirectoryEntry(ArchiveDirectory& d, int32_t k) {
  return d.slots[ArchiveMaxEntries - 1 - k];
}
// Forgets the pending record of the record scan.
void DropPendingRecord();
// The running stream count of the record scan, which adders store as the entry's
// record position.
void ResetRecordScanCount();
