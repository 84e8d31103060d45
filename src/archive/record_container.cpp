/*
 * Reads and writes the 8-byte container header and deciphers bodies with a PC1 stream keyed the
 * way SealRecordContainer keys it. CheckRecordContainer classifies bytes by what
 * RecordContainerLength answers. OpenRecordContainer deciphers a copy only when the answer is
 * ThisLayout, while UnlockRecordContainer deciphers in place at whatever length the header gives.
 */
#include "archive/record_container.h"

#include <cstring>

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t LengthAt = 4;
// The length field ends exactly where the header does.
static_assert(LengthAt + 4 == RecordContainerHeaderSize);

void CryptBody(uint8_t* body, int32_t length, Pc1Direction direction) {
  // A fresh stream for each call, so no call's cipher state carries into another.
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, body, length, direction);
}

}  // namespace

int32_t RecordContainerLength(const uint8_t* header) {
  if (LoadLe32(header) != SetupRecordTag) return 0;
  int32_t length = static_cast<int32_t>(LoadLe32(header + LengthAt));
  // A stored value with its top bit set reads as negative and is refused: 0xFFFFFFFF becomes -1
  // and gives 0.
  return length > 0 && length < SetupRecordLengthLimit ? length : 0;
}

RecordContainerCheck CheckRecordContainer(const uint8_t* bytes, size_t available) {
  if (available < RecordContainerHeaderSize) return RecordContainerCheck::NotAContainer;
  int32_t length = RecordContainerLength(bytes);
  if (length == 0) return RecordContainerCheck::NotAContainer;
  if (length != SetupRecordBodySize) return RecordContainerCheck::OtherLayout;
  // Example: a length of 1052 with 500 bytes available is CutShort, since ThisLayout needs 1060.
  return available < RecordContainerSize ? RecordContainerCheck::CutShort : RecordContainerCheck::ThisLayout;
}

void StoreRecordContainerHeader(uint8_t* header, int32_t length) {
  StoreLe32(header, SetupRecordTag);
  StoreLe32(header + LengthAt, static_cast<uint32_t>(length));
}

bool OpenRecordContainer(const uint8_t* container, size_t available, uint8_t body[SetupRecordBodySize]) {
  if (CheckRecordContainer(container, available) != RecordContainerCheck::ThisLayout) return false;
  std::memcpy(body, container + RecordContainerHeaderSize, SetupRecordBodySize);
  CryptBody(body, SetupRecordBodySize, Pc1Direction::Decipher);
  return true;
}

bool UnlockRecordContainer(uint8_t* container) {
  int32_t length = RecordContainerLength(container);
  if (length == 0) return false;
  CryptBody(container + RecordContainerHeaderSize, length, Pc1Direction::Decipher);
  return true;
}
