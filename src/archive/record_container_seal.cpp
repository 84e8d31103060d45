// The sealing side of record_container.h, in a file of its own so that only
// the packager links it: a sealed header is the tag and this layout's length as
// constants, which the compiler may store as one 8-byte immediate, and that
// would put a second container into the runtime's image, where the record scan
// and every reader must find exactly one.
#include <cstring>

#include "archive/record_container.h"
#include "codec/pc1_cipher.h"

void SealRecordContainer(const uint8_t body[SetupRecordBodySize], uint8_t container[RecordContainerSize]) {
  StoreRecordContainerHeader(container, SetupRecordBodySize);
  std::memcpy(container + RecordContainerHeaderSize, body, SetupRecordBodySize);
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, container + RecordContainerHeaderSize, SetupRecordBodySize, Pc1Direction::Encipher);
}
