// The LZHUF encoder and the framer of RC block streams, used by the packager.
// Its code is what the runtime's decoder reproduces exactly: the same adaptive
// tree moved in the same way, offsets through the same table, most significant
// bit first, the 4-byte little-endian unpacked length in front. Output is a
// pure function of the input and the level. No shared state: threads may
// encode side by side. Builds without exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class EncodeLevel {
  Fast,  // hash chains, short searches, one-step lazy matching
  Best,  // long searches and a parse priced with the adaptive tree
};

// Encodes data as a framed RC block stream (block 0 with the unpacked length,
// then the code in blocks of 10240 bytes, the last one shorter). Returns false
// when the runtime's decoder could not reproduce this input faithfully (an
// unpacked length of 1 to 7 bytes, or the end rule of the refill) even after
// re-encoding the tail; the caller then stores the file instead. An empty
// input gives block 0 alone.
bool EncodeBlockStream(const uint8_t* data, size_t size, EncodeLevel level,
                       std::vector<uint8_t>* framed);

// One step of a parse: a literal (length 1, value the byte) or a match (length
// 3..60, value the offset 0..4095: the source is 1 + offset bytes back).
struct LzhufStep {
  uint16_t length;
  uint16_t value;
};

// What EncodeParse made of a parse.
enum class ParseResult {
  Exact,     // framed holds a stream that decodes to data exactly
  NotExact,  // framed holds the stream, but the decoder's end rules would alter its last bytes
  BadParse,  // the parse does not cover data, or names a byte the stream has not written
};

// Codes a given parse of data as a framed block stream, without re-encoding
// anything. For baselines and checks; the packager uses EncodeBlockStream.
ParseResult EncodeParse(const uint8_t* data, size_t size, const std::vector<LzhufStep>& parse,
                        std::vector<uint8_t>* framed);
