// Raw deflate streams for the packager: libdeflate's best level where the
// build has it, zlib's otherwise.
#include "codec/deflate_encoder.h"

#if SETUP_DEFLATE_WITH_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>

#include <cstring>
#endif

#if SETUP_DEFLATE_WITH_LIBDEFLATE

namespace {
int LevelOf(EncodeLevel level) { return level == EncodeLevel::Best ? 12 : 6; }
}  // namespace

bool EncodeDeflate(const uint8_t* data, size_t size, EncodeLevel level, std::vector<uint8_t>* packed) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(LevelOf(level));
  if (compressor == nullptr) return false;
  packed->resize(libdeflate_deflate_compress_bound(compressor, size));
  size_t length = libdeflate_deflate_compress(compressor, data, size, packed->data(), packed->size());
  libdeflate_free_compressor(compressor);
  // The bound always has room: 0 would be the library failing.
  packed->resize(length);
  return length != 0;
}

const char* DeflateEncoderName(EncodeLevel level) {
  return level == EncodeLevel::Best ? "libdeflate 12" : "libdeflate 6";
}

#else

bool EncodeDeflate(const uint8_t* data, size_t size, EncodeLevel level, std::vector<uint8_t>* packed) {
  z_stream z;
  memset(&z, 0, sizeof z);
  int zlevel = level == EncodeLevel::Best ? 9 : 6;
  // Negative window bits: a raw stream, as the runtime reads it.
  if (deflateInit2(&z, zlevel, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed->resize(deflateBound(&z, static_cast<uLong>(size)));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = packed->data();
  z.avail_out = static_cast<uInt>(packed->size());
  int result = deflate(&z, Z_FINISH);
  packed->resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

const char* DeflateEncoderName(EncodeLevel level) { return level == EncodeLevel::Best ? "zlib 9" : "zlib 6"; }

#endif
