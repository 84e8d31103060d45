// The archive container: entry data followed by a PC1-enciphered directory of
// 40-byte records that ends the file. An ArchiveReader reads one archive, an
// ArchiveWriter writes one; both are values their caller owns and passes in,
// each with the transfer engine (chunk buffer, block stream, record scan) it
// moves data through, so any number of them may work at once, on one thread
// or on several.
#pragma once

#include <cstdint>

#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"
#include "platform/win32_api.h"

// ArchiveEntry on disk: 40 bytes, little-endian, unaligned fields.
//   0   1  countOrLength   last record: entry count 1..32; Inline: data length 0..16; else 0
//   1   1  kind            EntryKind; any non-zero value but 0xFF reads as Compressed
//   2   1  mask            XOR mask of Stored data; 0 = none
//   3  16  name            NUL-filled; at most 15 characters
//   19  4  dataOffset      first data byte, from the start of the archive file
//   23  4  storedSize      bytes as stored (a Compressed entry: its block stream)
//   27  4  unpackedSize    bytes once decoded
//   31  4  recordPosition  signed; where the record scan left the record, or -1
//   35  1  entrySize       40
//   36  4  tag             ArchiveEntryTag
// An Inline entry keeps up to 16 data bytes at offsets 23..38.
inline constexpr uint32_t ArchiveEntrySize = 40;
inline constexpr uint32_t ArchiveEntryTag = 0x474C5545;
inline constexpr uint32_t ArchiveMaxEntries = 32;
inline constexpr uint32_t ArchiveNameSize = 16;
inline constexpr uint32_t InlineDataOffset = 23;
inline constexpr uint32_t InlineDataMax = 16;

enum EntryKind : uint8_t { Stored = 0, Compressed = 1, Inline = 0xFF };

// The bytes of one directory record, read and written through the accessors below.
struct ArchiveEntry {
  uint8_t bytes[ArchiveEntrySize];
};
static_assert(sizeof(ArchiveEntry) == 40);

// 32 slots; entry k lives in slot 31 - k, so the file's last record is the last slot.
struct ArchiveDirectory {
  ArchiveEntry slots[ArchiveMaxEntries];
  int32_t count;
};

// Field access of a record; reads and writes go through the little-endian helpers.
uint8_t EntryCountOrLength(const ArchiveEntry& e);
uint8_t EntryKindOf(const ArchiveEntry& e);
uint8_t EntryMask(const ArchiveEntry& e);
const char* EntryName(const ArchiveEntry& e);  // not NUL-ended for a 16-character name
uint32_t EntryDataOffset(const ArchiveEntry& e);
uint32_t EntryStoredSize(const ArchiveEntry& e);
uint32_t EntryUnpackedSize(const ArchiveEntry& e);
int32_t EntryRecordPosition(const ArchiveEntry& e);
uint8_t EntrySizeField(const ArchiveEntry& e);
uint32_t EntryTag(const ArchiveEntry& e);
// An Inline entry's data bytes (InlineDataMax of them, EntryCountOrLength in use).
const uint8_t* EntryInlineData(const ArchiveEntry& e);
void SetEntryCountOrLength(ArchiveEntry& e, uint8_t value);
void SetEntryKind(ArchiveEntry& e, uint8_t kind);
void SetEntryMask(ArchiveEntry& e, uint8_t mask);
// Stores the first 16 bytes of name, NUL-filled (null reads as "").
void SetEntryName(ArchiveEntry& e, const char* name);
void SetEntryDataOffset(ArchiveEntry& e, uint32_t offset);
void SetEntryStoredSize(ArchiveEntry& e, uint32_t size);
void SetEntryUnpackedSize(ArchiveEntry& e, uint32_t size);
void SetEntryRecordPosition(ArchiveEntry& e, int32_t position);
void SetEntrySizeField(ArchiveEntry& e, uint8_t size);
void SetEntryTag(ArchiveEntry& e, uint32_t tag);
// True when name equals the entry's name, ASCII letters compared without case.
// The stored name ends at its NUL or after 16 bytes, whichever comes first.
bool EntryNameMatches(const ArchiveEntry& e, const char* name);

// What FindEntry looks for: data entries (Stored, Compressed), Inline ones, or either.
enum LookupMode : uint8_t { FindData = 1, FindInline = 2 };
constexpr LookupMode operator|(LookupMode a, LookupMode b) {
  return static_cast<LookupMode>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

// TransferFlags bits.
enum TransferFlags : uint32_t {
  MaskByte = 0x000000FF,
  Decompress = 0x00000200,
  RecordScanFlag = 0x00001000,
  MaskFirst = 0x00002000,
  CallChunkHook = 0x00008000,
  MarkCompressed = 0x00100000,
  MaskAround = 0x08000000,
};

// --- Transfer engine ---
// True: replace the existing file at path.
typedef bool (*OverwriteHookFn)(const char* path);
typedef void (*BeforeTransferHookFn)(HANDLE file, uint32_t byteCount);
typedef void (*AfterTransferHookFn)(HANDLE file);
typedef void (*ChunkHookFn)(uint8_t* buffer, uint32_t length);

// The hooks of one call; any may be null. overwrite decides about an existing
// destination file; before and after frame the transfer of ExtractEntry or
// AddFileEntry; chunk sees each copied chunk of a transfer with CallChunkHook;
// decode's tick and wrote run in every decode (its observe is the record
// scan's own and is ignored here).
struct TransferHooks {
  OverwriteHookFn overwrite = nullptr;
  BeforeTransferHookFn before = nullptr;
  AfterTransferHookFn after = nullptr;
  ChunkHookFn chunk = nullptr;
  StreamHooks decode;
};

// The record scan of one transfer engine: the pending record and where the
// scan stands. Only record_scan.cpp touches the fields.
struct RecordScan {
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
  // the copy holds back a chunk's last bytes while a marker may start there.
  uint32_t heldBack = 0;
  // Enciphers the record, from the match on across the chunks it spans.
  Pc1Stream cipher;
};

inline constexpr uint32_t TransferBufferSize = 0x4000;

// What one transfer at a time runs on: every chunk of a copy passes the
// buffer, every decode runs on the stream, and the scan sees both. About 40 KB:
// the runtime keeps the values that hold one in static storage.
struct TransferEngine {
  uint8_t buffer[TransferBufferSize] = {};
  BlockStream decoding;
  RecordScan scan;
  // The caller's decode hooks while a decode runs with the scan on, whose
  // observe needs the hooks' user for itself.
  StreamHooks callerDecode;
};

// Error latch: while armed, a failure sets it and later operations of its
// reader or writer refuse.
struct ErrorLatch {
  bool armed = false;
  bool set = false;
};
// Clears the error latch and arms or disarms it.
void SetErrorLatchMode(ErrorLatch& latch, bool armed);
// True while the error latch is set.
bool ErrorLatchIsSet(const ErrorLatch& latch);

// Room for the path a reader keeps, NUL included.
inline constexpr uint32_t ArchivePathSize = 260;

// One input archive: its file, its deciphered directory and where it ends.
struct ArchiveReader {
  HANDLE file = INVALID_HANDLE_VALUE;
  ArchiveDirectory directory = {};
  // End of the archive in file positions: the file's size, or the end of the
  // enclosing entry of a nested archive. Entry data must lie before it.
  uint32_t end = 0;
  // The certificate table that follows the archive in a signed file; size 0: none.
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;
  ErrorLatch latch;
  // While open, every ExtractEntry writes into this file (SetSharedDestination).
  HANDLE sharedDestination = INVALID_HANDLE_VALUE;
  // The path the archive was opened from, for another reader of the same file;
  // empty when it did not fit.
  char path[ArchivePathSize] = {};
  TransferEngine engine;
};

// One output archive: its file, its directory so far and its write position.
struct ArchiveWriter {
  HANDLE file = INVALID_HANDLE_VALUE;
  ArchiveDirectory directory = {};
  uint32_t writePosition = 0;
  ErrorLatch latch;
  TransferEngine engine;
};

// --- Reader ---
// Opens path (null: the program's own file) and finds its directory; closes
// what the reader had open first. False when it cannot.
bool OpenInputArchive(ArchiveReader& reader, const char* path);
// Closes the reader's archive; nothing when none is open.
void CloseArchive(ArchiveReader& reader);
// The entry of that name (ASCII case ignored), or null.
const ArchiveEntry* FindEntry(const ArchiveReader& reader, const char* name, LookupMode mode);
// unpackedSize of a data entry, or -1.
int32_t GetEntryUnpackedSize(const ArchiveReader& reader, const char* name);
// Replaces the reader's directory by the one of an archive stored inside a
// Stored entry; closes the reader when there is none. True while it is open.
bool OpenNestedArchive(ArchiveReader& reader, const char* entryName);
// The directory, for listing it: its entry count (0 before a directory was
// read) and entry k in order of addition (null outside 0..count-1).
int32_t InputEntryCount(const ArchiveReader& reader);
const ArchiveEntry* InputEntryAt(const ArchiveReader& reader, int32_t k);

// How a transfer ended.
enum class TransferStatus : uint8_t {
  Done,
  Refused,           // nothing open, no such entry, or the error latch is set
  DamagedData,       // data outside the archive, a damaged block, a source that ended
                     // early, or a decode to another size than the directory says
  WriteFailed,       // the destination could not be created or took less than it was given
  DestinationFull,   // a memory destination had no room for the rest
  Cancelled,         // a decode hook asked to stop
  RecordNotWritten,  // the record scan did not write its whole record
};
// The words of a status, as they read in front of the name of the file it
// happened to ("Could not write", then the path); the setup log writes them so.
const char* TransferStatusText(TransferStatus status);

// How a transfer ended, and the bytes the destination took (also after a failure).
struct TransferOutcome {
  TransferStatus status = TransferStatus::Refused;
  uint32_t written = 0;
};

// Where a transfer reads from: a file from its current position, or size bytes
// of memory, never read past.
struct TransferSource {
  StreamEndpoint endpoint;
  static TransferSource File(HANDLE file) { return {FileEndpoint(file)}; }
  static TransferSource Memory(const void* bytes, uint32_t size) { return {MemoryEndpoint(bytes, size)}; }
};
// Where a transfer writes to: a file from its current position, or room bytes
// of memory, never written past (more fails the transfer with DestinationFull).
struct TransferDestination {
  StreamEndpoint endpoint;
  static TransferDestination File(HANDLE file) { return {FileEndpoint(file)}; }
  static TransferDestination Memory(void* bytes, uint32_t room) { return {MemoryEndpoint(bytes, room)}; }
};

// Moves length bytes from source to destination on engine as the flags say
// (Decompress: decodes one block stream, whatever its length; the source's end
// bounds it). A source that ends early is DamagedData; written counts what arrived.
TransferOutcome Transfer(TransferEngine& engine, const TransferSource& source, const TransferDestination& destination,
                         uint32_t length, uint32_t flags, const TransferHooks& hooks = TransferHooks());
// Writes an entry to the file at path. A Compressed entry that decodes to
// another size than its unpackedSize is DamagedData.
TransferOutcome ExtractEntry(ArchiveReader& reader, const char* name, const char* path,
                             const TransferHooks& hooks = TransferHooks());
// ExtractEntry into a destination its caller holds open (a sink, for one):
// nothing is created or closed, and the after hook is not run. reached: the
// entry was sound, so that ExtractEntry would have created its file.
TransferOutcome ExtractEntryTo(ArchiveReader& reader, const char* name, const StreamEndpoint& destination,
                               const TransferHooks& hooks, bool* reached);
// Writes a Stored or Compressed entry into buffer; never more than capacity bytes
// (a Compressed entry that decodes to more fails).
TransferOutcome ReadEntryToMemory(ArchiveReader& reader, const char* name, void* buffer, uint32_t capacity);
// Copies an Inline entry's data (up to 16 bytes); length (optional) gets their
// count, 0 when there is none. False when not found or the stored length is not 0..16.
bool ReadInlineEntry(const ArchiveReader& reader, const char* name, uint8_t* buffer, int32_t* length);
// Creates a file for writing: replaces an existing one, or asks overwrite.
HANDLE CreateDestinationFile(const char* path, OverwriteHookFn overwrite = nullptr);
// Opens path for writing with disposition (CREATE_NEW or CREATE_ALWAYS), as
// CreateFileA does with GENERIC_WRITE, no sharing and normal attributes.
typedef HANDLE (*OpenDestinationFn)(const char* path, DWORD disposition);
// Makes CreateDestinationFile open through open from now on; null: CreateFileA.
// The caller that writes a UTF-8 path (the install worker) chooses it, so that
// this layer stays free of the choice of file calls.
void SetDestinationOpener(OpenDestinationFn open);
// With a path: every ExtractEntry of the reader writes into that one file until
// it is closed again by a call with null.
bool SetSharedDestination(ArchiveReader& reader, const char* path, OverwriteHookFn overwrite = nullptr);

// Record scan: while a record is pending on an engine, its next transfer with
// RecordScanFlag finds the record marker in the data and writes the record
// container (tag, length, record bytes) over it; the transfer fails unless all
// of it was written. A copy finds a marker wherever it lies, also across two of
// its 16 KB chunks; in decoded output the marker must lie within one
// 10240-byte buffer. The record stays the caller's until that transfer ends.
// Mode bits:
inline constexpr uint32_t RecordStorePosition = 0x1;  // record's first 4 bytes = its stream position
inline constexpr uint32_t RecordEncipher = 0x2;       // encipher the record bytes under DefaultRecordKey
inline constexpr uint32_t RecordKeepMarker = 0x10000; // no tag and length (ignored when enciphering)
// Makes length bytes at record pending; encipher adds RecordEncipher.
void SetRecordToEmbed(TransferEngine& engine, uint8_t* record, int32_t length, bool encipher, uint32_t mode);
// Walks back from end to the nearest record marker and makes the bytes from
// after it up to end the pending record (not enciphered). The walk stops at
// begin, or when begin is null after the longest record plus the marker; nothing
// is pending when no marker is found there.
void FindRecordToEmbed(TransferEngine& engine, uint8_t* end, uint32_t mode, const uint8_t* begin = nullptr);
// True while a record is pending.
bool RecordIsPending(const TransferEngine& engine);
// The record scan's running count: bytes seen, set back to the marker's stream
// position when it is found and advanced by every later chunk. The adders start
// it at 0 and store it as the new entry's record position.
uint32_t RecordScanPosition(const TransferEngine& engine);

// --- Writer ---
// Writes the open output archive's directory, then creates path as a new one.
bool CreateOutputArchive(ArchiveWriter& writer, const char* path, OverwriteHookFn overwrite = nullptr);
// Writes the directory after the data and closes the file. False when the
// directory could not be written whole (nothing else fails).
bool CloseArchive(ArchiveWriter& writer);
// Copies a Stored or Compressed entry of reader under the same name; flags steer
// the copy (Decompress, MarkCompressed, MaskFirst, RecordScanFlag). The copy
// runs on the writer's engine.
TransferStatus CopyEntry(ArchiveWriter& writer, ArchiveReader& reader, const char* name, uint32_t flags,
                         const TransferHooks& hooks = TransferHooks());
// Opens the unsigned archive at path as the output archive, to add entries
// after its data: its directory is written again, after them, at close.
bool ReopenOutputArchive(ArchiveWriter& writer, const char* path);
// The slot of the next entry of the output archive, or null when it is full.
ArchiveEntry* NextFreeSlot(ArchiveWriter& writer);
// Records an entry whose data are already written; nothing when no slot is free.
void AppendEntry(ArchiveWriter& writer, const char* name, uint32_t flags, uint32_t storedSize,
                 uint32_t unpackedSize, uint32_t dataOffset, int32_t recordPosition);
// Adds a file's bytes (MarkCompressed: a block stream, stored as Compressed).
bool AddFileEntry(ArchiveWriter& writer, const char* path, const char* name, uint32_t flags,
                  const TransferHooks& hooks = TransferHooks());
// Adds length bytes from memory, like AddFileEntry.
bool AddMemoryEntry(ArchiveWriter& writer, const void* buffer, uint32_t length, const char* name, uint32_t flags,
                    const TransferHooks& hooks = TransferHooks());
// Adds an entry whose 0..16 data bytes live in its record; never the first entry.
bool AddInlineEntry(ArchiveWriter& writer, const char* name, const uint8_t* bytes, int32_t length);
// Copies an Inline entry of reader.
bool CopyInlineEntry(ArchiveWriter& writer, const ArchiveReader& reader, const char* name);
// A second name for an output entry; both share the data.
bool AddAliasEntry(ArchiveWriter& writer, const char* newName, const char* existingName);
// Renames the first output entry of that name.
bool RenameOutputEntry(ArchiveWriter& writer, const char* oldName, const char* newName);
// True when both names are data entries of reader at the same offset.
bool EntriesShareData(const ArchiveReader& reader, const char* first, const char* second);
// The output archive: entries so far and bytes of data written.
int32_t OutputEntryCount(const ArchiveWriter& writer);
uint32_t OutputWritePosition(const ArchiveWriter& writer);
