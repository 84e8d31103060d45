// Encode and decode of the 40-byte directory record. Every stored integer goes
// through the little-endian helpers, never through a cast of the bytes.
#include "archive/archive.h"

#include <cstring>

#include "platform/byte_order.h"

namespace {

// Record layout: byte 0 holds a count or inline length, byte 1 the kind, byte 2 the mask, bytes 3
// to 18 the name, then four little-endian 32-bit fields. Byte 35 is the size, and bytes 36 to 39
// are the tag.
constexpr uint32_t CountOrLengthAt = 0;
constexpr uint32_t KindAt = 1;
constexpr uint32_t MaskAt = 2;
constexpr uint32_t NameAt = 3;
constexpr uint32_t DataOffsetAt = 19;
constexpr uint32_t StoredSizeAt = 23;
constexpr uint32_t UnpackedSizeAt = 27;
constexpr uint32_t RecordPositionAt = 31;
constexpr uint32_t EntrySizeAt = 35;
constexpr uint32_t TagAt = 36;

static_assert(NameAt + ArchiveNameSize == DataOffsetAt);
static_assert(DataOffsetAt + 4 == StoredSizeAt);
static_assert(StoredSizeAt + 4 == UnpackedSizeAt);
static_assert(UnpackedSizeAt + 4 == RecordPositionAt);
static_assert(RecordPositionAt + 4 == EntrySizeAt);
static_assert(EntrySizeAt + 1 == TagAt);
static_assert(TagAt + 4 == ArchiveEntrySize);
// Inline data start over storedSize and end one byte before the tag's last byte.
static_assert(InlineDataOffset == StoredSizeAt);
// Inline data cover bytes 23 to 38, over the three size fields, the record position, the size byte
// and the first three tag bytes. On an inline entry, those getters read inline bytes.
static_assert(InlineDataOffset + InlineDataMax == ArchiveEntrySize - 1);
// The slots array has no padding between records, so any run of records can be enciphered as one
// byte stream.
static_assert(sizeof(ArchiveDirectory::slots) == ArchiveMaxEntries * ArchiveEntrySize);

// Only ASCII letters fold, for example 'A' (65) becomes 'a' (97); bytes of 0x80 and above compare
// exactly.
uint8_t AsciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

}  // namespace

uint8_t EntryCountOrLength(const ArchiveEntry& e) { return e.bytes[CountOrLengthAt]; }
void SetEntryCountOrLength(ArchiveEntry& e, uint8_t value) { e.bytes[CountOrLengthAt] = value; }

uint8_t EntryKindOf(const ArchiveEntry& e) { return e.bytes[KindAt]; }
void SetEntryKind(ArchiveEntry& e, uint8_t kind) { e.bytes[KindAt] = kind; }

uint8_t EntryMask(const ArchiveEntry& e) { return e.bytes[MaskAt]; }
void SetEntryMask(ArchiveEntry& e, uint8_t mask) { e.bytes[MaskAt] = mask; }

// A name that fills all 16 bytes has no NUL after it, so read at most ArchiveNameSize bytes.
const char* EntryName(const ArchiveEntry& e) {
  return reinterpret_cast<const char*>(e.bytes + NameAt);
}
// Copies up to 16 bytes and zero-fills the rest. A null name clears the field, and longer names
// are cut at 16.
void SetEntryName(ArchiveEntry& e, const char* name) {
  uint8_t* field = e.bytes + NameAt;
  uint32_t i = 0;
  if (name != nullptr) {
    for (; i < ArchiveNameSize && name[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(name[i]);
  }
  for (; i < ArchiveNameSize; ++i) field[i] = 0;
}

bool EntryNameMatches(const ArchiveEntry& e, const char* name) {
  if (name == nullptr) return false;
  const uint8_t* field = e.bytes + NameAt;
  // For example, stored "ABC" and wanted "abc" agree up to i=3, where both are 0, so it returns
  // true. A wanted name longer than 16 fails at i=16, where stored is 0.
  for (uint32_t i = 0;; ++i) {
    // A 16-character name has no NUL in its field; it ends with the field.
    uint8_t stored = i < ArchiveNameSize ? field[i] : 0;
    uint8_t wanted = static_cast<uint8_t>(name[i]);
    if (AsciiLower(stored) != AsciiLower(wanted)) return false;
    if (stored == 0) return true;
  }
}

uint32_t EntryDataOffset(const ArchiveEntry& e) { return LoadLe32(e.bytes + DataOffsetAt); }
void SetEntryDataOffset(ArchiveEntry& e, uint32_t offset) { StoreLe32(e.bytes + DataOffsetAt, offset); }

uint32_t EntryStoredSize(const ArchiveEntry& e) { return LoadLe32(e.bytes + StoredSizeAt); }
void SetEntryStoredSize(ArchiveEntry& e, uint32_t size) { StoreLe32(e.bytes + StoredSizeAt, size); }

uint32_t EntryUnpackedSize(const ArchiveEntry& e) { return LoadLe32(e.bytes + UnpackedSizeAt); }
void SetEntryUnpackedSize(ArchiveEntry& e, uint32_t size) {
  StoreLe32(e.bytes + UnpackedSizeAt, size);
}

// Stored as raw bits, so -1 round-trips through 0xFFFFFFFF.
int32_t EntryRecordPosition(const ArchiveEntry& e) {
  return static_cast<int32_t>(LoadLe32(e.bytes + RecordPositionAt));
}
void SetEntryRecordPosition(ArchiveEntry& e, int32_t position) {
  StoreLe32(e.bytes + RecordPositionAt, static_cast<uint32_t>(position));
}

uint8_t EntrySizeField(const ArchiveEntry& e) { return e.bytes[EntrySizeAt]; }
void SetEntrySizeField(ArchiveEntry& e, uint8_t size) { e.bytes[EntrySizeAt] = size; }

uint32_t EntryTag(const ArchiveEntry& e) { return LoadLe32(e.bytes + TagAt); }
void SetEntryTag(ArchiveEntry& e, uint32_t tag) { StoreLe32(e.bytes + TagAt, tag); }

// The length of this data is the count-or-length byte.
const uint8_t* EntryInlineData(const ArchiveEntry& e) { return e.bytes + InlineDataOffset; }
