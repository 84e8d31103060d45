// The deflate encoder of the packager: one raw deflate stream per file, as
// the runtime's deflate decoder reads it. The native build compresses with
// libdeflate (level 12 for the best level, 6 for the fast one); the Windows
// packager, which has no libdeflate, with zlib at level 9, whose streams are
// a little larger but read the same. Output is a pure function of the input,
// the level and the build. No shared state: threads may encode side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lzhuf_encoder.h"

// Encodes data as one raw deflate stream into packed (replaced). False when
// the compressor fails (it had no memory).
bool EncodeDeflate(const uint8_t* data, size_t size, EncodeLevel level, std::vector<uint8_t>* packed);
// The compressor behind EncodeDeflate, for build reports: "libdeflate 12" or "zlib 9".
const char* DeflateEncoderName(EncodeLevel level);
