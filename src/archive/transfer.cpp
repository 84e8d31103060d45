// The transfer engine: every movement of entry data, in 16 KB chunks or through
// the block-stream decoder, on the caller's TransferEngine, the extraction
// operations on top of it and destination files. Every chunk passes the record
// scan (record_scan.cpp).
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/record_scan.h"
#include "archive/setup_format.h"
#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"

namespace {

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

// The chunk loop of a transfer that decodes nothing. scanning: the record scan
// sees every chunk.
TransferOutcome CopyChunks(TransferEngine& engine, StreamEndpoint source, StreamEndpoint destination,
                           uint32_t length, uint32_t flags, ChunkHookFn chunkHook, bool scanning) {
  uint8_t* const buffer = engine.buffer;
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
    if ((flags & CallChunkHook) && chunkHook != nullptr) chunkHook(buffer, count);
    if (maskAfter) ApplyByteMask(buffer, count, mask);
    uint32_t written = WriteToEndpoint(destination, buffer, count);
    outcome.written += written;
    return written == count;
  };

  while (remaining > 0) {
    uint32_t room = TransferBufferSize - held;
    uint32_t chunk = remaining > room ? room : remaining;
    remaining -= chunk;
    uint8_t* fresh = buffer + held;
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
    if (scanning) ScanCopiedChunk(engine.scan, buffer, size, held);
    // A marker that starts in the last bytes of this chunk ends in the next one:
    // keep those bytes, unwritten, at the front of the next chunk.
    uint32_t keep = remaining > 0 && scanning && ScanWantsLookahead(engine.scan) && size > RecordMarkerSize
                        ? static_cast<uint32_t>(RecordMarkerSize)
                        : 0;
    if (!emit(size - keep)) {
      outcome.status = refused;
      break;
    }
    std::memmove(buffer, buffer + size - keep, keep);
    held = keep;
  }
  DropPendingRecord(engine);
  return outcome;
}

// The decode hooks of a transfer with the scan on: user is the engine.
bool TickThroughEngine(void* user) {
  const StreamHooks& caller = static_cast<TransferEngine*>(user)->callerDecode;
  return caller.tick(caller.user);
}

bool WroteThroughEngine(void* user, uint32_t count) {
  const StreamHooks& caller = static_cast<TransferEngine*>(user)->callerDecode;
  return caller.wrote(caller.user, count);
}

bool ObserveThroughEngine(void* user, uint8_t* buffer, uint32_t length) {
  return ScanDecodedBuffer(static_cast<TransferEngine*>(user)->scan, buffer, length);
}

}  // namespace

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

TransferStatus StatusOfInflate(InflateStatus status) {
  switch (status) {
    case InflateStatus::Done:
      return TransferStatus::Done;
    case InflateStatus::DamagedStream:
    case InflateStatus::StreamCut:
    case InflateStatus::TrailingData:
    case InflateStatus::SizeMismatch:
    case InflateStatus::CrcMismatch:
      return TransferStatus::DamagedData;
    // No memory for the decoder is not the setup's fault: the file could not
    // be written.
    case InflateStatus::NoMemory:
    case InflateStatus::WriteFailed:
      return TransferStatus::WriteFailed;
    case InflateStatus::DestinationFull:
      return TransferStatus::DestinationFull;
    case InflateStatus::Cancelled:
      return TransferStatus::Cancelled;
  }
  return TransferStatus::DamagedData;
}

TransferOutcome Transfer(TransferEngine& engine, const TransferSource& source, const TransferDestination& destination,
                         uint32_t length, uint32_t flags, const TransferHooks& hooks) {
  const bool scanOn = (flags & RecordScanFlag) != 0;
  BeginRecordScan(engine.scan, scanOn);
  TransferOutcome outcome;
  if (flags & Decompress) {
    BlockStream& stream = engine.decoding;
    stream.hooks = hooks.decode;
    stream.hooks.observe = nullptr;
    if (scanOn) {
      // The scan's observe needs the hooks' user: the caller's two run through it.
      engine.callerDecode = hooks.decode;
      stream.hooks.tick = hooks.decode.tick != nullptr ? TickThroughEngine : nullptr;
      stream.hooks.wrote = hooks.decode.wrote != nullptr ? WroteThroughEngine : nullptr;
      stream.hooks.observe = ObserveThroughEngine;
      stream.hooks.user = &engine;
    }
    outcome.status = StatusOfDecode(DecodeStream(stream, source.endpoint, destination.endpoint, &outcome.written));
  } else {
    outcome = CopyChunks(engine, source.endpoint, destination.endpoint, length, flags, hooks.chunk, scanOn);
  }
  if (!EndRecordScan(engine.scan) && outcome.status == TransferStatus::Done)
    outcome.status = TransferStatus::RecordNotWritten;
  return outcome;
}

namespace {

HANDLE OpenAnsiDestination(const char* path, DWORD disposition) {
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One per process: how destination files are opened.
struct DestinationState {
  OpenDestinationFn open = OpenAnsiDestination;
} Destination;

}  // namespace

void SetDestinationOpener(OpenDestinationFn open) {
  Destination.open = open != nullptr ? open : OpenAnsiDestination;
}

HANDLE CreateDestinationFile(const char* path, OverwriteHookFn overwrite) {
  if (overwrite == nullptr) return Destination.open(path, CREATE_ALWAYS);
  HANDLE file = Destination.open(path, CREATE_NEW);
  if (file != INVALID_HANDLE_VALUE) return file;
  if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
  if (!overwrite(path)) return INVALID_HANDLE_VALUE;
  return Destination.open(path, CREATE_ALWAYS);
}

bool SetSharedDestination(ArchiveReader& reader, const char* path, OverwriteHookFn overwrite) {
  bool ok = true;
  // Closing the shared file is always done, even with the latch set: it must not stay locked.
  if (path == nullptr || !reader.latch.set) {
    if (reader.sharedDestination != INVALID_HANDLE_VALUE) CloseHandle(reader.sharedDestination);
    reader.sharedDestination = INVALID_HANDLE_VALUE;
  }
  if (path != nullptr && !reader.latch.set) {
    reader.sharedDestination = CreateDestinationFile(path, overwrite);
    ok = UpdateErrorLatch(reader.latch, reader.sharedDestination != INVALID_HANDLE_VALUE);
  }
  return ok;
}

namespace {

// The inline data length of an entry, or -1 when it is outside 0..16.
int32_t InlineLength(const ArchiveEntry& e) {
  int32_t n = static_cast<int8_t>(EntryCountOrLength(e));
  return n >= 0 && n <= static_cast<int32_t>(InlineDataMax) ? n : -1;
}

}  // namespace

bool ReadInlineEntry(const ArchiveReader& reader, const char* name, uint8_t* buffer, int32_t* length) {
  if (length != nullptr) *length = 0;
  if (reader.file == INVALID_HANDLE_VALUE) return false;
  const ArchiveEntry* e = FindEntry(reader, name, FindInline);
  if (e == nullptr) return false;
  int32_t n = InlineLength(*e);
  if (n < 0) return false;
  if (n > 0) std::memcpy(buffer, EntryInlineData(*e), static_cast<size_t>(n));
  if (length != nullptr) *length = n;
  return true;
}

namespace {

// The entry named, when it is sound enough to be written: inside the archive,
// or inline with a length of 0..16. Else null, with status saying why.
const ArchiveEntry* SoundEntry(const ArchiveReader& reader, const char* name, TransferStatus* status) {
  const ArchiveEntry* e = reader.file != INVALID_HANDLE_VALUE ? FindEntry(reader, name, FindData | FindInline) : nullptr;
  *status = TransferStatus::Refused;
  if (e == nullptr) return nullptr;
  const bool isInline = EntryKindOf(*e) == Inline;
  if (isInline ? InlineLength(*e) >= 0 : EntryDataInsideInput(reader, *e)) return e;
  *status = TransferStatus::DamagedData;
  return nullptr;
}

// Moves a sound entry's data to destination. file: the destination's handle
// for the before hook, when it is a file.
TransferOutcome TransferEntryData(ArchiveReader& reader, const ArchiveEntry& e, StreamEndpoint destination,
                                  HANDLE file, const TransferHooks& hooks) {
  TransferOutcome result;
  result.status = TransferStatus::WriteFailed;
  if (EntryKindOf(e) == Inline) {
    uint32_t n = static_cast<uint32_t>(InlineLength(e));
    uint32_t written = n == 0 ? 0 : WriteToEndpoint(destination, EntryInlineData(e), n);
    result.written = written;
    if (written == n) result.status = TransferStatus::Done;
  } else if (SeekTo(reader.file, EntryDataOffset(e))) {
    uint32_t length = EntryStoredSize(e);
    if (hooks.before != nullptr) hooks.before(file, length);
    const bool decoded = EntryKindOf(e) != Stored;
    uint32_t flags = decoded ? static_cast<uint32_t>(Decompress) : EntryMask(e);
    if (RecordIsPending(reader.engine)) flags |= RecordScanFlag;
    result = Transfer(reader.engine, TransferSource::File(reader.file), TransferDestination{destination}, length,
                      flags, hooks);
    // A stream that decodes to another size than the directory says is damaged too.
    if (decoded && result.status == TransferStatus::Done && result.written != EntryUnpackedSize(e))
      result.status = TransferStatus::DamagedData;
  } else {
    result.status = TransferStatus::DamagedData;
  }
  return result;
}

}  // namespace

TransferOutcome ExtractEntry(ArchiveReader& reader, const char* name, const char* path, const TransferHooks& hooks) {
  TransferOutcome result;
  if (reader.latch.set) return result;
  // Damaged entries fail before a destination is created.
  const ArchiveEntry* e = SoundEntry(reader, name, &result.status);
  if (e != nullptr) {
    const bool shared = reader.sharedDestination != INVALID_HANDLE_VALUE;
    HANDLE destination = shared ? reader.sharedDestination
                         : path != nullptr ? CreateDestinationFile(path, hooks.overwrite)
                                           : INVALID_HANDLE_VALUE;
    result.status = TransferStatus::WriteFailed;
    if (destination != INVALID_HANDLE_VALUE) {
      result = TransferEntryData(reader, *e, FileEndpoint(destination), destination, hooks);
      if (!shared) {
        if (result.status == TransferStatus::Done && hooks.after != nullptr) hooks.after(destination);
        CloseHandle(destination);
      }
    }
  }
  DropPendingRecord(reader.engine);
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}

TransferOutcome ExtractEntryTo(ArchiveReader& reader, const char* name, const StreamEndpoint& destination,
                               const TransferHooks& hooks, bool* reached) {
  TransferOutcome result;
  *reached = false;
  if (reader.latch.set) return result;
  const ArchiveEntry* e = SoundEntry(reader, name, &result.status);
  if (e != nullptr) {
    *reached = true;
    result = TransferEntryData(reader, *e, destination, nullptr, hooks);
  }
  DropPendingRecord(reader.engine);
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}

TransferOutcome ReadEntryToMemory(ArchiveReader& reader, const char* name, void* buffer, uint32_t capacity) {
  TransferOutcome result;
  if (reader.latch.set) return result;
  const ArchiveEntry* e = reader.file != INVALID_HANDLE_VALUE ? FindEntry(reader, name, FindData) : nullptr;
  if (e != nullptr) result.status = TransferStatus::DamagedData;
  if (e != nullptr && EntryDataInsideInput(reader, *e) && SeekTo(reader.file, EntryDataOffset(*e))) {
    uint32_t flags = EntryKindOf(*e) != Stored ? static_cast<uint32_t>(Decompress) : EntryMask(*e);
    uint32_t stored = EntryStoredSize(*e);
    uint32_t length = stored <= capacity ? stored : capacity;
    // A Compressed entry is bounded by the capacity as well: the decode stops
    // there and fails instead of writing past the caller's buffer.
    result = Transfer(reader.engine, TransferSource::File(reader.file), TransferDestination::Memory(buffer, capacity),
                      length, flags);
  }
  DropPendingRecord(reader.engine);
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}
