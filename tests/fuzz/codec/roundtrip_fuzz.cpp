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

bool DecodesTo(const std::vector<uint8_t>& source, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> out(expected.size());
  // A one-byte area for empty output keeps the destination in memory.
  if (out.empty()) out.resize(1);
  SetStreamEndpoints(0, out.data(), static_cast<uint32_t>(expected.size()),
                     static_cast<uint32_t>(source.size()));
  if (DecodeStream(const_cast<uint8_t*>(source.data()), INVALID_HANDLE_VALUE) != 1) return false;
  if (StreamBytesWritten != expected.size()) return false;
  return expected.empty() || std::memcmp(out.data(), expected.data(), expected.size()) == 0;
}

uint32_t ticks;
uint32_t cancelAtTick;
void OnTick() {
  if (ticks++ == cancelAtTick) CancelBlockStream();
}

bool CancelledDecodeKeepsAPrefix(const std::vector<uint8_t>& source, const std::vector<uint8_t>& expected,
                                 uint32_t tick) {
  std::vector<uint8_t> out(expected.size() + 1);
  ticks = 0;
  cancelAtTick = tick;
  StreamTickHook = OnTick;
  SetStreamEndpoints(0, out.data(), static_cast<uint32_t>(expected.size()), static_cast<uint32_t>(source.size()));
  int result = DecodeStream(const_cast<uint8_t*>(source.data()), INVALID_HANDLE_VALUE);
  StreamTickHook = nullptr;
  if (ticks <= tick) return result == 1;  // the decode ended first
  if (result != 0) return false;
  uint32_t sure = StreamBytesWritten > LzhufLongestMatch ? StreamBytesWritten - LzhufLongestMatch : 0;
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
  if (!DecodesTo(followed, input)) std::abort();
  followed.insert(followed.end(), 32, 0);
  if (!DecodesTo(followed, input)) std::abort();
  followed.resize(stream.size());
  followed.insert(followed.end(), stream.begin(), stream.end());
  if (!DecodesTo(followed, input)) std::abort();
  if (!CancelledDecodeKeepsAPrefix(stream, input, data[0] >> 1)) std::abort();
  return 0;
}
