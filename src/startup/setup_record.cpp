#include "startup/setup_record.h"

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

namespace {
// Read through a volatile, so that the compiler never folds the two marker
// words into one 8-byte constant that would be a second copy of the marker.
const volatile uint32_t MarkerFirstWord = RecordMarkerFirstWord;
}  // namespace

bool IsRecordMarker(const uint8_t* p) {
  uint32_t first = MarkerFirstWord;
  return LoadLe32(p) == first && LoadLe32(p + 4) == first + 1;
}

int UnlockSetupRecord(void* container) {
  uint8_t* bytes = static_cast<uint8_t*>(container);
  if (LoadLe32(bytes) != SetupRecordTag) return 0;
  int32_t length = static_cast<int32_t>(LoadLe32(bytes + 4));
  if (length <= 0 || length >= SetupRecordLengthLimit) return 0;
  Pc1SetKey(nullptr);
  Pc1Crypt(bytes + 8, length, Pc1Decipher);
  return 1;
}
