// PC1 stream cipher (80-bit key form) and the byte mask: the two transforms
// that keep the setup record, the archive directory and masked entries
// unreadable at rest. One cipher state for the whole process.
#pragma once

#include <cstdint>

#include "build_config.h"

// Key of the setup record, used when Pc1SetKey gets no name.
inline constexpr const char* DefaultRecordKey = SETUP_RECORD_KEY;
// Key of the archive directory, shared by every reader and writer.
inline constexpr const char* DirectoryKey = SETUP_DIRECTORY_KEY;

enum Pc1Direction : int { Pc1Decipher = 0, Pc1Encipher = 1 };

// Loads the key from name (DefaultRecordKey when null) and starts a new stream.
void Pc1SetKey(const char* name);
// Transforms length bytes in place, continuing the current stream.
void Pc1Crypt(void* buffer, int32_t length, int direction);
// XORs every byte with the low 8 bits of value; value 0 changes nothing.
void ApplyByteMask(void* buffer, uint32_t length, uint32_t value);
