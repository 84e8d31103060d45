// PC1 stream cipher (80-bit key form) and the byte mask: the two transforms
// that keep the setup record, the archive directory and masked entries
// unreadable at rest. A Pc1Stream is one run of the cipher; its user owns it.
#pragma once

#include <cstdint>

#include "build_config.h"

// Key of the setup record, used when Pc1SetKey gets no name.
inline constexpr const char* DefaultRecordKey = SETUP_RECORD_KEY;
// Key of the archive directory, shared by every reader and writer.
inline constexpr const char* DirectoryKey = SETUP_DIRECTORY_KEY;

enum class Pc1Direction : uint8_t { Decipher, Encipher };

// The key schedule and the two running words of one stream.
struct Pc1Stream {
  uint8_t KeyBuffer[14] = {};  // only the first 10 bytes take part; every byte changes them
  uint16_t ChainWord = 0;
  uint16_t MixWord = 0;
};

// Loads the key from name (DefaultRecordKey when null) and starts the stream anew.
void Pc1SetKey(Pc1Stream& stream, const char* name);
// Transforms length bytes in place, continuing the stream.
void Pc1Crypt(Pc1Stream& stream, void* buffer, int32_t length, Pc1Direction direction);
// XORs every byte with the low 8 bits of value; value 0 changes nothing.
void ApplyByteMask(void* buffer, uint32_t length, uint32_t value);
