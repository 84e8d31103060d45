// The deflate decoder of a format-2 setup's rows: one raw deflate stream (no
// zlib or gzip wrapper), decoded by zlib's inflate from a source of a known
// length into a destination, and checked against the size and CRC-32 its row
// names. The stream must fill its range exactly: it may neither break off
// before its last block nor end before the range does.
#pragma once

#include <cstdint>

#include "codec/block_stream.h"

// How an inflate ended.
enum class InflateStatus : uint8_t {
  Done,             // the whole stream decoded, its size and CRC-32 as expected
  DamagedStream,    // code the inflater refuses (a bad block type, code length or distance)
  StreamCut,        // the range ended before the stream's last block did
  TrailingData,     // the stream ended before its range did
  SizeMismatch,     // more or fewer bytes than expected (no byte past the size is written)
  CrcMismatch,      // the expected number of bytes, but not the expected ones
  WriteFailed,      // the destination file took less than it was given
  DestinationFull,  // a memory destination had no room for the rest
  Cancelled,        // a hook asked to stop
  NoMemory,         // the inflater's state and window could not be allocated
};
// The words of a status, for mksetup's messages ("the deflate stream is cut short").
const char* InflateStatusText(InflateStatus status);

// What a stream must decode to.
struct InflateExpected {
  uint32_t size;
  uint32_t crc;
};

// The caller's buffers for one inflate: the code read from the source, and
// the bytes decoded before they are written. Both at least 1 byte.
struct InflateBuffers {
  uint8_t* input;
  uint32_t inputSize;
  uint8_t* output;
  uint32_t outputSize;
};

// Decodes packedSize bytes of source (a file at its current position, or
// memory of at least that many bytes) into destination. hooks.tick is called
// before each read and each write, hooks.wrote after each write (observe is
// not used). written (optional) gets the bytes the destination took.
InflateStatus InflateStream(const StreamEndpoint& source, uint32_t packedSize, const StreamEndpoint& destination,
                            const InflateExpected& expected, const StreamHooks& hooks, const InflateBuffers& buffers,
                            uint32_t* written = nullptr);
