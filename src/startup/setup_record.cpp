#include "startup/setup_record.h"

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

bool UnlockSetupRecord(void* container) {
  uint8_t* bytes = static_cast<uint8_t*>(container);
  if (LoadLe32(bytes) != SetupRecordTag) return false;
  int32_t length = static_cast<int32_t>(LoadLe32(bytes + 4));
  if (length <= 0 || length >= SetupRecordLengthLimit) return false;
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, bytes + 8, length, Pc1Direction::Decipher);
  return true;
}
