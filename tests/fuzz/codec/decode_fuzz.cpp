// DecodeStream over arbitrary bytes from memory into a bounded memory area.
// Input: capacity (16-bit LE), when a hook cancels (0x00..0x7F: on that write,
// 0x80..0xFE: on tick n - 0x80, 0xFF: never), then the source bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/block_stream.h"
#include "platform/byte_order.h"

namespace {

uint32_t writes;
uint32_t cancelAtWrite;
uint32_t ticks;
uint32_t cancelAtTick;

void OnTick() {
  if (ticks++ == cancelAtTick) CancelBlockStream();
}
void OnWrite(int32_t) {
  if (writes++ == cancelAtWrite) CancelBlockStream();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t capacity = LoadLe16(data);
  cancelAtWrite = data[2] < 0x80 ? data[2] : UINT32_MAX;
  cancelAtTick = data[2] >= 0x80 && data[2] != 0xFF ? data[2] - 0x80u : UINT32_MAX;
  writes = 0;
  ticks = 0;
  // Exact-size copies: a read or write past either area is a sanitizer error.
  std::vector<uint8_t> source(data + 3, data + size);
  std::unique_ptr<uint8_t[]> area(new uint8_t[capacity]);
  StreamTickHook = OnTick;
  StreamWriteHook = OnWrite;
  SetStreamEndpoints(0, area.get(), capacity, static_cast<uint32_t>(source.size()));
  int result = DecodeStream(source.empty() ? nullptr : source.data(), INVALID_HANDLE_VALUE);
  StreamTickHook = nullptr;
  StreamWriteHook = nullptr;
  if (StreamBytesWritten > capacity) std::abort();
  // A cancel always fails the decode.
  if (result == 1 && (cancelAtWrite < writes || cancelAtTick < ticks)) std::abort();
  return 0;
}
