// Reading a format-2 setup's file table from its archive, and one row's data
// from PAYLOAD: copied or decoded, counted and CRC-32'd as they are written.
// Linked into the runtime: no STL; the table's bytes are malloc'd.
#include "archive/file_table_io.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_state.h"
#include "codec/block_stream.h"
#include "codec/crc32.h"
#include "codec/deflate_decoder.h"
#include "platform/byte_order.h"

namespace {

// PAYLOAD's entry when it is one the rows can point into: Stored, unmasked,
// inside the archive. Null, with *status set, when not.
const ArchiveEntry* FindPayload(const ArchiveReader& reader, TransferStatus* status) {
  const ArchiveEntry* e = FindEntry(reader, PayloadEntryName, FindData);
  if (e == nullptr) {
    *status = TransferStatus::Refused;
    return nullptr;
  }
  if (EntryKindOf(*e) != Stored || EntryMask(*e) != 0 || !EntryDataInsideInput(reader, *e)) {
    *status = TransferStatus::DamagedData;
    return nullptr;
  }
  *status = TransferStatus::Done;
  return e;
}

// Where a row's data begin in the archive file. A row whose sizes its kind
// does not allow, or whose range leaves PAYLOAD, is damaged; nothing is
// created for it.
TransferStatus LocateRow(const ArchiveReader& reader, const TableFile& row, uint32_t* start) {
  if (reader.file == INVALID_HANDLE_VALUE) return TransferStatus::Refused;
  TransferStatus status;
  const ArchiveEntry* payload = FindPayload(reader, &status);
  if (payload == nullptr) return status;
  if (!RowSizesFitKind(row.kind, row.packedSize, row.size) ||
      static_cast<uint64_t>(row.offset) + row.packedSize > EntryStoredSize(*payload))
    return TransferStatus::DamagedData;
  *start = EntryDataOffset(*payload) + row.offset;
  return TransferStatus::Done;
}

// A row's decode: the caller's hooks, run through the ones below, and the
// check of the bytes so far.
struct RowDecode {
  StreamHooks caller;
  uint32_t crc;
};

bool TickRow(void* user) {
  const StreamHooks& caller = static_cast<RowDecode*>(user)->caller;
  return caller.tick(caller.user);
}

bool WroteRow(void* user, uint32_t count) {
  const StreamHooks& caller = static_cast<RowDecode*>(user)->caller;
  return caller.wrote(caller.user, count);
}

// Sees each output buffer just before it is written.
bool ObserveRow(void* user, uint8_t* buffer, uint32_t length) {
  RowDecode* decode = static_cast<RowDecode*>(user);
  decode->crc = Crc32Update(decode->crc, buffer, length);
  return true;
}

// The decoder reads block 0 (RcLengthBlockSize bytes), then RcBlockSize bytes
// per block whatever the block's own length, and no block after the stream's
// last: the file position tells how many blocks it took. The stream must be
// exactly the row's range: as many blocks as packedSize holds, the last one
// ending at its end, so that no row decodes another row's bytes.
bool StreamFillsRange(HANDLE file, uint32_t start, uint32_t packedSize) {
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
  uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  if (position < static_cast<uint64_t>(start) + RcLengthBlockSize) return false;
  uint64_t read = position - start - RcLengthBlockSize;
  uint64_t blocks = (read + RcBlockSize - 1) / RcBlockSize;
  uint64_t code = packedSize - RcLengthBlockSize;
  if (blocks != (code + RcBlockSize - 1) / RcBlockSize) return false;
  if (blocks == 0) return true;
  uint32_t lastAt = static_cast<uint32_t>(RcLengthBlockSize + (blocks - 1) * RcBlockSize);
  uint8_t header[RcHeaderSize];
  if (!ReadAt(file, start + lastAt, header, RcHeaderSize)) return false;
  return lastAt + LoadLe16(header + 4) == packedSize;
}

// A Stored row: its bytes copied through the engine's buffer, each chunk
// checked as it is written. The decode hooks see it as they see a decode:
// a tick before each chunk, the bytes after each write.
TransferOutcome CopyStoredRow(ArchiveReader& reader, uint32_t start, uint32_t length, StreamEndpoint destination,
                              const StreamHooks& hooks, uint32_t* crc) {
  TransferOutcome outcome;
  outcome.status = TransferStatus::Done;
  if (!SeekTo(reader.file, start)) {
    outcome.status = TransferStatus::DamagedData;
    return outcome;
  }
  const TransferStatus refused = destination.kind == StreamEndpoint::Kind::Memory ? TransferStatus::DestinationFull
                                                                                   : TransferStatus::WriteFailed;
  uint8_t* const buffer = reader.engine.buffer;
  uint32_t remaining = length;
  while (remaining > 0) {
    uint32_t chunk = remaining < TransferBufferSize ? remaining : TransferBufferSize;
    if (hooks.tick != nullptr && !hooks.tick(hooks.user)) {
      outcome.status = TransferStatus::Cancelled;
      break;
    }
    DWORD read = 0;
    if (!ReadFile(reader.file, buffer, chunk, &read, nullptr) || read != chunk) {
      outcome.status = TransferStatus::DamagedData;
      break;
    }
    *crc = Crc32Update(*crc, buffer, chunk);
    uint32_t written = WriteToEndpoint(destination, buffer, chunk);
    outcome.written += written;
    if (written != chunk) {
      outcome.status = refused;
      break;
    }
    remaining -= chunk;
    if (hooks.wrote != nullptr && !hooks.wrote(hooks.user, written)) {
      outcome.status = TransferStatus::Cancelled;
      break;
    }
  }
  return outcome;
}

// An LZHUF row: its block stream decoded on the reader's engine, the output
// CRC-32'd as each buffer is written.
TransferOutcome DecodeLzhufRow(ArchiveReader& reader, uint32_t start, uint32_t packedSize,
                               const StreamEndpoint& destination, const StreamHooks& hooks, uint32_t* crc) {
  TransferOutcome outcome;
  outcome.status = TransferStatus::DamagedData;
  if (!SeekTo(reader.file, start)) return outcome;
  RowDecode decode = {hooks, *crc};
  BlockStream& stream = reader.engine.decoding;
  stream.hooks.tick = hooks.tick != nullptr ? TickRow : nullptr;
  stream.hooks.wrote = hooks.wrote != nullptr ? WroteRow : nullptr;
  stream.hooks.observe = ObserveRow;
  stream.hooks.user = &decode;
  outcome.status = StatusOfDecode(DecodeStream(stream, FileEndpoint(reader.file), destination, &outcome.written));
  // The hooks point into this frame: they go with it.
  stream.hooks = StreamHooks();
  *crc = decode.crc;
  if (outcome.status == TransferStatus::Done && !StreamFillsRange(reader.file, start, packedSize))
    outcome.status = TransferStatus::DamagedData;
  return outcome;
}

// The buffers of a deflate row larger than half the engine's buffer: fewer,
// larger reads and writes (each one a round trip to the system) make a large
// file install markedly faster.
inline constexpr uint32_t LargeInflateBufferSize = 64u << 10;

// A deflate row: its stream inflated, the size and CRC-32 checked as it goes,
// no byte past the row's size written. A small row runs in the engine's
// buffer, half for the code read and half for the bytes decoded; a large one
// in buffers of its own when they can be had.
TransferOutcome DecodeDeflateRow(ArchiveReader& reader, const TableFile& row, uint32_t start,
                                 const StreamEndpoint& destination, const StreamHooks& hooks) {
  TransferOutcome outcome;
  outcome.status = TransferStatus::DamagedData;
  if (!SeekTo(reader.file, start)) return outcome;
  constexpr uint32_t half = TransferBufferSize / 2;
  uint8_t* const buffer = reader.engine.buffer;
  InflateBuffers buffers = {buffer, half, buffer + half, half};
  uint8_t* large = nullptr;
  if (row.size > half || row.packedSize > half) {
    large = static_cast<uint8_t*>(malloc(2 * LargeInflateBufferSize));
    // Without them the engine's buffer still serves, only slower.
    if (large != nullptr)
      buffers = {large, LargeInflateBufferSize, large + LargeInflateBufferSize, LargeInflateBufferSize};
  }
  outcome.status = StatusOfInflate(InflateStream(FileEndpoint(reader.file), row.packedSize, destination,
                                                 {row.size, row.crc}, hooks, buffers, &outcome.written));
  free(large);
  return outcome;
}

// Writes a located row to destination, then checks what was written against
// the row's size and CRC-32.
TransferOutcome WriteRow(ArchiveReader& reader, const TableFile& row, uint32_t start,
                         const StreamEndpoint& destination, const StreamHooks& hooks) {
  TransferOutcome outcome;
  outcome.status = TransferStatus::Done;
  uint32_t crc = 0;
  if (row.kind == RowKind::Stored) {
    outcome = CopyStoredRow(reader, start, row.packedSize, destination, hooks, &crc);
  } else if (row.kind == RowKind::Lzhuf) {
    outcome = DecodeLzhufRow(reader, start, row.packedSize, destination, hooks, &crc);
  } else if (row.kind == RowKind::Deflate) {
    // Its size and CRC-32 are checked by the inflate itself.
    return DecodeDeflateRow(reader, row, start, destination, hooks);
  }
  if (outcome.status == TransferStatus::Done && (outcome.written != row.size || crc != row.crc))
    outcome.status = TransferStatus::DamagedData;
  return outcome;
}


// Decodes FILETABLE into malloc'd bytes and checks it. payloadSize: PAYLOAD's
// size, or NoIndex to take the table header's own word for it.
TableStatus ReadTableEntry(ArchiveReader& reader, uint32_t payloadSize, const TableMarker* marker,
                           LoadedFileTable* table) {
  FreeFileTable(table);
  const ArchiveEntry* entry =
      reader.file != INVALID_HANDLE_VALUE ? FindEntry(reader, FileTableEntryName, FindData) : nullptr;
  if (entry == nullptr) return TableStatus::BadHeader;
  // The size is the directory's word: capped before anything is allocated.
  uint32_t size = EntryUnpackedSize(*entry);
  if (size > MaxTableSize) return TableStatus::TooLarge;
  if (size < TableHeaderSize) return TableStatus::SizeMismatch;
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
  if (bytes == nullptr) return TableStatus::TooLarge;
  TransferOutcome read = ReadEntryToMemory(reader, FileTableEntryName, bytes, size);
  // A damaged stream is a damaged table: its words are the same.
  TableStatus status = read.status == TransferStatus::Done   ? TableStatus::Ok
                       : read.status == TransferStatus::DestinationFull ? TableStatus::SizeMismatch
                                                                         : TableStatus::BadCrc;
  if (status == TableStatus::Ok && read.written != size) status = TableStatus::SizeMismatch;
  // The header was read whole: size is at least its size.
  if (payloadSize == NoIndex) payloadSize = LoadLe32(bytes + TableHeaderAt::payloadSize);
  FileTableView view;
  if (status == TableStatus::Ok) status = DecodeFileTable(bytes, size, payloadSize, &view);
  if (status == TableStatus::Ok && marker != nullptr) status = CheckTableAgainstMarker(view, *marker);
  if (status != TableStatus::Ok) {
    free(bytes);
    return status;
  }
  table->bytes = bytes;
  table->view = view;
  return TableStatus::Ok;
}

}  // namespace

TableStatus LoadFileTable(ArchiveReader& reader, const TableMarker* marker, LoadedFileTable* table) {
  FreeFileTable(table);
  if (reader.file == INVALID_HANDLE_VALUE || FindEntry(reader, FileTableEntryName, FindData) == nullptr)
    return TableStatus::BadHeader;
  TransferStatus payloadStatus;
  const ArchiveEntry* payload = FindPayload(reader, &payloadStatus);
  if (payload == nullptr) return TableStatus::BadRange;
  return ReadTableEntry(reader, EntryStoredSize(*payload), marker, table);
}

TableStatus LoadCarriedFileTable(ArchiveReader& reader, const TableMarker* marker, LoadedFileTable* table) {
  return ReadTableEntry(reader, NoIndex, marker, table);
}

void FreeFileTable(LoadedFileTable* table) {
  free(table->bytes);
  table->bytes = nullptr;
  table->view = FileTableView();
}

TransferOutcome ExtractTableRow(ArchiveReader& reader, const TableFile& row, const char* path,
                                const TransferHooks& hooks) {
  TransferOutcome result;
  if (reader.latch.set) return result;
  uint32_t start = 0;
  result.status = LocateRow(reader, row, &start);
  if (result.status == TransferStatus::Done) {
    const bool shared = reader.sharedDestination != INVALID_HANDLE_VALUE;
    HANDLE destination = shared ? reader.sharedDestination
                         : path != nullptr ? CreateDestinationFile(path, hooks.overwrite)
                                           : INVALID_HANDLE_VALUE;
    result.status = TransferStatus::WriteFailed;
    if (destination != INVALID_HANDLE_VALUE) {
      if (hooks.before != nullptr) hooks.before(destination, row.packedSize);
      result = WriteRow(reader, row, start, FileEndpoint(destination), hooks.decode);
      if (!shared) {
        if (result.status == TransferStatus::Done && hooks.after != nullptr) hooks.after(destination);
        CloseHandle(destination);
      }
    }
  }
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}

TransferOutcome ExtractTableRowTo(ArchiveReader& reader, const TableFile& row, const StreamEndpoint& destination,
                                  const StreamHooks& hooks, bool* reached) {
  TransferOutcome result;
  *reached = false;
  if (reader.latch.set) return result;
  uint32_t start = 0;
  result.status = LocateRow(reader, row, &start);
  if (result.status == TransferStatus::Done) {
    *reached = true;
    result = WriteRow(reader, row, start, destination, hooks);
  }
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}

TransferOutcome ReadTableRowToMemory(ArchiveReader& reader, const TableFile& row, void* buffer, uint32_t capacity) {
  TransferOutcome result;
  if (reader.latch.set) return result;
  uint32_t start = 0;
  result.status = LocateRow(reader, row, &start);
  // More than the room is refused before a byte is written.
  if (result.status == TransferStatus::Done && row.size > capacity) result.status = TransferStatus::DestinationFull;
  if (result.status == TransferStatus::Done)
    result = WriteRow(reader, row, start, MemoryEndpoint(buffer, capacity), StreamHooks());
  UpdateErrorLatch(reader.latch, result.status == TransferStatus::Done);
  return result;
}
