// Helpers of the codec tests: decode a stream through the real DecodeStream,
// from memory or from a file, with chosen bytes after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/block_stream.h"

struct DecodeOutcome {
  int result = -1;              // 1 when the decode ended Done, else 0
  DecodeStatus status = DecodeStatus::Done;
  std::vector<uint8_t> output;  // what reached the destination
  uint32_t bytesWritten = 0;    // as the decode reported it
  uint32_t sourceOffset = 0;    // file source: position after the decode
};

// Both decode on one context of the tests, with the hooks given.
// Decodes from a memory source of exactly these bytes into a memory area of
// capacity bytes (guarded on both sides).
DecodeOutcome DecodeFromMemory(const StreamHooks& hooks, const std::vector<uint8_t>& source, uint32_t capacity);
DecodeOutcome DecodeFromMemory(const std::vector<uint8_t>& source, uint32_t capacity);
// Writes source to a file and decodes it from there into another file.
DecodeOutcome DecodeFromFile(const StreamHooks& hooks, const std::vector<uint8_t>& source);
DecodeOutcome DecodeFromFile(const std::vector<uint8_t>& source);

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
std::vector<uint8_t> TextBytes(size_t n, uint32_t seed);
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
// The framed stream of data at a level; fails the test when it is refused.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& data, bool best = false);
// A whole RC block around data, with the right checksum and length.
std::vector<uint8_t> RcBlock(const std::vector<uint8_t>& data);
