// The archive writer: entry data appended at the write position while each
// entry is recorded in the output directory, which is enciphered and written
// after the data when the archive is closed.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "codec/block_stream.h"
#include "platform/byte_order.h"

namespace {

bool OutputIsOpen() { return ArchiveState().outputFile != INVALID_HANDLE_VALUE; }

// The unpacked length that block 0 of a block stream announces, or fallback when
// the bytes do not start with a well-formed block 0.
uint32_t StreamUnpackedLength(const uint8_t* block, uint32_t available, uint32_t fallback) {
  if (available < RcLengthBlockSize) return fallback;
  if (LoadLe16(block) != RcBlockTag || LoadLe16(block + 4) != RcLengthBlockSize) return fallback;
  if (RcChecksum(block + RcHeaderSize, RcLengthBlockSize - RcHeaderSize) != LoadLe16(block + 2)) return fallback;
  return LoadLe32(block + RcHeaderSize);
}

// Entry k of the output directory whose name matches, in order of addition.
ArchiveEntry* FindOutputEntry(const char* name) {
  for (int32_t k = 0; k < ArchiveState().output.count; ++k) {
    ArchiveEntry& e = DirectoryEntry(ArchiveState().output, k);
    if (EntryNameMatches(e, name)) return &e;
  }
  return nullptr;
}

void RewriteCount() {
  SetEntryCountOrLength(DirectoryEntry(ArchiveState().output, 0),
                        static_cast<uint8_t>(ArchiveState().output.count));
}

}  // namespace

HANDLE CreateOutputArchive(const char* path) {
  CloseArchive(ArchiveState().outputFile);
  ArchiveState().output.count = 0;
  ArchiveState().writePosition = 0;
  if (!ArchiveState().latchSet) {
    ArchiveState().outputFile = CreateDestinationFile(path);
    UpdateErrorLatch(OutputIsOpen());
  }
  TransferHooks hooks = CurrentTransferHooks();
  hooks.overwrite = nullptr;
  SetTransferHooks(hooks);
  return ArchiveState().outputFile;
}

HANDLE ReopenOutputArchive(const char* path) {
  CloseArchive(ArchiveState().outputFile);
  ArchiveState().output.count = 0;
  ArchiveState().writePosition = 0;
  if (ArchiveState().latchSet) return INVALID_HANDLE_VALUE;
  HANDLE input = OpenInputArchive(path);
  if (input == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  // A signed file ends in its certificate table; entries added in front of it
  // would break the signature, and entries after it would not be found.
  bool unsigned_ = ArchiveState().certificateSize == 0;
  ArchiveState().output = ArchiveState().input;
  uint32_t directoryAt =
      ArchiveState().inputEnd - static_cast<uint32_t>(ArchiveState().input.count) * ArchiveEntrySize;
  CloseArchive(input);
  if (unsigned_) {
    ArchiveState().outputFile = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (ArchiveState().outputFile != INVALID_HANDLE_VALUE && !SeekTo(ArchiveState().outputFile, directoryAt)) {
    CloseHandle(ArchiveState().outputFile);
    ArchiveState().outputFile = INVALID_HANDLE_VALUE;
  }
  if (ArchiveState().outputFile == INVALID_HANDLE_VALUE) {
    ArchiveState().output.count = 0;
    return INVALID_HANDLE_VALUE;
  }
  // The new data and directory are never shorter than the old directory, so
  // nothing of it is left behind at the end.
  ArchiveState().writePosition = directoryAt;
  return ArchiveState().outputFile;
}

ArchiveEntry* NextFreeSlot() {
  if (ArchiveState().output.count < 0 || ArchiveState().output.count >= static_cast<int32_t>(ArchiveMaxEntries)) {
    return nullptr;
  }
  return &DirectoryEntry(ArchiveState().output, ArchiveState().output.count);
}

void AppendEntry(const char* name, uint32_t flags, uint32_t storedSize, uint32_t unpackedSize,
                 uint32_t dataOffset, int32_t recordPosition) {
  ArchiveEntry* e = NextFreeSlot();
  if (e == nullptr) return;
  // Byte 0 is the count only in entry 0; a slot reused from an earlier archive
  // must not keep that archive's bytes there.
  SetEntryCountOrLength(*e, 0);
  SetEntryName(*e, name);
  SetEntryTag(*e, ArchiveEntryTag);
  SetEntryKind(*e, (flags & MarkCompressed) ? Compressed : Stored);
  SetEntryMask(*e, static_cast<uint8_t>(flags & MaskByte));
  SetEntryDataOffset(*e, dataOffset);
  // Compared unsigned: an entry of 2 GiB or more keeps a position inside it,
  // and a count too large for the signed field (negative here) is none.
  bool positionFits = recordPosition > 0 && static_cast<uint32_t>(recordPosition) < unpackedSize;
  SetEntryRecordPosition(*e, positionFits ? recordPosition : -1);
  SetEntryStoredSize(*e, storedSize);
  SetEntryUnpackedSize(*e, unpackedSize);
  SetEntrySizeField(*e, static_cast<uint8_t>(ArchiveEntrySize));
  ++ArchiveState().output.count;
  RewriteCount();
}

TransferStatus CopyEntry(const char* name, uint32_t flags) {
  TransferStatus result = TransferStatus::Refused;
  if (ArchiveState().latchSet) return result;
  const ArchiveEntry* e = nullptr;
  // A mask of the caller's own would be applied to the data but not recorded
  // in the new entry; such flags are refused.
  if (ArchiveState().inputFile != INVALID_HANDLE_VALUE && OutputIsOpen() && NextFreeSlot() != nullptr &&
      (flags & MaskByte) == 0) {
    e = FindEntry(name, FindData);
  }
  if (e != nullptr) result = TransferStatus::DamagedData;
  if (e != nullptr && EntryDataInsideInput(*e) && SeekTo(ArchiveState().inputFile, EntryDataOffset(*e))) {
    const bool compressed = EntryKindOf(*e) != Stored;
    const uint8_t mask = EntryMask(*e);
    const uint32_t offset = ArchiveState().writePosition;
    if (!compressed && (flags & Decompress)) {
      flags &= ~static_cast<uint32_t>(Decompress);
    } else if (compressed && (flags & MarkCompressed)) {
      flags &= ~static_cast<uint32_t>(MarkCompressed);
    }
    if (!(flags & (Decompress | MarkCompressed))) {
      if (mask != 0) {
        flags &= ~static_cast<uint32_t>(MaskByte);
        if (flags & MaskFirst) {
          flags |= mask;
        } else if (flags & RecordScanFlag) {
          // The scan sees the data unmasked; the copy keeps the mask.
          flags |= mask | MaskAround;
        }
      }
    } else {
      flags &= ~static_cast<uint32_t>(MaskFirst);
      if (flags & MarkCompressed) flags = (flags & ~static_cast<uint32_t>(MaskByte)) | mask;
    }
    uint32_t unpacked = EntryUnpackedSize(*e);
    int32_t position = EntryRecordPosition(*e);
    TransferOutcome copy = Transfer(TransferSource::File(ArchiveState().inputFile),
                                    TransferDestination::File(ArchiveState().outputFile), EntryStoredSize(*e), flags);
    result = copy.status;
    uint32_t length = copy.written;
    // Bytes of a failed copy stay in the file; later offsets must count them.
    ArchiveState().writePosition += length;
    if (result == TransferStatus::Done) {
      uint32_t entryFlags = flags;
      if (flags & (MarkCompressed | MaskFirst)) {
        entryFlags &= ~static_cast<uint32_t>(MaskByte);
      } else if (!(flags & Decompress)) {
        entryFlags = (flags & ~static_cast<uint32_t>(MaskByte)) | mask;
        if (compressed) entryFlags |= MarkCompressed;
      }
      AppendEntry(name, entryFlags, length, unpacked, offset, position);
    }
  }
  DropPendingRecord();
  UpdateErrorLatch(result == TransferStatus::Done);
  return result;
}

bool AddFileEntry(const char* path, const char* name, uint32_t flags) {
  int ok = 0;
  if (!ArchiveState().latchSet && OutputIsOpen() && NextFreeSlot() != nullptr) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD high = 0;
      uint32_t size = GetFileSize(file, &high);
      // Entries count their sizes in 32 bits.
      if (size != INVALID_FILE_SIZE && high == 0) {
        uint32_t unpacked = size;
        if (flags & MarkCompressed) {
          // A block stream decodes to the length its block 0 announces.
          uint8_t block[RcLengthBlockSize];
          DWORD read = 0;
          if (ReadFile(file, block, RcLengthBlockSize, &read, nullptr)) {
            unpacked = StreamUnpackedLength(block, read, size);
          }
          if (!SeekTo(file, 0)) size = INVALID_FILE_SIZE;
          flags &= ~static_cast<uint32_t>(MaskByte);
        }
        if (size != INVALID_FILE_SIZE) {
          if (CurrentTransferHooks().before != nullptr) CurrentTransferHooks().before(file, size);
          ResetRecordScanCount();
          uint32_t offset = ArchiveState().writePosition;
          TransferOutcome added = Transfer(TransferSource::File(file), TransferDestination::File(ArchiveState().outputFile),
                                           size, flags);
          uint32_t length = added.written;
          ok = added.status == TransferStatus::Done;
          ArchiveState().writePosition += length;
          if (ok && CurrentTransferHooks().after != nullptr) CurrentTransferHooks().after(file);
          if (ok) {
            // Decoded data are stored as they are: both sizes are what was written.
            if (flags & Decompress) unpacked = length;
            AppendEntry(name, flags, length, unpacked, offset,
                        static_cast<int32_t>(RecordScanPosition()));
          }
        }
      }
      CloseHandle(file);
    }
  }
  TransferHooks hooks = CurrentTransferHooks();
  hooks.before = nullptr;
  hooks.after = nullptr;
  SetTransferHooks(hooks);
  DropPendingRecord();
  return UpdateErrorLatch(ok);
}

bool AddMemoryEntry(const void* buffer, uint32_t length, const char* name, uint32_t flags) {
  int ok = 0;
  if (!ArchiveState().latchSet && OutputIsOpen() && NextFreeSlot() != nullptr) {
    uint32_t unpacked = length;
    if (flags & MarkCompressed) {
      unpacked = StreamUnpackedLength(static_cast<const uint8_t*>(buffer), length, length);
      flags &= ~static_cast<uint32_t>(MaskByte);
    }
    ResetRecordScanCount();
    uint32_t offset = ArchiveState().writePosition;
    TransferOutcome added = Transfer(TransferSource::Memory(buffer, length),
                                     TransferDestination::File(ArchiveState().outputFile), length, flags);
    uint32_t written = added.written;
    ok = added.status == TransferStatus::Done;
    ArchiveState().writePosition += written;
    if (ok) {
      if (flags & Decompress) unpacked = written;
      AppendEntry(name, flags, written, unpacked, offset, static_cast<int32_t>(RecordScanPosition()));
    }
  }
  DropPendingRecord();
  return UpdateErrorLatch(ok);
}

bool AddInlineEntry(const char* name, const uint8_t* bytes, int32_t length) {
  // Entry 0's first byte is the entry count, so it cannot hold inline data.
  if (NextFreeSlot() == nullptr || ArchiveState().output.count == 0) return false;
  ArchiveEntry* e = NextFreeSlot();
  AppendEntry(name, 0, 0, 0, 0, 0);
  if (length < 0 || bytes == nullptr) length = 0;
  if (length > static_cast<int32_t>(InlineDataMax)) length = static_cast<int32_t>(InlineDataMax);
  SetEntryCountOrLength(*e, static_cast<uint8_t>(length));
  if (length > 0) std::memcpy(e->bytes + InlineDataOffset, bytes, static_cast<size_t>(length));
  SetEntryKind(*e, Inline);
  return true;
}

bool CopyInlineEntry(const char* name) {
  if (ArchiveState().latchSet) return false;
  uint8_t bytes[InlineDataMax];
  int32_t length = 0;
  int ok = ReadInlineEntry(name, bytes, &length) && AddInlineEntry(name, bytes, length);
  return UpdateErrorLatch(ok);
}

bool AddAliasEntry(const char* newName, const char* existingName) {
  if (ArchiveState().latchSet) return false;
  const ArchiveEntry* existing = FindOutputEntry(existingName);
  ArchiveEntry* slot = NextFreeSlot();
  if (existing == nullptr || slot == nullptr) return false;
  *slot = *existing;
  // A copy of entry 0 must not carry the count into a data entry.
  if (EntryKindOf(*slot) != Inline) SetEntryCountOrLength(*slot, 0);
  SetEntryName(*slot, newName);
  ++ArchiveState().output.count;
  RewriteCount();
  return true;
}

bool RenameOutputEntry(const char* oldName, const char* newName) {
  if (ArchiveState().latchSet) return false;
  ArchiveEntry* e = FindOutputEntry(oldName);
  if (e == nullptr) return false;
  SetEntryName(*e, newName);
  return true;
}

bool EntriesShareData(const char* first, const char* second) {
  const ArchiveEntry* a = FindEntry(first, FindData);
  const ArchiveEntry* b = FindEntry(second, FindData);
  return a != nullptr && b != nullptr && EntryDataOffset(*a) == EntryDataOffset(*b);
}

int32_t OutputEntryCount() { return ArchiveState().output.count; }

uint32_t OutputWritePosition() { return ArchiveState().writePosition; }
