#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/block_stream.h"
#include "codec/lzhuf_tree.h"
#include "native/codec/codec_test_support.h"
#include "platform/byte_order.h"

namespace {

// Records the hook calls of one decode: 'T' for a tick, 'W' for a write.
struct HookLog {
  std::string events;
  std::vector<int32_t> writes;
  int cancelAtWrite = -1;  // cancel from the write hook on this call (0-based)
  int cancelAtTick = -1;   // cancel from the tick hook on this call (0-based)
};
bool OnTick(void* user) {
  HookLog* log = static_cast<HookLog*>(user);
  bool go = log->cancelAtTick != static_cast<int>(std::count(log->events.begin(), log->events.end(), 'T'));
  log->events += 'T';
  return go;
}
bool OnWrite(void* user, uint32_t count) {
  HookLog* log = static_cast<HookLog*>(user);
  log->events += 'W';
  bool go = static_cast<int>(log->writes.size()) != log->cancelAtWrite;
  log->writes.push_back(static_cast<int32_t>(count));
  return go;
}

StreamHooks LoggingHooks(HookLog* log) {
  StreamHooks h;
  h.tick = OnTick;
  h.wrote = OnWrite;
  h.user = log;
  return h;
}

class BlockStreamTest : public testing::Test {
 protected:
  DecodeOutcome DecodeFromMemory(const std::vector<uint8_t>& source, uint32_t capacity) {
    return ::DecodeFromMemory(LoggingHooks(&hooks), source, capacity);
  }
  DecodeOutcome DecodeFromFile(const std::vector<uint8_t>& source) {
    return ::DecodeFromFile(LoggingHooks(&hooks), source);
  }
  HookLog hooks;
};

std::vector<uint8_t> LengthBlock(uint32_t length) {
  std::vector<uint8_t> data(4);
  StoreLe32(data.data(), length);
  return RcBlock(data);
}

TEST(RcChecksum, SeedPlusTheSumOfTheDataModulo65536) {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> few = {1, 2, 3};
  const std::vector<uint8_t> many(300, 0xFF);  // the sum wraps around
  EXPECT_EQ(RcChecksum(none.data(), 0), 0x68A5);
  EXPECT_EQ(RcChecksum(few.data(), 3), 0x68AB);
  EXPECT_EQ(RcChecksum(many.data(), 300), static_cast<uint16_t>(0x68A5 + 300 * 0xFF));
}

TEST_F(BlockStreamTest, EmptyStreamWritesNothingAndReportsZeroOnce) {
  std::vector<uint8_t> stream = LengthBlock(0);
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    hooks = HookLog{};
    // Whatever follows block 0 is never read for an empty stream.
    DecodeOutcome out = fromFile ? DecodeFromFile(Concat(stream, {1, 2, 3}))
                                 : DecodeFromMemory(Concat(stream, {1, 2, 3}), 0);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.bytesWritten, 0u);
    EXPECT_TRUE(out.output.empty());
    EXPECT_EQ(hooks.writes, std::vector<int32_t>{0});
    EXPECT_EQ(hooks.events, "TTW") << "block read, before the write, the write";
    if (fromFile) {
      EXPECT_EQ(out.sourceOffset, 10u);
    }
  }
}

TEST_F(BlockStreamTest, BadLengthBlockWritesNothing) {
  std::vector<uint8_t> good = Framed(TextBytes(3000, 1));
  struct Case {
    const char* name;
    size_t offset;
    uint8_t xorValue;
  };
  const Case cases[] = {{"checksum", 2, 0x01}, {"tag", 0, 0x20}, {"length 11", 4, 0x01},
                        {"unpacked length byte", 6, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    bad[c.offset] ^= c.xorValue;
    hooks = HookLog{};
    DecodeOutcome out = DecodeFromMemory(bad, 4000);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytesWritten, 0u);
    EXPECT_EQ(hooks.writes, std::vector<int32_t>{0});
  }
}

// A refused block fails the decode; what was decoded before it is still written,
// plus at most the symbol that was being decoded.
TEST_F(BlockStreamTest, RefusedBlockKeepsTheBytesDecodedSoFar) {
  std::vector<uint8_t> data = TextBytes(120000, 2);
  std::vector<uint8_t> good = Framed(data);
  ASSERT_GT(good.size(), 10u + 2 * RcBlockSize + 100);
  size_t block2 = 10 + RcBlockSize;  // start of the second code block
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  std::vector<Case> cases;
  auto flipped = [&](size_t at) {
    std::vector<uint8_t> s = good;
    s[at] ^= 0x10;
    return s;
  };
  cases.push_back({"wrong tag", flipped(block2 + 1)});
  cases.push_back({"checksum", flipped(block2 + 3)});
  cases.push_back({"data byte", flipped(block2 + 500)});
  std::vector<uint8_t> shortLength = good;
  StoreLe16(shortLength.data() + block2 + 4, 5);
  cases.push_back({"length below 6", shortLength});
  cases.push_back({"file ends inside the block",
                   std::vector<uint8_t>(good.begin(), good.begin() + block2 + 3000)});
  cases.push_back({"file ends after a block", std::vector<uint8_t>(good.begin(), good.begin() + block2)});
  cases.push_back({"file ends inside the header",
                   std::vector<uint8_t>(good.begin(), good.begin() + block2 + 4)});
  for (const Case& c : cases) {
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
      SCOPED_TRACE(std::string(c.name) + (fromFile ? " from file" : " from memory"));
      hooks = HookLog{};
      DecodeOutcome out = fromFile ? DecodeFromFile(c.stream)
                                   : DecodeFromMemory(c.stream, static_cast<uint32_t>(data.size()));
      EXPECT_EQ(out.result, 0);
      EXPECT_EQ(out.bytesWritten, out.output.size());
      EXPECT_GT(out.output.size(), RcBlockSize) << "the first block decoded";
      ASSERT_LT(out.output.size(), data.size());
      size_t sure = out.output.size() - LzhufLongestMatch;
      EXPECT_TRUE(std::equal(out.output.begin(), out.output.begin() + sure, data.begin()));
      EXPECT_EQ(hooks.writes.back(), static_cast<int32_t>(out.output.size() % StreamBufferSize));
    }
  }
}

TEST_F(BlockStreamTest, BytesAfterTheLastBlockAreNeverChecked) {
  std::vector<uint8_t> data = TextBytes(30000, 3);
  std::vector<uint8_t> stream = Framed(data);
  const std::vector<std::vector<uint8_t>> followers = {
      RandomBytes(20000, 9), {'R', 'C', 0, 0, 0xFF, 0xFF}, std::vector<uint8_t>(3, 0xFF), {}};
  for (size_t k = 0; k < followers.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<uint8_t> source = Concat(stream, followers[k]);
    DecodeOutcome mem = DecodeFromMemory(source, static_cast<uint32_t>(data.size()));
    DecodeOutcome file = DecodeFromFile(source);
    EXPECT_EQ(mem.result, 1);
    EXPECT_EQ(file.result, 1);
    EXPECT_EQ(mem.output, data);
    EXPECT_EQ(file.output, data);
    // The last block is read with up to 10240 - L bytes after it.
    size_t lastBlock = stream.size() - (stream.size() - 10) % RcBlockSize;
    size_t expected = std::min(source.size(), lastBlock + RcBlockSize);
    EXPECT_EQ(file.sourceOffset, expected);
  }
}

TEST_F(BlockStreamTest, CancelFromTheWriteHookDuringAFlush) {
  std::vector<uint8_t> data = TextBytes(50000, 4);
  std::vector<uint8_t> stream = Framed(data);
  hooks.cancelAtWrite = 0;
  DecodeOutcome out = DecodeFromMemory(stream, static_cast<uint32_t>(data.size()));
  EXPECT_EQ(out.result, 0);
  ASSERT_EQ(hooks.writes.size(), 2u) << "the flush, then the final write";
  EXPECT_EQ(hooks.writes[0], static_cast<int32_t>(StreamBufferSize));
  EXPECT_LT(hooks.writes[1], static_cast<int32_t>(LzhufLongestMatch)) << "rest of one match";
  EXPECT_EQ(out.output, std::vector<uint8_t>(data.begin(), data.begin() + out.output.size()));
}

TEST_F(BlockStreamTest, CancelDuringTheFinalWriteStillFails) {
  std::vector<uint8_t> data = TextBytes(5000, 5);
  hooks.cancelAtWrite = 0;
  DecodeOutcome out = DecodeFromMemory(Framed(data), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.output, data);
}

// A cancel from any tick ends the decode after the symbol in progress: what was
// decoded before it is written, and the later the tick, the more. (A tick on an
// input byte makes the rest of that symbol's code read as the end of input, so
// its bytes, at most one match, are not checked.)
TEST_F(BlockStreamTest, CancelFromATickKeepsWhatWasDecoded) {
  std::vector<uint8_t> data = Concat(TextBytes(30000, 7), RandomBytes(12000, 8));
  std::vector<uint8_t> stream = Framed(data, true);
  uint32_t before = 0;
  int tick = 0;
  for (;; ++tick) {
    ASSERT_LT(tick, 200);
    hooks = HookLog();
    hooks.cancelAtTick = tick;
    DecodeOutcome out = DecodeFromMemory(stream, static_cast<uint32_t>(data.size()));
    if (out.result == 1) {  // the decode ended before this tick
      EXPECT_EQ(out.output, data);
      break;
    }
    ASSERT_EQ(out.result, 0) << "tick " << tick;
    size_t sure = out.output.size() > LzhufLongestMatch ? out.output.size() - LzhufLongestMatch : 0;
    EXPECT_TRUE(std::equal(out.output.begin(), out.output.begin() + sure, data.begin())) << "tick " << tick;
    EXPECT_GE(out.bytesWritten, before) << "tick " << tick;
    before = out.bytesWritten;
  }
  EXPECT_GT(tick, 40) << "one tick per 1024 bytes moved, at least";
}

// One tick per block read, one before every write, and one per 1024 bytes moved
// (input taken without a refill plus output stored without a flush).
TEST_F(BlockStreamTest, HooksFollowTheRhythm) {
  std::vector<uint8_t> data = RandomBytes(3 * StreamBufferSize + 5, 6);
  std::vector<uint8_t> stream = Framed(data);
  DecodeOutcome out = DecodeFromMemory(stream, static_cast<uint32_t>(data.size()));
  ASSERT_EQ(out.result, 1);
  EXPECT_EQ(hooks.writes, (std::vector<int32_t>{10240, 10240, 10240, 5}));
  ASSERT_EQ(hooks.events.front(), 'T');
  for (size_t i = 0; i < hooks.events.size(); ++i) {
    if (hooks.events[i] == 'W') {
      EXPECT_EQ(hooks.events[i - 1], 'T') << "event " << i;
    }
  }
  size_t codeBytes = stream.size() - 10;
  size_t blocks = 1 + (codeBytes + RcBlockSize - 1) / RcBlockSize;
  size_t ticks = std::count(hooks.events.begin(), hooks.events.end(), 'T');
  // Input calls: the 4 length bytes and the code bytes, give or take the read-ahead
  // (the surplus bytes may or may not be taken).
  size_t inputLow = 4 + (codeBytes - 6 * (blocks - 1)) - 2 - (blocks);
  size_t inputHigh = inputLow + 4;
  size_t outputCounted = data.size() - 3;
  size_t low = blocks + 4 + (inputLow + outputCounted) / 1024;
  size_t high = blocks + 4 + (inputHigh + outputCounted) / 1024;
  EXPECT_GE(ticks, low);
  EXPECT_LE(ticks, high);
}

TEST_F(BlockStreamTest, MemoryDestinationIsNeverOverrun) {
  std::vector<uint8_t> data = TextBytes(25000, 7);
  std::vector<uint8_t> stream = Framed(data);
  for (uint32_t capacity : {0u, 1u, 10239u, 10240u, 10241u, 24999u}) {
    SCOPED_TRACE(capacity);
    hooks = HookLog{};
    DecodeOutcome out = DecodeFromMemory(stream, capacity);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytesWritten, capacity);
    EXPECT_EQ(out.output, std::vector<uint8_t>(data.begin(), data.begin() + capacity));
  }
  EXPECT_EQ(DecodeFromMemory(stream, 25000).result, 1);
  EXPECT_EQ(DecodeFromMemory(stream, 25001).result, 1);
}

TEST_F(BlockStreamTest, MemorySourceEndsWhereItsLengthSays) {
  std::vector<uint8_t> data = TextBytes(25000, 8);
  std::vector<uint8_t> stream = Framed(data);
  for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, size_t{200}, stream.size() - 3}) {
    SCOPED_TRACE(cut);
    DecodeOutcome out =
        DecodeFromMemory(std::vector<uint8_t>(stream.begin(), stream.begin() + cut), 25000);
    EXPECT_EQ(out.result, 0);
  }
}

TEST_F(BlockStreamTest, OneContextDecodesFromMemoryThenFromFiles) {
  std::vector<uint8_t> data = TextBytes(5000, 9);
  std::vector<uint8_t> stream = Framed(data);
  ASSERT_EQ(DecodeFromMemory(stream, 5000).result, 1);
  DecodeOutcome file = DecodeFromFile(stream);
  EXPECT_EQ(file.result, 1);
  EXPECT_EQ(file.bytesWritten, 5000u);
  EXPECT_EQ(file.output, data);
}

bool ObserveTwice(void* user, uint8_t*, uint32_t length) {
  auto* observed = static_cast<std::vector<uint32_t>*>(user);
  observed->push_back(length);
  return observed->size() < 2;
}

TEST_F(BlockStreamTest, ObserverSeesBuffersUntilItDeclines) {
  std::vector<uint8_t> data = TextBytes(4 * StreamBufferSize + 7, 10);
  std::vector<uint32_t> observed;
  StreamHooks h;
  h.observe = ObserveTwice;
  h.user = &observed;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    observed.clear();
    DecodeOutcome out = ::DecodeFromMemory(h, Framed(data), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(observed, (std::vector<uint32_t>{10240, 10240})) << "each decode observes afresh";
  }
}

// Every way a decode ends, told apart by its status; the bytes written are
// the decode's own count.
TEST_F(BlockStreamTest, StatusTellsHowTheDecodeEnded) {
  std::vector<uint8_t> data = Concat(TextBytes(10000, 12), RandomBytes(30000, 12));
  std::vector<uint8_t> good = Framed(data);
  size_t block2 = 10 + RcBlockSize;
  ASSERT_GT(good.size(), block2 + RcBlockSize);
  std::vector<uint8_t> damaged = good;
  damaged[block2 + 500] ^= 0x10;
  std::vector<uint8_t> cut(good.begin(), good.begin() + block2 + 3000);
  std::vector<uint8_t> badLength = good;
  StoreLe16(badLength.data() + block2 + 4, 5);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* stream;
    uint32_t capacity;
    int cancelAtTick;
    DecodeStatus status;
  } cases[] = {
      {"whole stream", &good, 40000, -1, DecodeStatus::Done},
      {"a data byte changed", &damaged, 40000, -1, DecodeStatus::DamagedBlock},
      {"a length below the header", &badLength, 40000, -1, DecodeStatus::DamagedBlock},
      {"source ends inside a block", &cut, 40000, -1, DecodeStatus::InputEnded},
      {"destination one byte short", &good, 39999, -1, DecodeStatus::DestinationFull},
      {"a tick hook says stop", &good, 40000, 3, DecodeStatus::Cancelled},
      {"damage after the stop", &damaged, 40000, 3, DecodeStatus::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks = HookLog{};
    hooks.cancelAtTick = c.cancelAtTick;
    DecodeOutcome out = DecodeFromMemory(*c.stream, c.capacity);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.bytesWritten, out.output.size());
    if (c.status == DecodeStatus::Done) {
      EXPECT_EQ(out.output, data);
    }
  }
}

// Without a destination the data are checked and counted, and dropped.
TEST(BlockStreamContexts, NoDestinationChecksAndCounts) {
  std::vector<uint8_t> data = Concat(TextBytes(15000, 17), RandomBytes(15000, 17));
  std::vector<uint8_t> good = Framed(data);
  std::vector<uint8_t> damaged = good;
  damaged[good.size() - 20] ^= 0x01;
  static BlockStream stream;
  uint32_t written = 0;
  EXPECT_EQ(DecodeStream(stream, MemoryEndpoint(good.data(), static_cast<uint32_t>(good.size())), NoEndpoint(),
                         &written),
            DecodeStatus::Done);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(DecodeStream(stream, MemoryEndpoint(damaged.data(), static_cast<uint32_t>(damaged.size())),
                         NoEndpoint(), &written),
            DecodeStatus::DamagedBlock);
  EXPECT_LT(written, data.size());
}

// A file that takes nothing (a full disk) fails the decode, which still runs to
// the end of the data: damage found later is reported instead.
TEST_F(BlockStreamTest, RefusedWriteIsReportedAfterTheDataAreChecked) {
  HANDLE full = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (full == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full";
  std::vector<uint8_t> data = RandomBytes(40000, 13);
  std::vector<uint8_t> good = Framed(data);
  ASSERT_GT(good.size(), 10 + 3 * RcBlockSize);
  std::vector<uint8_t> damaged = good;
  damaged[good.size() - 20] ^= 0x01;  // in the last block
  struct Case {
    const char* name;
    const std::vector<uint8_t>* stream;
    DecodeStatus status;
  } cases[] = {{"sound data", &good, DecodeStatus::WriteFailed},
               {"damaged data", &damaged, DecodeStatus::DamagedBlock}};
  static BlockStream stream;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks = HookLog{};
    stream.hooks = LoggingHooks(&hooks);
    uint32_t written = 99;
    DecodeStatus status = DecodeStream(
        stream, MemoryEndpoint(c.stream->data(), static_cast<uint32_t>(c.stream->size())), FileEndpoint(full),
        &written);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(written, 0u);
    EXPECT_GE(hooks.writes.size(), 2u) << "the decode went on after the first refused write";
  }
  CloseHandle(full);
}

// Two contexts decode at the same time: while one is in the middle of its
// stream, its tick hook runs whole decodes on the other.
struct Interleaved {
  BlockStream* other;
  const std::vector<uint8_t>* stream;
  std::vector<uint8_t> out;
  int decodes = 0;
  bool allExact = true;
  const std::vector<uint8_t>* expected;
};

bool DecodeTheOther(void* user) {
  auto* run = static_cast<Interleaved*>(user);
  if (run->decodes % 8 == 0 || run->decodes < 8) {
    std::vector<uint8_t> out(run->expected->size());
    DecodeStatus status =
        DecodeStream(*run->other, MemoryEndpoint(run->stream->data(), static_cast<uint32_t>(run->stream->size())),
                     MemoryEndpoint(out.data(), static_cast<uint32_t>(out.size())));
    run->allExact = run->allExact && status == DecodeStatus::Done && out == *run->expected;
  }
  ++run->decodes;
  return true;
}

TEST(BlockStreamContexts, TwoContextsDecodeInterleaved) {
  std::vector<uint8_t> first = Concat(TextBytes(60000, 14), RandomBytes(9000, 15));
  std::vector<uint8_t> second = TextBytes(23000, 16);
  std::vector<uint8_t> firstStream = Framed(first, true);
  std::vector<uint8_t> secondStream = Framed(second);
  static BlockStream a;
  static BlockStream b;
  Interleaved run{&b, &secondStream, {}, 0, true, &second};
  a.hooks.tick = DecodeTheOther;
  a.hooks.user = &run;
  std::vector<uint8_t> out(first.size());
  uint32_t written = 0;
  DecodeStatus status =
      DecodeStream(a, MemoryEndpoint(firstStream.data(), static_cast<uint32_t>(firstStream.size())),
                   MemoryEndpoint(out.data(), static_cast<uint32_t>(out.size())), &written);
  EXPECT_EQ(status, DecodeStatus::Done);
  EXPECT_EQ(written, first.size());
  EXPECT_EQ(out, first);
  EXPECT_GT(run.decodes, 50);
  EXPECT_TRUE(run.allExact) << "every decode on the other context gave its own bytes";
}

// Below 8 bytes the refill rule ends input before the first code block: the
// decoder runs on zero bits alone, and whatever follows block 0 is not read.
TEST_F(BlockStreamTest, ShortStreamDecodesFromEndOfInputAlone) {
  std::vector<uint8_t> stream = Concat(LengthBlock(5), {'n', 'o', 't', ' ', 'a', ' ', 'b', 'l', 'o', 'c', 'k'});
  DecodeOutcome out = DecodeFromFile(stream);
  EXPECT_EQ(out.result, 1);
  // A match is always copied whole, so the output may run past the length.
  ASSERT_GE(out.output.size(), 5u);
  EXPECT_LE(out.output.size(), 5u + LzhufLongestMatch - 1);
  // Eight zero bits lead from the fresh tree's root to the leaf of 't'.
  EXPECT_EQ(out.output[0], 't');
  EXPECT_EQ(out.sourceOffset, 10u);
}

// The output still expected is a signed 32-bit count: a declared length above
// 2^31 - 1 is refused before anything is decoded, and the largest it holds
// decodes as any other (here until the source ends after the real code).
TEST_F(BlockStreamTest, DeclaredLengthBeyondTheCountIsRefused) {
  std::vector<uint8_t> data = TextBytes(3000, 21);
  std::vector<uint8_t> framed = Framed(data);
  std::vector<uint8_t> code(framed.begin() + RcLengthBlockSize, framed.end());
  struct Case {
    uint32_t length;
    DecodeStatus status;
  } cases[] = {
      {0x7FFFFFFF, DecodeStatus::InputEnded},  // MaxStreamLength, the largest accepted
      {0x80000000, DecodeStatus::DamagedBlock},
      {0x80000800, DecodeStatus::DamagedBlock},  // its first full buffer overflowed the count
      {0xFFFFFFFF, DecodeStatus::DamagedBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "declared 0x" << c.length);
    hooks = HookLog{};
    DecodeOutcome out = DecodeFromMemory(Concat(LengthBlock(c.length), code), 100000);
    EXPECT_EQ(out.status, c.status);
    if (c.status == DecodeStatus::DamagedBlock) {
      EXPECT_EQ(out.bytesWritten, 0u);
      EXPECT_EQ(hooks.writes, std::vector<int32_t>{0});
    } else {
      ASSERT_GE(out.output.size(), data.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.output.begin()));
    }
  }
}

}  // namespace
