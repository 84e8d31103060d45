#include "startup/setup_record.h"

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

int UnlockSetupRecord(void* container) {
  uint8_t* bytes = static_cast<uint8_t*>(container);
  if (LoadLe32(bytes) != SetupRecordTag) return 0;
  int32_t length = static_cast<int32_t>(LoadLe32(bytes + 4));
  if (length <= 0 || length >= SetupRecordLengthLimit) return 0;
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, bytes + 8, length, Pc1Direction::Decipher);
  return 1;
}
