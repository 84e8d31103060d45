/*
 * Checks InflateStream against EncodeDeflate: every input shape round-trips at both levels, each
 * kind of damage made from one good stream is refused with its own status, a flipped byte is
 * either refused or still gives the right output, and a tick hook that returns false cancels the
 * decode. Every decode goes through Inflate, which puts guard bytes around the destination and
 * uses small buffers; the size and CRC-32 passed in are what the decoder is told to expect of the
 * output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/deflate_decoder.h"
#include "codec/deflate_encoder.h"
#include "native/codec/codec_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct InflateOutcome {
  InflateStatus status;
  Bytes output;
  uint32_t written;
};

// Inflates packed from memory into a guarded memory area of capacity bytes,
// expecting size and crc, with small buffers so that a stream takes many
// reads and writes.
InflateOutcome Inflate(const Bytes& packed, uint32_t capacity, uint32_t size, uint32_t crc,
                       const StreamHooks& hooks = StreamHooks()) {
  constexpr uint8_t Guard = 0xA5;
  // Eight guard bytes sit on each side of the destination, so the area is capacity + 16 and the
  // destination starts at offset 8.
  Bytes area(capacity + 16, Guard);
  uint8_t input[300], output[700];
  InflateOutcome out;
  out.written = 0;
  // The expected size and CRC go in as one pair; the status is what comes back, and the byte count
  // is reported through out.written.
  out.status = InflateStream(MemoryEndpoint(packed.data(), static_cast<uint32_t>(packed.size())),
                             static_cast<uint32_t>(packed.size()), MemoryEndpoint(area.data() + 8, capacity),
                             {size, crc}, hooks, {input, sizeof input, output, sizeof output}, &out.written);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(area[i], Guard) << "written before the destination";
    EXPECT_EQ(area[8 + capacity + i], Guard) << "written past the destination";
  }
  // Only the bytes the decode reports as written are kept, so a refused decode yields a short
  // output rather than the untouched guard pattern.
  out.output.assign(area.begin() + 8, area.begin() + 8 + out.written);
  return out;
}

// Starting from 0 gives the CRC-32 of the data alone, the value the decoder is handed to compare
// against.
uint32_t Crc(const Bytes& data) { return Crc32Update(0, data.data(), data.size()); }

Bytes Deflated(const Bytes& data, EncodeLevel level = EncodeLevel::Best) {
  Bytes packed;
  // EXPECT rather than ASSERT: a refused encode is recorded and the test goes on with whatever
  // packed holds.
  EXPECT_TRUE(EncodeDeflate(data.data(), data.size(), level, &packed));
  return packed;
}

TEST(Deflate, RoundTripsEveryShapeOfInput) {
  struct Case {
    const char* label;
    Bytes data;
  } cases[] = {
      {"one byte", {42}},
      {"text across many buffers", TextBytes(100000, 1)},
      {"random bytes (stored blocks)", RandomBytes(70000, 2)},
      {"a long run", Bytes(200000, 'x')},
  };
  for (const Case& c : cases) {
    for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
      SCOPED_TRACE(std::string(c.label) + (level == EncodeLevel::Best ? ", best" : ", fast"));
      Bytes packed = Deflated(c.data, level);
      // Capacity and expected size are both exactly the input's length, so any extra output would
      // fail as DestinationFull or hit a guard.
      InflateOutcome out = Inflate(packed, static_cast<uint32_t>(c.data.size()),
                                   static_cast<uint32_t>(c.data.size()), Crc(c.data));
      EXPECT_EQ(out.status, InflateStatus::Done) << InflateStatusText(out.status);
      EXPECT_EQ(out.output, c.data);
    }
  }
}

// Each way a row's stream can be wrong, made from one good stream, refused
// with the status that names it; none writes past the row's size.
TEST(Deflate, DamagedStreamsAreRefusedWithTheirStatus) {
  const Bytes data = TextBytes(20000, 4);
  const Bytes good = Deflated(data);
  const uint32_t size = static_cast<uint32_t>(data.size()), crc = Crc(data);
  Bytes cut(good.begin(), good.end() - 1);
  Bytes cutHalf(good.begin(), good.begin() + good.size() / 2);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes badType = good;
  // The first block header is the low three bits of byte 0, and bits 1 and 2 of that header are
  // the type.
  badType[0] |= 0x06;  // block type 3, which deflate does not have
  struct Case {
    const char* label;
    Bytes packed;
    uint32_t size, capacity, crc;
    InflateStatus status;
  } cases[] = {
      {"its last byte cut", cut, size, size, crc, InflateStatus::StreamCut},
      {"cut in half", cutHalf, size, size, crc, InflateStatus::StreamCut},
      {"no code at all", {}, size, size, crc, InflateStatus::StreamCut},
      {"a byte after its end", trailing, size, size, crc, InflateStatus::TrailingData},
      {"a wrong CRC-32", good, size, size, crc ^ 1, InflateStatus::CrcMismatch},
      {"a row one byte longer", good, size + 1, size + 1, crc, InflateStatus::SizeMismatch},
      {"a row one byte shorter", good, size - 1, size, crc, InflateStatus::SizeMismatch},
      {"a row of 0 bytes", good, 0, 64, crc, InflateStatus::SizeMismatch},
      {"a reserved block type", badType, size, size, crc, InflateStatus::DamagedStream},
      {"less room than the row", good, size, size - 100, crc, InflateStatus::DestinationFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InflateOutcome out = Inflate(c.packed, c.capacity, c.size, c.crc);
    EXPECT_EQ(out.status, c.status) << InflateStatusText(out.status);
    // Even a refused stream must not report more bytes than the row's size; for the row of 0 bytes
    // that means nothing written into its 64 bytes of room.
    EXPECT_LE(out.written, c.size);
  }
}

TEST(Deflate, EveryFlippedByteIsRefusedOrCaughtByTheChecks) {
  const Bytes data = TextBytes(3000, 5);
  const Bytes good = Deflated(data);
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    // Flipping bit 4 of each byte in turn, one byte per decode.
    bad[i] ^= 0x10;
    InflateOutcome out = Inflate(bad, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size()),
                                 Crc(data));
    // Done only when the flip lands in bits the decoder ignores: then the
    // output is the good one.
    if (out.status == InflateStatus::Done) {
      EXPECT_EQ(out.output, data) << "byte " << i;
    }
  }
}

// Counts calls and returns true for the first two, false on the third: ticks 1 and 2 go on, tick 3
// stops.
bool StopAtThirdTick(void* user) { return ++*static_cast<int*>(user) < 3; }

TEST(Deflate, ATickHookStopsTheDecode) {
  const Bytes data = TextBytes(50000, 6);
  int ticks = 0;
  StreamHooks hooks;
  hooks.tick = StopAtThirdTick;
  hooks.user = &ticks;
  InflateOutcome out = Inflate(Deflated(data), static_cast<uint32_t>(data.size()),
                               static_cast<uint32_t>(data.size()), Crc(data), hooks);
  // The data is large enough that the test expects the third tick to come before the decode is
  // over.
  EXPECT_EQ(out.status, InflateStatus::Cancelled);
  // Exactly 3 shows the decode stopped at the first false and never called the hook again.
  EXPECT_EQ(ticks, 3);
}

}  // namespace
