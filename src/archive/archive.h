// The archive container: entry data followed by a PC1-enciphered directory of
// 40-byte records that ends the file. One input and one output archive per
// process, as module state; no archive object.
#pragma once

#include <cstdint>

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

// Field access of a record.
uint8_t EntryCountOrLength(const ArchiveEntry& e);
uint8_t EntryKindOf(const ArchiveEntry& e);
uint8_t EntryMask(const ArchiveEntry& e);
const char* EntryName(const ArchiveEntry& e);  // not NUL-ended for a 16-character name
uint32_t EntryDataOffset(const ArchiveEntry& e);
uint32_t EntryStoredSize(const ArchiveEntry& e);
uint32_t EntryUnpackedSize(const ArchiveEntry& e);
int32_t EntryRecordPosition(const ArchiveEntry& e);

enum LookupMode : int { FindData = 1, FindInline = 2 };

// TransferFlags bits.
enum TransferFlags : uint32_t {
  MaskByte = 0x000000FF,
  Decompress = 0x00000200,
  RecordScanFlag = 0x00001000,
  MaskFirst = 0x00002000,
  CallChunkHook = 0x00008000,
  MarkCompressed = 0x00100000,
  DestinationInMemory = 0x01000000,
  SourceInMemory = 0x02000000,
  MaskAround = 0x08000000,
};

// --- Reader ---
// Opens path (null: the program's own file) and finds its directory; closes any
// open input archive first. INVALID_HANDLE_VALUE when it cannot.
HANDLE OpenInputArchive(const char* path);
// Closes the input archive, or writes the output archive's directory and closes it.
void CloseArchive(HANDLE handle);
// The input directory's entry of that name (ASCII case ignored), or null.
const ArchiveEntry* FindEntry(const char* name, int mode);
// unpackedSize of a data entry of the input archive, or -1.
int32_t GetEntryUnpackedSize(const char* name);
// Replaces the input directory by the one of an archive stored inside a Stored entry.
HANDLE OpenNestedArchive(HANDLE handle, const char* entryName);
// Clears the error latch and arms (non-zero) or disarms it.
void SetErrorLatchMode(int on);

// --- Transfer engine ---
typedef int (*OverwriteHookFn)(const char* path);
typedef void (*BeforeTransferHookFn)(HANDLE file, uint32_t byteCount);
typedef void (*AfterTransferHookFn)(HANDLE file);
typedef void (*ChunkHookFn)(uint8_t* buffer, uint32_t length);
extern OverwriteHookFn OverwriteHook;
extern BeforeTransferHookFn BeforeTransferHook;
extern AfterTransferHookFn AfterTransferHook;
extern ChunkHookFn ChunkHook;

// Moves length bytes (ignored when decoding) from source to destination, file
// handles or memory pointers as the flags say; length returns the bytes written.
int Transfer(void* source, void* destination, uint32_t* length, uint32_t flags);
// The chunk loop of Transfer when nothing is decoded.
int CopyChunks(void* source, void* destination, uint32_t* length, uint32_t flags);
// Writes an entry of the input archive to the file at path.
int ExtractEntry(const char* name, const char* path);
// Writes a Stored or Compressed entry into buffer; never more than capacity bytes.
int ReadEntryToMemory(const char* name, void* buffer, uint32_t capacity);
// Copies an Inline entry's data (up to 16 bytes); length gets their count.
int ReadInlineEntry(const char* name, uint8_t* buffer, int32_t* length);
HANDLE CreateDestinationFile(const char* path);
int SetSharedDestination(const char* path);
// Arms the record scan of the next transfer (mode bits: 1 position, 2 encipher,
// 0x10000 keep the marker).
void SetRecordToEmbed(uint8_t* record, int32_t length, int encipher, uint32_t mode);
void FindRecordToEmbed(uint8_t* end, uint32_t mode);

// --- Writer ---
HANDLE CreateOutputArchive(const char* path);
int CopyEntry(const char* name, uint32_t flags);
ArchiveEntry* NextFreeSlot();
void AppendEntry(const char* name, uint32_t flags, uint32_t storedSize, uint32_t unpackedSize,
                 uint32_t dataOffset, int32_t recordPosition);
int AddFileEntry(const char* path, const char* name, uint32_t flags);
int AddMemoryEntry(const void* buffer, uint32_t length, const char* name, uint32_t flags);
int AddInlineEntry(const char* name, const uint8_t* bytes, int32_t length);
int CopyInlineEntry(const char* name);
int AddAliasEntry(const char* newName, const char* existingName);
int RenameOutputEntry(const char* oldName, const char* newName);
int EntriesShareData(const char* first, const char* second);
