// The archive writer: entry data appended at the write position while each
// entry is recorded in the output directory, which is enciphered and written
// after the data when the archive is closed; all of it on the caller's
// ArchiveWriter.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

namespace {

bool OutputIsOpen(const ArchiveWriter& writer) { return writer.file != INVALID_HANDLE_VALUE; }

// The unpacked length that block 0 of a block stream announces, or fallback when
// the bytes do not start with a well-formed block 0.
uint32_t StreamUnpackedLength(const uint8_t* block, uint32_t available, uint32_t fallback) {
  if (available < RcLengthBlockSize) return fallback;
  if (LoadLe16(block) != RcBlockTag || LoadLe16(block + 4) != RcLengthBlockSize) return fallback;
  if (RcChecksum(block + RcHeaderSize, RcLengthBlockSize - RcHeaderSize) != LoadLe16(block + 2)) return fallback;
  return LoadLe32(block + RcHeaderSize);
}

// Entry k of the output directory whose name matches, in order of addition.
ArchiveEntry* FindOutputEntry(ArchiveWriter& writer, const char* name) {
  for (int32_t k = 0; k < writer.directory.count; ++k) {
    ArchiveEntry& e = DirectoryEntry(writer.directory, k);
    if (EntryNameMatches(e, name)) return &e;
  }
  return nullptr;
}

void RewriteCount(ArchiveWriter& writer) {
  SetEntryCountOrLength(DirectoryEntry(writer.directory, 0), static_cast<uint8_t>(writer.directory.count));
}

}  // namespace

bool CreateOutputArchive(ArchiveWriter& writer, const char* path, OverwriteHookFn overwrite) {
  CloseArchive(writer);
  writer.directory.count = 0;
  writer.writePosition = 0;
  if (!writer.latch.set) {
    writer.file = CreateDestinationFile(path, overwrite);
    UpdateErrorLatch(writer.latch, OutputIsOpen(writer));
  }
  return OutputIsOpen(writer);
}

bool CloseArchive(ArchiveWriter& writer) {
  if (!OutputIsOpen(writer)) return true;
  int32_t count = writer.directory.count;
  bool written = true;
  if (count > 0) {
    // Disk order runs from the newest entry to entry 0, which ends the file.
    uint8_t* first = writer.directory.slots[ArchiveMaxEntries - count].bytes;
    int32_t length = count * static_cast<int32_t>(ArchiveEntrySize);
    Pc1Stream cipher;
    Pc1SetKey(cipher, DirectoryKey);
    Pc1Crypt(cipher, first, length, Pc1Direction::Encipher);
    DWORD done = 0;
    // A failed write leaves a file that no reader accepts; the caller hears of it.
    written = WriteFile(writer.file, first, static_cast<DWORD>(length), &done, nullptr) &&
              done == static_cast<DWORD>(length);
  }
  CloseHandle(writer.file);
  writer.file = INVALID_HANDLE_VALUE;
  writer.directory.count = 0;
  writer.writePosition = 0;
  return written;
}

bool ReopenOutputArchive(ArchiveWriter& writer, const char* path) {
  CloseArchive(writer);
  writer.directory.count = 0;
  writer.writePosition = 0;
  if (writer.latch.set) return false;
  // Only the directory is read: a reader of its own, for a moment.
  ArchiveReader reader;
  if (!OpenInputArchive(reader, path)) return false;
  // A signed file ends in its certificate table; entries added in front of it
  // would break the signature, and entries after it would not be found.
  bool unsigned_ = reader.certificateSize == 0;
  writer.directory = reader.directory;
  uint32_t directoryAt = DirectoryStart(reader);
  CloseArchive(reader);
  if (unsigned_) {
    writer.file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (writer.file != INVALID_HANDLE_VALUE && !SeekTo(writer.file, directoryAt)) {
    CloseHandle(writer.file);
    writer.file = INVALID_HANDLE_VALUE;
  }
  if (writer.file == INVALID_HANDLE_VALUE) {
    writer.directory.count = 0;
    return false;
  }
  // The new data and directory are never shorter than the old directory, so
  // nothing of it is left behind at the end.
  writer.writePosition = directoryAt;
  return true;
}

ArchiveEntry* NextFreeSlot(ArchiveWriter& writer) {
  if (writer.directory.count < 0 || writer.directory.count >= static_cast<int32_t>(ArchiveMaxEntries)) {
    return nullptr;
  }
  return &DirectoryEntry(writer.directory, writer.directory.count);
}

void AppendEntry(ArchiveWriter& writer, const char* name, uint32_t flags, uint32_t storedSize,
                 uint32_t unpackedSize, uint32_t dataOffset, int32_t recordPosition) {
  ArchiveEntry* e = NextFreeSlot(writer);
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
  ++writer.directory.count;
  RewriteCount(writer);
}

TransferStatus CopyEntry(ArchiveWriter& writer, ArchiveReader& reader, const char* name, uint32_t flags,
                         const TransferHooks& hooks) {
  TransferStatus result = TransferStatus::Refused;
  if (writer.latch.set || reader.latch.set) return result;
  const ArchiveEntry* e = nullptr;
  // A mask of the caller's own would be applied to the data but not recorded
  // in the new entry; such flags are refused.
  if (reader.file != INVALID_HANDLE_VALUE && OutputIsOpen(writer) && NextFreeSlot(writer) != nullptr &&
      (flags & MaskByte) == 0) {
    e = FindEntry(reader, name, FindData);
  }
  if (e != nullptr) result = TransferStatus::DamagedData;
  if (e != nullptr && EntryDataInsideInput(reader, *e) && SeekTo(reader.file, EntryDataOffset(*e))) {
    const bool compressed = EntryKindOf(*e) != Stored;
    const uint8_t mask = EntryMask(*e);
    const uint32_t offset = writer.writePosition;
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
    TransferOutcome copy = Transfer(writer.engine, TransferSource::File(reader.file),
                                    TransferDestination::File(writer.file), EntryStoredSize(*e), flags, hooks);
    result = copy.status;
    uint32_t length = copy.written;
    // Bytes of a failed copy stay in the file; later offsets must count them.
    writer.writePosition += length;
    if (result == TransferStatus::Done) {
      uint32_t entryFlags = flags;
      if (flags & (MarkCompressed | MaskFirst)) {
        entryFlags &= ~static_cast<uint32_t>(MaskByte);
      } else if (!(flags & Decompress)) {
        entryFlags = (flags & ~static_cast<uint32_t>(MaskByte)) | mask;
        if (compressed) entryFlags |= MarkCompressed;
      }
      AppendEntry(writer, name, entryFlags, length, unpacked, offset, position);
    }
  }
  DropPendingRecord(writer.engine);
  UpdateErrorLatch(writer.latch, result == TransferStatus::Done);
  return result;
}

bool AddFileEntry(ArchiveWriter& writer, const char* path, const char* name, uint32_t flags,
                  const TransferHooks& hooks) {
  bool ok = false;
  if (!writer.latch.set && OutputIsOpen(writer) && NextFreeSlot(writer) != nullptr) {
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
          if (hooks.before != nullptr) hooks.before(file, size);
          ResetRecordScanCount(writer.engine);
          uint32_t offset = writer.writePosition;
          TransferOutcome added = Transfer(writer.engine, TransferSource::File(file), TransferDestination::File(writer.file),
                                           size, flags, hooks);
          uint32_t length = added.written;
          ok = added.status == TransferStatus::Done;
          writer.writePosition += length;
          if (ok && hooks.after != nullptr) hooks.after(file);
          if (ok) {
            // Decoded data are stored as they are: both sizes are what was written.
            if (flags & Decompress) unpacked = length;
            AppendEntry(writer, name, flags, length, unpacked, offset,
                        static_cast<int32_t>(RecordScanPosition(writer.engine)));
          }
        }
      }
      CloseHandle(file);
    }
  }
  DropPendingRecord(writer.engine);
  return UpdateErrorLatch(writer.latch, ok);
}

bool AddMemoryEntry(ArchiveWriter& writer, const void* buffer, uint32_t length, const char* name, uint32_t flags,
                    const TransferHooks& hooks) {
  bool ok = false;
  if (!writer.latch.set && OutputIsOpen(writer) && NextFreeSlot(writer) != nullptr) {
    uint32_t unpacked = length;
    if (flags & MarkCompressed) {
      unpacked = StreamUnpackedLength(static_cast<const uint8_t*>(buffer), length, length);
      flags &= ~static_cast<uint32_t>(MaskByte);
    }
    ResetRecordScanCount(writer.engine);
    uint32_t offset = writer.writePosition;
    TransferOutcome added = Transfer(writer.engine, TransferSource::Memory(buffer, length),
                                     TransferDestination::File(writer.file), length, flags, hooks);
    uint32_t written = added.written;
    ok = added.status == TransferStatus::Done;
    writer.writePosition += written;
    if (ok) {
      if (flags & Decompress) unpacked = written;
      AppendEntry(writer, name, flags, written, unpacked, offset,
                  static_cast<int32_t>(RecordScanPosition(writer.engine)));
    }
  }
  DropPendingRecord(writer.engine);
  return UpdateErrorLatch(writer.latch, ok);
}

bool AddInlineEntry(ArchiveWriter& writer, const char* name, const uint8_t* bytes, int32_t length) {
  // Entry 0's first byte is the entry count, so it cannot hold inline data.
  if (NextFreeSlot(writer) == nullptr || writer.directory.count == 0) return false;
  ArchiveEntry* e = NextFreeSlot(writer);
  AppendEntry(writer, name, 0, 0, 0, 0, 0);
  if (length < 0 || bytes == nullptr) length = 0;
  if (length > static_cast<int32_t>(InlineDataMax)) length = static_cast<int32_t>(InlineDataMax);
  SetEntryCountOrLength(*e, static_cast<uint8_t>(length));
  if (length > 0) std::memcpy(e->bytes + InlineDataOffset, bytes, static_cast<size_t>(length));
  SetEntryKind(*e, Inline);
  return true;
}

bool CopyInlineEntry(ArchiveWriter& writer, const ArchiveReader& reader, const char* name) {
  if (writer.latch.set || reader.latch.set) return false;
  uint8_t bytes[InlineDataMax];
  int32_t length = 0;
  bool ok = ReadInlineEntry(reader, name, bytes, &length) && AddInlineEntry(writer, name, bytes, length);
  return UpdateErrorLatch(writer.latch, ok);
}

bool AddAliasEntry(ArchiveWriter& writer, const char* newName, const char* existingName) {
  if (writer.latch.set) return false;
  const ArchiveEntry* existing = FindOutputEntry(writer, existingName);
  ArchiveEntry* slot = NextFreeSlot(writer);
  if (existing == nullptr || slot == nullptr) return false;
  *slot = *existing;
  // A copy of entry 0 must not carry the count into a data entry.
  if (EntryKindOf(*slot) != Inline) SetEntryCountOrLength(*slot, 0);
  SetEntryName(*slot, newName);
  ++writer.directory.count;
  RewriteCount(writer);
  return true;
}

bool RenameOutputEntry(ArchiveWriter& writer, const char* oldName, const char* newName) {
  if (writer.latch.set) return false;
  ArchiveEntry* e = FindOutputEntry(writer, oldName);
  if (e == nullptr) return false;
  SetEntryName(*e, newName);
  return true;
}

bool EntriesShareData(const ArchiveReader& reader, const char* first, const char* second) {
  const ArchiveEntry* a = FindEntry(reader, first, FindData);
  const ArchiveEntry* b = FindEntry(reader, second, FindData);
  return a != nullptr && b != nullptr && EntryDataOffset(*a) == EntryDataOffset(*b);
}

int32_t OutputEntryCount(const ArchiveWriter& writer) { return writer.directory.count; }

uint32_t OutputWritePosition(const ArchiveWriter& writer) { return writer.writePosition; }
