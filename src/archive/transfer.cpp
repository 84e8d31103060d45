// The transfer engine: every movement of entry data, in 16 KB chunks or through
// the block-stream decoder, the extraction operations on top of it, destination
// files, the hooks and the record scan.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/setup_format.h"
#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t TransferBufferSize = 0x4000;
constexpr uint32_t Unbounded = 0xFFFFFFFFu;

// Every chunk of every transfer passes through this one buffer.
uint8_t TransferBuffer[TransferBufferSize];

// Every decode of the layer runs on this one stream.
BlockStream Decoding;

TransferHooks Hooks;

struct RecordScanState {
  // The pending record: the bytes still to write, and the length the container announces.
  uint8_t* record = nullptr;
  uint32_t remaining = 0;
  int32_t length = 0;
  uint32_t mode = 0;
  // Bytes of the stream seen so far; set back to the marker's position on a match.
  uint32_t count = 0;
  bool on = false;
  bool inProgress = false;
  bool done = true;
  // Bytes at the front of the next chunk that the scan has already counted:
  // CopyChunks holds back a chunk's last bytes while a marker may start there.
  uint32_t heldBack = 0;
  // Enciphers the record, from the match on across the chunks it spans.
  Pc1Stream cipher;
} scan;

void ClearOneShotHooks() {
  Hooks.overwrite = nullptr;
  Hooks.before = nullptr;
  Hooks.after = nullptr;
}

// Copies the next n record bytes to dest, enciphered when the mode asks, and
// continues the cipher stream that the match started.
void WriteRecordBytes(uint8_t* dest, uint32_t n) {
  if (n == 0) return;
  std::memcpy(dest, scan.record, n);
  if (scan.mode & RecordEncipher) Pc1Crypt(scan.cipher, dest, static_cast<int32_t>(n), Pc1Direction::Encipher);
  scan.record += n;
  scan.remaining -= n;
}

// False once the whole record is written (the scan is then off); true while
// it wants further chunks.
bool FinishOrContinue() {
  if (scan.remaining > 0) {
    scan.inProgress = true;
    return true;
  }
  scan.record = nullptr;
  scan.inProgress = false;
  scan.done = true;
  scan.on = false;
  return false;
}

// The record scan, which sees every chunk before it is written; false once it
// is done. A record never runs past the chunk it is given: what does not fit
// goes to the start of the following chunks.
bool RecordScanObserver(uint8_t* buffer, uint32_t length) {
  uint32_t held = scan.heldBack < length ? scan.heldBack : length;
  scan.heldBack = 0;
  scan.count += length - held;
  if (!scan.on) return true;
  if (scan.inProgress) {
    WriteRecordBytes(buffer, scan.remaining < length ? scan.remaining : length);
    return FinishOrContinue();
  }
  uint32_t chunkStart = scan.count - length;
  // A match needs at least one byte of this chunk after the marker.
  for (uint32_t p = 0; p + RecordMarkerSize < length; ++p) {
    if (!IsRecordMarker(buffer + p)) continue;
    scan.count = chunkStart + p;
    if (scan.remaining == 0) return true;
    uint32_t recordAt = scan.count + static_cast<uint32_t>(RecordMarkerSize);
    if ((scan.mode & RecordStorePosition) && scan.remaining >= 4) {
      StoreLe32(scan.record, recordAt);
    }
    bool encipher = (scan.mode & RecordEncipher) != 0;
    if (encipher || !(scan.mode & RecordKeepMarker)) {
      StoreLe32(buffer + p, SetupRecordTag);
      StoreLe32(buffer + p + 4, static_cast<uint32_t>(scan.length));
    }
    if (encipher) Pc1SetKey(scan.cipher, nullptr);
    uint32_t room = length - p - static_cast<uint32_t>(RecordMarkerSize);
    WriteRecordBytes(buffer + p + RecordMarkerSize, scan.remaining < room ? scan.remaining : room);
    return FinishOrContinue();
  }
  return true;
}

bool ObserveDecodedBuffer(void*, uint8_t* buffer, uint32_t length) {
  return RecordScanObserver(buffer, length);
}

// True while the scan looks for a marker that may start in a chunk's last bytes.
bool ScanWantsLookahead() { return scan.on && !scan.inProgress; }

bool ReadSource(void*& source, bool fromMemory, uint8_t* into, uint32_t count) {
  if (fromMemory) {
    std::memcpy(into, source, count);
    source = static_cast<uint8_t*>(source) + count;
    return true;
  }
  DWORD read = 0;
  if (!ReadFile(static_cast<HANDLE>(source), into, count, &read, nullptr)) return false;
  return read == count;
}

// Writes count bytes; returns the bytes that reached the destination.
uint32_t WriteDestination(void*& destination, bool toMemory, const uint8_t* from, uint32_t count) {
  if (toMemory) {
    std::memcpy(destination, from, count);
    destination = static_cast<uint8_t*>(destination) + count;
    return count;
  }
  DWORD written = 0;
  if (!WriteFile(static_cast<HANDLE>(destination), from, count, &written, nullptr)) return 0;
  return written;
}

// The chunk loop of a transfer that decodes nothing. scanning: the record scan
// sees every chunk.
TransferStatus CopyChunks(void* source, void* destination, uint32_t* length, uint32_t flags,
                          bool scanning) {
  uint32_t remaining = *length;
  *length = 0;
  const bool fromMemory = (flags & SourceInMemory) != 0;
  const bool toMemory = (flags & DestinationInMemory) != 0;
  const uint32_t mask = flags & MaskByte;
  const bool maskBefore = mask != 0 && (flags & (MaskFirst | MaskAround)) != 0;
  const bool maskAfter = mask != 0 && (flags & MaskFirst) == 0;
  TransferStatus status = TransferStatus::Done;
  // Bytes at the front of the buffer, seen by the observer but not yet written.
  uint32_t held = 0;

  // The tail of the pipeline: the chunk hook, the mask after the observer, the write.
  auto emit = [&](uint32_t count) -> bool {
    if ((flags & CallChunkHook) && Hooks.chunk != nullptr) Hooks.chunk(TransferBuffer, count);
    if (maskAfter) ApplyByteMask(TransferBuffer, count, mask);
    uint32_t written = WriteDestination(destination, toMemory, TransferBuffer, count);
    *length += written;
    return written == count;
  };

  while (remaining > 0) {
    uint32_t room = TransferBufferSize - held;
    uint32_t chunk = remaining > room ? room : remaining;
    remaining -= chunk;
    uint8_t* fresh = TransferBuffer + held;
    if (!ReadSource(source, fromMemory, fresh, chunk)) {
      // The whole chunks read before the short one are all written.
      if (held > 0 && !emit(held)) {
        status = TransferStatus::WriteFailed;
      } else {
        status = TransferStatus::DamagedData;
      }
      break;
    }
    if (maskBefore) ApplyByteMask(fresh, chunk, mask);
    uint32_t size = held + chunk;
    if (scanning) {
      scan.heldBack = held;
      if (!RecordScanObserver(TransferBuffer, size)) scan.on = false;
    }
    // A marker that starts in the last bytes of this chunk ends in the next one:
    // keep those bytes, unwritten, at the front of the next chunk.
    uint32_t keep = remaining > 0 && scanning && ScanWantsLookahead() && size > RecordMarkerSize
                        ? static_cast<uint32_t>(RecordMarkerSize)
                        : 0;
    if (!emit(size - keep)) {
      status = TransferStatus::WriteFailed;
      break;
    }
    std::memmove(TransferBuffer, TransferBuffer + size - keep, keep);
    held = keep;
  }
  DropPendingRecord();
  return status;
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

TransferStatus TransferWithin(void* source, void* destination, uint32_t* length, uint32_t flags,
                              uint32_t sourceLimit, uint32_t destinationLimit) {
  const bool scanOn = (flags & RecordScanFlag) != 0;
  scan.on = scanOn;
  scan.inProgress = false;
  scan.done = !scanOn;
  scan.heldBack = 0;
  TransferStatus status;
  if (flags & Decompress) {
    Decoding.hooks = Hooks.decode;
    Decoding.hooks.observe = scanOn ? ObserveDecodedBuffer : nullptr;
    StreamEndpoint from = (flags & SourceInMemory) ? MemoryEndpoint(source, sourceLimit)
                                                   : FileEndpoint(static_cast<HANDLE>(source));
    StreamEndpoint to = (flags & DestinationInMemory) ? MemoryEndpoint(destination, destinationLimit)
                                                      : FileEndpoint(static_cast<HANDLE>(destination));
    status = StatusOfDecode(DecodeStream(Decoding, from, to, length));
  } else {
    status = CopyChunks(source, destination, length, flags, scanOn);
  }
  if (!scan.done && status == TransferStatus::Done) status = TransferStatus::RecordNotWritten;
  scan.on = false;
  scan.done = true;
  return status;
}

bool Transfer(void* source, void* destination, uint32_t* length, uint32_t flags, TransferStatus* status) {
  // When decoding, the length still bounds a memory source.
  uint32_t sourceLimit = (flags & SourceInMemory) ? *length : Unbounded;
  TransferStatus result = TransferWithin(source, destination, length, flags, sourceLimit, Unbounded);
  if (status != nullptr) *status = result;
  return result == TransferStatus::Done;
}

void DropPendingRecord() {
  scan.record = nullptr;
  scan.remaining = 0;
}

void ResetRecordScanCount() { scan.count = 0; }

uint32_t RecordScanPosition() { return scan.count; }

bool RecordIsPending() { return scan.remaining > 0; }

void SetRecordToEmbed(uint8_t* record, int32_t length, bool encipher, uint32_t mode) {
  scan.record = record;
  scan.length = length;
  scan.remaining = record != nullptr && length > 0 ? static_cast<uint32_t>(length) : 0;
  scan.mode = mode | (encipher ? RecordEncipher : 0);
}

void FindRecordToEmbed(uint8_t* end, uint32_t mode, const uint8_t* begin) {
  DropPendingRecord();
  if (end == nullptr) return;
  // Without a start, no further back than the longest record and its marker.
  uintptr_t endAt = reinterpret_cast<uintptr_t>(end);
  uintptr_t limit = static_cast<uintptr_t>(SetupRecordLengthLimit) + RecordMarkerSize;
  uintptr_t available = begin != nullptr ? endAt - reinterpret_cast<uintptr_t>(begin)
                                         : (endAt > limit ? limit : endAt);
  if (begin != nullptr && reinterpret_cast<uintptr_t>(begin) > endAt) return;
  for (uintptr_t back = 0; back + RecordMarkerSize <= available; ++back) {
    uint8_t* at = end - back;
    if (!IsRecordMarker(at - RecordMarkerSize)) continue;
    SetRecordToEmbed(at, static_cast<int32_t>(back), false, mode & ~RecordEncipher);
    return;
  }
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

bool ExtractEntry(const char* name, const char* path, TransferOutcome* outcome) {
  TransferOutcome result;
  if (ArchiveState().latchSet) {
    ClearOneShotHooks();
    if (outcome != nullptr) *outcome = result;
    return false;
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
        Transfer(ArchiveState().inputFile, destination, &length, flags, &result.status);
        result.written = length;
      } else {
        result.status = TransferStatus::DamagedData;
      }
      if (!shared) {
        if (result.status == TransferStatus::Done && Hooks.after != nullptr) Hooks.after(destination);
        CloseHandle(destination);
      }
    }
  }
  bool ok = result.status == TransferStatus::Done;
  DropPendingRecord();
  UpdateErrorLatch(ok);
  ClearOneShotHooks();
  if (outcome != nullptr) *outcome = result;
  return ok;
}

bool ReadEntryToMemory(const char* name, void* buffer, uint32_t capacity, TransferOutcome* outcome) {
  TransferOutcome result;
  if (ArchiveState().latchSet) {
    if (outcome != nullptr) *outcome = result;
    return false;
  }
  const ArchiveEntry* e =
      ArchiveState().inputFile != INVALID_HANDLE_VALUE ? FindEntry(name, FindData) : nullptr;
  if (e != nullptr) result.status = TransferStatus::DamagedData;
  if (e != nullptr && EntryDataInsideInput(*e) && SeekTo(ArchiveState().inputFile, EntryDataOffset(*e))) {
    uint32_t flags = EntryKindOf(*e) != Stored ? static_cast<uint32_t>(Decompress) : EntryMask(*e);
    flags |= DestinationInMemory;
    uint32_t stored = EntryStoredSize(*e);
    uint32_t length = stored <= capacity ? stored : capacity;
    // A Compressed entry is bounded by the capacity as well: the decode stops
    // there and fails instead of writing past the caller's buffer.
    result.status = TransferWithin(ArchiveState().inputFile, buffer, &length, flags, Unbounded, capacity);
    result.written = length;
  }
  DropPendingRecord();
  if (outcome != nullptr) *outcome = result;
  return UpdateErrorLatch(result.status == TransferStatus::Done);
}
