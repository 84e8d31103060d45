// DecodeStream over arbitrary bytes from memory into a bounded memory area.
// Input: capacity (16-bit LE), the write on which the write hook cancels
// (0xFF: never), then the source bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/block_stream.h"
#include "platform/byte_order.h"

namespace {

uint32_t writes;
uint32_t cancelAt;
uint32_t ticks;

void OnTick() { ++ticks; }
void OnWrite(int32_t) {
  if (writes++ == cancelAt) CancelBlockStream();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t capacity = LoadLe16(data);
  cancelAt = data[2] == 0xFF ? UINT32_MAX : data[2];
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
  if (result == 1 && cancelAt < writes) std::abort();  // a cancel always fails the decode
  return 0;
}
