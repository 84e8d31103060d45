// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the check of the
// integrity entry. Table-driven, four bytes per step; no library needed.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues crc (0 for a new check) over length bytes; the result of a whole
// run is the usual CRC-32 ("123456789" gives 0xCBF43926).
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);
