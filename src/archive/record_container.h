// The setup record's container, as the program carries it in its data and the
// packager writes it over the record marker:
//
//   offset  size    field
//   0       4       tag: SetupRecordTag, the bytes "3U3G"
//   4       4       length: signed count of body bytes, 1..SetupRecordLengthLimit-1;
//                   SetupRecordBodySize for the record this program reads
//   8       length  body: the record's fields, one PC1 stream under DefaultRecordKey
//
// Encode and decode sit side by side in record_container.cpp (the seal, which
// only the packager links, in record_container_seal.cpp), and every reader of a
// container decides by CheckRecordContainer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/setup_format.h"

inline constexpr size_t RecordContainerHeaderSize = 8;
// The header takes the marker's place exactly.
static_assert(RecordContainerHeaderSize == RecordMarkerSize);
// A whole container of this layout: header and body.
inline constexpr size_t RecordContainerSize = RecordContainerHeaderSize + static_cast<size_t>(SetupRecordBodySize);

// What the bytes at a place hold, from the strictest answer down.
enum class RecordContainerCheck : uint8_t {
  ThisLayout,     // tag, a length of SetupRecordBodySize, and the whole body within the bytes
  CutShort,       // tag and this layout's length, but the bytes end before the body does
  OtherLayout,    // tag and a length the format allows that is not this layout's (a later one)
  NotAContainer,  // fewer than 8 bytes, another tag, or a length of 0, below 0 or at the limit and above
};

// The body length the header at bytes announces when the format accepts it: the
// tag and a length of 1..SetupRecordLengthLimit-1; 0 when it refuses it. Reads 8 bytes.
int32_t RecordContainerLength(const uint8_t* header);
// How the place at bytes, which holds available bytes from there, holds a
// container. Reads the 8 header bytes only. Only ThisLayout may be opened.
RecordContainerCheck CheckRecordContainer(const uint8_t* bytes, size_t available);

// Writes the tag and the length of a body of length bytes.
void StoreRecordContainerHeader(uint8_t* header, int32_t length);
// Writes the whole container of this layout: the header, then body enciphered.
// In record_container_seal.cpp: the runtime must not link it.
void SealRecordContainer(const uint8_t body[SetupRecordBodySize], uint8_t container[RecordContainerSize]);
// Deciphers the body of a container of this layout into body; false (body
// untouched) unless CheckRecordContainer says ThisLayout.
bool OpenRecordContainer(const uint8_t* container, size_t available, uint8_t body[SetupRecordBodySize]);
// Deciphers the body in place, of whatever length the header announces, as the
// program unlocks its own record; false (nothing changed) when the format refuses the header.
bool UnlockRecordContainer(uint8_t* container);
