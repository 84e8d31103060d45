// The transfer engine: every movement of entry data, in 16 KB chunks or through
// the block-stream decoder, the extraction operations on top of it, destination
// files and the hooks. Every chunk passes the record scan (record_scan.cpp).
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/record_scan.h"
#include "archive/setup_format.h"
#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"

namespace {

constexpr uint32_t TransferBufferSize = 0x4000;

// Every chunk of every transfer passes through this one buffer.
uint8_t TransferBuffer[TransferBufferSize];

// Every decode of the layer runs on this one stream.
BlockStream Decoding;

TransferHooks Hooks;

void ClearOneShotHooks() {
  Hooks.overwrite = nullptr;
  Hooks.before = nullptr;
  Hooks.after = nullptr;
}

bool IsMemory(const StreamEndpoint& endpoint) { return endpoint.kind == StreamEndpoint::Kind::Memory; }

// Reads count bytes and moves the source past them; false unless all of them came.
bool ReadSource(StreamEndpoint& source, uint8_t* into, uint32_t count) {
  if (IsMemory(source)) {
    if (count > source.size) return false;
    std::memcpy(into, source.memory, count);
    source.memory += count;
    source.size -= count;
    return true;
  }
  DWORD read = 0;
  if (!ReadFile(source.file, into, count, &read, nullptr)) return false;
  return read == count;
}

// Writes count bytes and moves the destination past them; returns the bytes
// that reached it (memory: no more than its room).
uint32_t WriteDestination(StreamEndpoint& destination, const uint8_t* from, uint32_t count) {
  if (IsMemory(destination)) {
    uint32_t n = count < destination.size ? count : destination.size;
    std::memcpy(destination.memory, from, n);
    destination.memory += n;
    destination.size -= n;
    return n;
  }
  DWORD written = 0;
  if (!WriteFile(destination.file, from, count, &written, nullptr)) return 0;
  return written;
}

// The chunk loop of a transfer that decodes nothing. scanning: the record scan
// sees every chunk.
TransferOutcome CopyChunks(StreamEndpoint source, StreamEndpoint destination, uint32_t length, uint32_t flags,
                           bool scanning) {
  TransferOutcome outcome;
  outcome.status = TransferStatus::Done;
  uint32_t remaining = length;
  const uint32_t mask = flags & MaskByte;
  const bool maskBefore = mask != 0 && (flags & (MaskFirst | MaskAround)) != 0;
  const bool maskAfter = mask != 0 && (flags & MaskFirst) == 0;
  const TransferStatus refused = IsMemory(destination) ? TransferStatus::DestinationFull : TransferStatus::WriteFailed;
  // Bytes at the front of the buffer, seen by the observer but not yet written.
  uint32_t held = 0;

  // The tail of the pipeline: the chunk hook, the mask after the observer, the write.
  auto emit = [&](uint32_t count) -> bool {
    if ((flags & CallChunkHook) && Hooks.chunk != nullptr) Hooks.chunk(TransferBuffer, count);
    if (maskAfter) ApplyByteMask(TransferBuffer, count, mask);
    uint32_t written = WriteDestination(destination, TransferBuffer, count);
    outcome.written += written;
    return written == count;
  };

  while (remaining > 0) {
    uint32_t room = TransferBufferSize - held;
    uint32_t chunk = remaining > room ? room : remaining;
    remaining -= chunk;
    uint8_t* fresh = TransferBuffer + held;
    if (!ReadSource(source, fresh, chunk)) {
      // The whole chunks read before the short one are all written.
      if (held > 0 && !emit(held)) {
        outcome.status = refused;
      } else {
        outcome.status = TransferStatus::DamagedData;
      }
      break;
    }
    if (maskBefore) ApplyByteMask(fresh, chunk, mask);
    uint32_t size = held + chunk;
    if (scanning) ScanCopiedChunk(TransferBuffer, size, held);
    // A marker that starts in the last bytes of this chunk ends in the next one:
    // keep those bytes, unwritten, at the front of the next chunk.
    uint32_t keep = remaining > 0 && scanning && ScanWantsLookahead() && size > RecordMarkerSize
                        ? static_cast<uint32_t>(RecordMarkerSize)
                        : 0;
    if (!emit(size - keep)) {
      outcome.status = refused;
      break;
    }
    std::memmove(TransferBuffer, TransferBuffer + size - keep, keep);
    held = keep;
  }
  DropPendingRecord();
  return outcome;
}

TransferStatus StatusOfDecode(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::Done:
      return TransferStatus::Done;
    case DecodeStatus::DamagedBlock:
    case DecodeStatus::InputEnded:
      return TransferStatus::DamagedData;
    case DecodeStatus::WriteFailed:
      return TransferStatus::WriteFailed;
    case DecodeStatus::DestinationFull:
      return TransferStatus::DestinationFull;
    case DecodeStatus::Cancelled:
      return TransferStatus::Cancelled;
  }
  return TransferStatus::DamagedData;
}

}  // namespace

void SetTransferHooks(const TransferHooks& hooks) { Hooks = hooks; }

const TransferHooks& CurrentTransferHooks() { return Hooks; }

TransferOutcome Transfer(const TransferSource& source, const TransferDestination& destination, uint32_t length,
                         uint32_t flags) {
  const bool scanOn = (flags & RecordScanFlag) != 0;
  BeginRecordScan(scanOn);
  TransferOutcome outcome;
  if (flags & Decompress) {
    Decoding.hooks = Hooks.decode;
    Decoding.hooks.observe = scanOn ? ObserveDecodedBuffer : nullptr;
    outcome.status = StatusOfDecode(DecodeStream(Decoding, source.endpoint, destination.endpoint, &outcome.written));
  } else {
    outcome = CopyChunks(source.endpoint, destination.endpoint, length, flags, scanOn);
  }
  if (!EndRecordScan() && outcome.status == TransferStatus::Done) outcome.status = TransferStatus::RecordNotWritten;
  return outcome;
}

HANDLE CreateDestinationFile(const char* path) {
  if (Hooks.overwrite == nullptr) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
  if (!Hooks.overwrite(path)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SetSharedDestination(const char* path) {
  int ok = 1;
  // Closing the shared file is always done, even with the latch set: it must not stay locked.
  if (path == nullptr || !ArchiveState().latchSet) {
    if (ArchiveState().sharedDestination != INVALID_HANDLE_VALUE) CloseHandle(ArchiveState().sharedDestination);
    ArchiveState().sharedDestination = INVALID_HANDLE_VALUE;
  }
  if (path != nullptr && !ArchiveState().latchSet) {
    ArchiveState().sharedDestination = CreateDestinationFile(path);
    ok = UpdateErrorLatch(ArchiveState().sharedDestination != INVALID_HANDLE_VALUE);
  }
  Hooks.overwrite = nullptr;
  return ok;
}

namespace {

// The inline data length of an entry, or -1 when it is outside 0..16.
int32_t InlineLength(const ArchiveEntry& e) {
  int32_t n = static_cast<int8_t>(EntryCountOrLength(e));
  return n >= 0 && n <= static_cast<int32_t>(InlineDataMax) ? n : -1;
}

}  // namespace

bool ReadInlineEntry(const char* name, uint8_t* buffer, int32_t* length) {
  if (length != nullptr) *length = 0;
  if (ArchiveState().inputFile == INVALID_HANDLE_VALUE) return false;
  const ArchiveEntry* e = FindEntry(name, FindInline);
  if (e == nullptr) return false;
  int32_t n = InlineLength(*e);
  if (n < 0) return false;
  if (n > 0) std::memcpy(buffer, EntryInlineData(*e), static_cast<size_t>(n));
  if (length != nullptr) *length = n;
  return true;
}

TransferOutcome ExtractEntry(const char* name, const char* path) {
  TransferOutcome result;
  if (ArchiveState().latchSet) {
    ClearOneShotHooks();
    return result;
  }
  const ArchiveEntry* e =
      ArchiveState().inputFile != INVALID_HANDLE_VALUE ? FindEntry(name, FindData | FindInline) : nullptr;
  const bool isInline = e != nullptr && EntryKindOf(*e) == Inline;
  // Damaged entries fail before a destination is created.
  bool sound = e != nullptr && (isInline ? InlineLength(*e) >= 0 : EntryDataInsideInput(*e));
  if (e != nullptr && !sound) result.status = TransferStatus::DamagedData;
  if (sound) {
    const bool shared = ArchiveState().sharedDestination != INVALID_HANDLE_VALUE;
    HANDLE destination = shared ? ArchiveState().sharedDestination
                         : path != nullptr ? CreateDestinationFile(path)
                                           : INVALID_HANDLE_VALUE;
    result.status = TransferStatus::WriteFailed;
    if (destination != INVALID_HANDLE_VALUE) {
      if (isInline) {
        uint32_t n = static_cast<uint32_t>(InlineLength(*e));
        DWORD written = 0;
        if (n == 0 || (WriteFile(destination, EntryInlineData(*e), n, &written, nullptr) && written == n)) {
          result.status = TransferStatus::Done;
          result.written = n;
        } else {
          result.written = written <= n ? written : 0;
        }
      } else if (SeekTo(ArchiveState().inputFile, EntryDataOffset(*e))) {
        uint32_t length = EntryStoredSize(*e);
        if (Hooks.before != nullptr) Hooks.before(destination, length);
        uint32_t flags = EntryKindOf(*e) != Stored ? static_cast<uint32_t>(Decompress) : EntryMask(*e);
        if (RecordIsPending()) flags |= RecordScanFlag;
        result = Transfer(TransferSource::File(ArchiveState().inputFile), TransferDestination::File(destination),
                          length, flags);
      } else {
        result.status = TransferStatus::DamagedData;
      }
      if (!shared) {
        if (result.status == TransferStatus::Done && Hooks.after != nullptr) Hooks.after(destination);
        CloseHandle(destination);
      }
    }
  }
  DropPendingRecord();
  UpdateErrorLatch(result.status == TransferStatus::Done);
  ClearOneShotHooks();
  return result;
}

TransferOutcome ReadEntryToMemory(const char* name, void* buffer, uint32_t capacity) {
  TransferOutcome result;
  if (ArchiveState().latchSet) return result;
  const ArchiveEntry* e =
      ArchiveState().inputFile != INVALID_HANDLE_VALUE ? FindEntry(name, FindData) : nullptr;
  if (e != nullptr) result.status = TransferStatus::DamagedData;
  if (e != nullptr && EntryDataInsideInput(*e) && SeekTo(ArchiveState().inputFile, EntryDataOffset(*e))) {
    uint32_t flags = EntryKindOf(*e) != Stored ? static_cast<uint32_t>(Decompress) : EntryMask(*e);
    uint32_t stored = EntryStoredSize(*e);
    uint32_t length = stored <= capacity ? stored : capacity;
    // A Compressed entry is bounded by the capacity as well: the decode stops
    // there and fails instead of writing past the caller's buffer.
    result = Transfer(TransferSource::File(ArchiveState().inputFile), TransferDestination::Memory(buffer, capacity),
                      length, flags);
  }
  DropPendingRecord();
  UpdateErrorLatch(result.status == TransferStatus::Done);
  return result;
}
