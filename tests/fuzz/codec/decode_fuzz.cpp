// DecodeStream over arbitrary bytes from memory into a bounded memory area, on
// one context.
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

bool OnTick(void*) { return ticks++ != cancelAtTick; }
bool OnWrite(void*, uint32_t) { return writes++ != cancelAtWrite; }

// One context for every input, as in the runtime: each decode follows the last.
BlockStream decoding;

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
  decoding.hooks.tick = OnTick;
  decoding.hooks.wrote = OnWrite;
  uint32_t written = UINT32_MAX;
  DecodeStatus status =
      DecodeStream(decoding, MemoryEndpoint(source.empty() ? nullptr : source.data(), static_cast<uint32_t>(source.size())),
                   MemoryEndpoint(area.get(), capacity), &written);
  if (written > capacity) std::abort();
  // A cancel always fails the decode; a full area is full; nothing here writes a file.
  if (status == DecodeStatus::Done && (cancelAtWrite < writes || cancelAtTick < ticks)) std::abort();
  if (status == DecodeStatus::DestinationFull && written != capacity) std::abort();
  if (status == DecodeStatus::WriteFailed) std::abort();
  return 0;
}
