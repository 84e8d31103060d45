/*
 * These helpers run DecodeStream on one shared static BlockStream and set its hooks before each
 * decode. The memory form decodes into an area with guard bytes on both sides and checks that no
 * byte outside it was written. The file form writes the source to a temporary file, decodes
 * between CreateFileA handles, and reads back the output and how far the source was read. The rest
 * builds inputs: seeded random or word-based text, streams framed by EncodeBlockStream, and
 * hand-made RC blocks.
 */
#include "native/codec/codec_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include <unistd.h>

#include "codec/block_stream.h"
#include "codec/lzhuf_encoder.h"
#include "platform/byte_order.h"

namespace {

// The guards are 64 bytes of 0xA5 on each side of the destination. Any other value in them means a
// write outside the area.
constexpr uint32_t Guard = 64;
constexpr uint8_t GuardByte = 0xA5;

// The process id in the name keeps test processes that run at the same time from sharing files.
std::string TempPath(const char* name) {
  return testing::TempDir() + "codec_" + std::to_string(::getpid()) + "_" + name;
}

// The tests' one context: like the runtime's, each decode follows the last one
// on it.
BlockStream& TestStream() {
  // The context is static, so each decode starts from whatever state the previous one left behind.
  static BlockStream stream;
  return stream;
}

}  // namespace

DecodeOutcome DecodeFromMemory(const std::vector<uint8_t>& source, uint32_t capacity) {
  return DecodeFromMemory(StreamHooks(), source, capacity);
}

DecodeOutcome DecodeFromFile(const std::vector<uint8_t>& source) { return DecodeFromFile(StreamHooks(), source); }

DecodeOutcome DecodeFromMemory(const StreamHooks& hooks, const std::vector<uint8_t>& source, uint32_t capacity) {
  // Exact-size source copy so that a read past its end is a sanitizer error.
  std::vector<uint8_t> input(source);
  // With capacity 0 the area is just the 128 guard bytes, and the destination is a zero-length
  // window at offset 64.
  std::vector<uint8_t> area(capacity + 2 * Guard, GuardByte);
  DecodeOutcome out;
  TestStream().hooks = hooks;
  // An empty source is passed as nullptr rather than a pointer into an empty vector.
  out.status = DecodeStream(TestStream(), MemoryEndpoint(input.empty() ? nullptr : input.data(),
                                                         static_cast<uint32_t>(input.size())),
                            MemoryEndpoint(area.data() + Guard, capacity), &out.bytesWritten);
  out.result = out.status == DecodeStatus::Done ? 1 : 0;
  for (uint32_t i = 0; i < Guard; ++i) {
    EXPECT_EQ(area[i], GuardByte) << "written before the area at " << i;
    EXPECT_EQ(area[Guard + capacity + i], GuardByte) << "written after the area at " << i;
  }
  // The copy is capped at the capacity so it never reaches into the trailing guard.
  uint32_t n = out.bytesWritten < capacity ? out.bytesWritten : capacity;
  out.output.assign(area.begin() + Guard, area.begin() + Guard + n);
  return out;
}

DecodeOutcome DecodeFromFile(const StreamHooks& hooks, const std::vector<uint8_t>& source) {
  std::string in = TempPath("in");
  std::string outPath = TempPath("out");
  FILE* f = std::fopen(in.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  // For an empty source the file is still created, just with no bytes.
  if (!source.empty()) std::fwrite(source.data(), 1, source.size(), f);
  std::fclose(f);
  HANDLE src = CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE dst = CreateFileA(outPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(src, INVALID_HANDLE_VALUE);
  EXPECT_NE(dst, INVALID_HANDLE_VALUE);
  DecodeOutcome out;
  TestStream().hooks = hooks;
  out.status = DecodeStream(TestStream(), FileEndpoint(src), FileEndpoint(dst), &out.bytesWritten);
  out.result = out.status == DecodeStatus::Done ? 1 : 0;
  // A zero move relative to FILE_CURRENT returns the current position, which is how many source
  // bytes the decoder consumed.
  out.sourceOffset = SetFilePointer(src, 0, nullptr, FILE_CURRENT);
  CloseHandle(src);
  CloseHandle(dst);
  f = std::fopen(outPath.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.output.insert(out.output.end(), chunk, chunk + n);
  std::fclose(f);
  std::remove(in.c_str());
  std::remove(outPath.c_str());
  return out;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Drawing from only 12 words makes the text repetitive, which gives the encoder matches to find.
// The resize cuts the last word to exactly n bytes.
std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
  static const char* const words[] = {"setup ", "archive ", "the ", "block ", "stream ", "of ",
                                      "window ", "files\r\n", "a ", "install ", "tree ", "code "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[rng() % 12];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Framed(const std::vector<uint8_t>& data, bool best) {
  std::vector<uint8_t> framed;
  EXPECT_TRUE(EncodeBlockStream(data.data(), data.size(), best ? EncodeLevel::Best : EncodeLevel::Fast,
                                &framed));
  return framed;
}

// The header holds the tag at offset 0, then the checksum of the data bytes alone at offset 2,
// then at offset 4 a length that counts the header as well as the data.
std::vector<uint8_t> RcBlock(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> block(RcHeaderSize);
  StoreLe16(block.data(), RcBlockTag);
  StoreLe16(block.data() + 2, RcChecksum(data.data(), static_cast<uint32_t>(data.size())));
  StoreLe16(block.data() + 4, static_cast<uint16_t>(data.size() + RcHeaderSize));
  return Concat(block, data);
}
