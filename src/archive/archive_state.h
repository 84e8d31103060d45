// Helpers the reader, the transfer engine and the writer share. Internal to
// src/archive.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "codec/block_stream.h"
#include "codec/deflate_decoder.h"

// Sets the latch when result is a failure and the latch is armed.
bool UpdateErrorLatch(ErrorLatch& latch, bool result);
// Reads count bytes at position of file; false unless all of them came.
bool ReadAt(HANDLE file, uint32_t position, void* buffer, uint32_t count);
// Moves a file to an absolute 32-bit position; false when the system refuses.
bool SeekTo(HANDLE file, uint32_t position);
// True when the entry's data lie inside the reader's archive.
bool EntryDataInsideInput(const ArchiveReader& reader, const ArchiveEntry& e);
// Where the reader's directory begins: everything in front of it is entry data.
inline uint32_t DirectoryStart(const ArchiveReader& reader) {
  return reader.end - static_cast<uint32_t>(reader.directory.count) * ArchiveEntrySize;
}
// Entry k (order of addition) of a directory; its slot is 31 - k.
inline ArchiveEntry& DirectoryEntry(ArchiveDirectory& d, int32_t k) {
  return d.slots[ArchiveMaxEntries - 1 - k];
}
inline const ArchiveEntry& DirectoryEntry(const ArchiveDirectory& d, int32_t k) {
  return d.slots[ArchiveMaxEntries - 1 - k];
}
// How a transfer ends when its decode ended so: a stream that breaks off or
// does not check is damaged data.
TransferStatus StatusOfDecode(DecodeStatus status);
// The same for an inflate: a stream cut short, with data after its end, of
// another size or CRC-32 than its row says, or refused by the inflater is
// damaged data.
TransferStatus StatusOfInflate(InflateStatus status);
// Forgets the engine's pending record.
void DropPendingRecord(TransferEngine& engine);
// Starts the engine's running stream count at 0; the adders store it as the
// entry's record position.
void ResetRecordScanCount(TransferEngine& engine);
