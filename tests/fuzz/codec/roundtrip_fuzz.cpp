// EncodeBlockStream, then DecodeStream: every stream the encoder hands out
// decodes to its input whatever follows it, and a decode cancelled from the
// tick hook fails, having written the input's first bytes (the symbol being
// decoded at the cancel may read its last bits as the end of input). Input:
// level (bit 0) and the tick to cancel on (bits 1..7), a count of 64-byte runs
// of fixed noise to put in front (so that streams reach several blocks), then
// the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/block_stream.h"
#include "codec/lzhuf_encoder.h"
#include "codec/lzhuf_tree.h"

namespace {

// Two contexts, used in turn: an encoded stream decodes the same on either,
// whatever the last decode on it left in its window.
BlockStream contexts[2];

bool DecodesTo(BlockStream& context, const std::vector<uint8_t>& source, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> out(expected.size());
  // A one-byte area for empty output keeps the destination in memory.
  if (out.empty()) out.resize(1);
  uint32_t written = 0;
  context.hooks = StreamHooks();
  if (DecodeStream(context, MemoryEndpoint(source.data(), static_cast<uint32_t>(source.size())),
                   MemoryEndpoint(out.data(), static_cast<uint32_t>(expected.size())),
                   &written) != DecodeStatus::Done) {
    return false;
  }
  if (written != expected.size()) return false;
  return expected.empty() || std::memcmp(out.data(), expected.data(), expected.size()) == 0;
}

uint32_t ticks;
uint32_t cancelAtTick;
bool OnTick(void*) { return ticks++ != cancelAtTick; }

bool CancelledDecodeKeepsAPrefix(const std::vector<uint8_t>& source, const std::vector<uint8_t>& expected,
                                 uint32_t tick) {
  std::vector<uint8_t> out(expected.size() + 1);
  ticks = 0;
  cancelAtTick = tick;
  BlockStream& context = contexts[0];
  context.hooks = StreamHooks();
  context.hooks.tick = OnTick;
  uint32_t written = 0;
  DecodeStatus status = DecodeStream(context, MemoryEndpoint(source.data(), static_cast<uint32_t>(source.size())),
                                     MemoryEndpoint(out.data(), static_cast<uint32_t>(expected.size())), &written);
  context.hooks = StreamHooks();
  if (ticks <= tick) return status == DecodeStatus::Done;  // the decode ended first
  if (status != DecodeStatus::Cancelled) return false;
  uint32_t sure = written > LzhufLongestMatch ? written - LzhufLongestMatch : 0;
  return sure == 0 || std::memcmp(out.data(), expected.data(), sure) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  EncodeLevel level = (data[0] & 1) != 0 ? EncodeLevel::Best : EncodeLevel::Fast;
  std::vector<uint8_t> input;
  uint32_t noise = 0x9E3779B9u ^ data[1];
  for (uint32_t i = 0; i < 64u * data[1]; ++i) {
    noise = noise * 1103515245u + 12345u;
    input.push_back(static_cast<uint8_t>(noise >> 24));
  }
  input.insert(input.end(), data + 2, data + size);

  std::vector<uint8_t> stream;
  bool encoded = EncodeBlockStream(input.data(), input.size(), level, &stream);
  if (!encoded) {
    if (!stream.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> followed = stream;
  if (!DecodesTo(contexts[0], followed, input)) std::abort();
  followed.insert(followed.end(), 32, 0);
  if (!DecodesTo(contexts[1], followed, input)) std::abort();
  followed.resize(stream.size());
  followed.insert(followed.end(), stream.begin(), stream.end());
  if (!DecodesTo(contexts[0], followed, input)) std::abort();
  if (!CancelledDecodeKeepsAPrefix(stream, input, data[0] >> 1)) std::abort();
  return 0;
}
