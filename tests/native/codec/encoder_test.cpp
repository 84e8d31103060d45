#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/block_stream.h"
#include "codec/lzhuf_encoder.h"
#include "codec/lzhuf_tree.h"
#include "native/codec/codec_test_support.h"

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

// Random bytes whose framed stream ends with a full 10240-byte block, that is
// whose code (with its surplus bytes) is a multiple of 10234 bytes.
std::vector<uint8_t> FullLastBlockInput() {
  for (size_t n = 9800; n < 10400; ++n) {
    std::vector<uint8_t> data = RandomBytes(n, 77);
    std::vector<uint8_t> framed;
    if (EncodeBlockStream(data.data(), n, EncodeLevel::Fast, &framed) &&
        (framed.size() - RcLengthBlockSize) % RcBlockSize == 0) {
      return data;
    }
  }
  ADD_FAILURE() << "no input with a full last block";
  return {};
}

std::vector<Input> RoundTripInputs() {
  std::vector<Input> inputs = {
      {"empty", {}},
      {"8 bytes", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}},
      {"9 bytes", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"8 spaces", std::vector<uint8_t>(8, ' ')},
      {"run of one byte", std::vector<uint8_t>(100000, 0x41)},
      {"run of spaces", std::vector<uint8_t>(5000, ' ')},
      {"text", TextBytes(200000, 11)},
      {"random", RandomBytes(50000, 12)},
      {"output of one buffer", TextBytes(StreamBufferSize, 13)},
      {"output of two buffers", RandomBytes(2 * StreamBufferSize, 14)},
      // About 32500 symbols drive the root's weight to 0x8000.
      {"rebuilds the tree", RandomBytes(70000, 15)},
      {"code fills its last block", FullLastBlockInput()},
  };
  std::vector<uint8_t> mixed = TextBytes(30000, 16);
  std::vector<uint8_t> noise = RandomBytes(30000, 17);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 3000, 0);
  inputs.push_back({"text, noise and zeros", mixed});
  return inputs;
}

void ExpectDecodes(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data,
                   const std::vector<uint8_t>& other) {
  struct Follower {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Follower followers[] = {
      {"nothing", {}}, {"zeros", std::vector<uint8_t>(32, 0)}, {"another stream", other}};
  for (const Follower& f : followers) {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> source = Concat(stream, f.bytes);
    DecodeOutcome mem = DecodeFromMemory(source, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(mem.result, 1);
    EXPECT_TRUE(mem.output == data) << "memory: " << mem.output.size() << " bytes";
    DecodeOutcome file = DecodeFromFile(source);
    EXPECT_EQ(file.result, 1);
    EXPECT_TRUE(file.output == data) << "file: " << file.output.size() << " bytes";
  }
}

TEST(LzhufEncoder, RoundTripsThroughDecodeStream) {
  std::vector<uint8_t> other = Framed(TextBytes(900, 99));
  for (const Input& input : RoundTripInputs()) {
    for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
      SCOPED_TRACE(input.name + (level == EncodeLevel::Best ? " (best)" : " (fast)"));
      std::vector<uint8_t> stream;
      ASSERT_TRUE(EncodeBlockStream(input.data.data(), input.data.size(), level, &stream));
      ExpectDecodes(stream, input.data, other);
      if (input.data.empty()) {
        EXPECT_EQ(stream.size(), RcLengthBlockSize) << "block 0 alone";
      }
    }
  }
}

TEST(LzhufEncoder, CompressesWhatRepeats) {
  std::vector<uint8_t> text = TextBytes(200000, 21);
  std::vector<uint8_t> fast = Framed(text);
  std::vector<uint8_t> best = Framed(text, true);
  EXPECT_LT(fast.size(), text.size() / 3);
  EXPECT_LE(best.size(), fast.size());
  std::vector<uint8_t> run(100000, 7);
  EXPECT_LT(Framed(run).size(), 2500u);
}

TEST(LzhufEncoder, OutputDependsOnlyOnTheInput) {
  std::vector<uint8_t> data = Concat(TextBytes(40000, 22), RandomBytes(5000, 23));
  for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    std::vector<uint8_t> unrelated;
    ASSERT_TRUE(EncodeBlockStream(data.data(), data.size(), level, &a));
    ASSERT_TRUE(EncodeBlockStream(data.data(), 30000, level, &unrelated));
    ASSERT_TRUE(EncodeBlockStream(data.data(), data.size(), level, &b));
    EXPECT_EQ(a, b);
  }
}

// Below 8 bytes the decoder never reads the code, so such a stream is only
// handed out when the decoder's substitute bits happen to give the input.
TEST(LzhufEncoder, ShortInputsAreRefusedUnlessTheyDecode) {
  for (size_t n = 1; n < 8; ++n) {
    for (uint8_t fill : {uint8_t{'x'}, uint8_t{'t'}}) {
      SCOPED_TRACE(n);
      std::vector<uint8_t> data(n, fill);
      std::vector<uint8_t> stream;
      if (EncodeBlockStream(data.data(), n, EncodeLevel::Fast, &stream)) {
        ExpectDecodes(stream, data, {});
      } else {
        EXPECT_TRUE(stream.empty());
      }
      if (fill == 'x') {
        EXPECT_TRUE(stream.empty());
      }
    }
  }
  // One 't' is eight zero bits from the fresh tree, exactly what the decoder
  // makes of a missing byte.
  std::vector<uint8_t> stream;
  const uint8_t t = 't';
  EXPECT_TRUE(EncodeBlockStream(&t, 1, EncodeLevel::Fast, &stream));
}

// The decoder refuses a declared length above MaxStreamLength, so the encoder
// never frames one; it refuses such an input before reading any of it.
TEST(LzhufEncoder, InputsBeyondTheDecodersLimitAreRefused) {
  const uint8_t byte = 'x';
  std::vector<size_t> sizes = {size_t{MaxStreamLength} + 1, 0xFFFFFFFFu};
  if (sizeof(size_t) > 4) sizes.push_back(static_cast<size_t>(uint64_t{1} << 32 | 1));  // 1 once cut to 32 bits
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> stream = {1};
    EXPECT_FALSE(EncodeBlockStream(&byte, size, EncodeLevel::Fast, &stream));
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(EncodeParse(&byte, size, {}, &stream), ParseResult::BadParse);
  }
}

TEST(LzhufEncoder, MatchOfSixtyAtOffsetZeroRepeatsTheLiteral) {
  std::vector<uint8_t> data(61, 'q');
  std::vector<uint8_t> stream;
  ASSERT_EQ(EncodeParse(data.data(), data.size(), {{1, 'q'}, {60, 0}}, &stream), ParseResult::Exact);
  ExpectDecodes(stream, data, {});
}

TEST(LzhufEncoder, FirstMatchMayCopyTheSpaces) {
  std::vector<uint8_t> data(70, ' ');
  data.push_back('!');
  std::vector<uint8_t> stream;
  // Sources in the spaces: the last one before the data, and one 4035 back.
  ASSERT_EQ(EncodeParse(data.data(), data.size(), {{60, 0}, {10, 4035}, {1, '!'}}, &stream),
            ParseResult::Exact);
  ExpectDecodes(stream, data, {});
  ASSERT_TRUE(EncodeBlockStream(data.data(), data.size(), EncodeLevel::Best, &stream));
  EXPECT_LT(stream.size(), 30u);
}

// The window's last 60 positions still hold the previous decode's bytes when a
// stream starts; a match must not reach them.
TEST(LzhufEncoder, StaleWindowBytesAreNeverNamed) {
  std::vector<uint8_t> data(40, ' ');
  std::vector<uint8_t> stream;
  EXPECT_EQ(EncodeParse(data.data(), data.size(), {{40, 4095}}, &stream), ParseResult::BadParse);
  EXPECT_EQ(EncodeParse(data.data(), data.size(), {{40, 4059}}, &stream), ParseResult::BadParse);
  EXPECT_EQ(EncodeParse(data.data(), data.size(), {{40, 4035}}, &stream), ParseResult::Exact);
  // Fill the stale positions with something else, then decode streams that
  // start with the bytes a stale reference would need.
  std::vector<uint8_t> noise = RandomBytes(5000, 31);
  for (const std::vector<uint8_t>& d :
       {std::vector<uint8_t>(200, 0), Concat(std::vector<uint8_t>(3000, ' '), noise)}) {
    ASSERT_EQ(DecodeFromMemory(Framed(noise), 5000).output, noise);
    EXPECT_EQ(DecodeFromMemory(Framed(d, true), static_cast<uint32_t>(d.size())).output, d);
    ASSERT_EQ(DecodeFromMemory(Framed(noise), 5000).output, noise);
    EXPECT_EQ(DecodeFromMemory(Framed(d), static_cast<uint32_t>(d.size())).output, d);
  }
}

TEST(LzhufEncoder, BadParsesAreRefused) {
  std::vector<uint8_t> data = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'};
  std::vector<uint8_t> s;
  EXPECT_EQ(EncodeParse(data.data(), data.size(), {{1, 'a'}, {1, 'b'}, {1, 'c'}, {6, 2}}, &s),
            ParseResult::Exact);
  const std::vector<std::vector<LzhufStep>> bad = {
      {{1, 'a'}, {1, 'b'}, {1, 'c'}, {6, 1}},          // wrong bytes
      {{1, 'a'}, {1, 'b'}, {1, 'c'}, {5, 2}},          // short of the end
      {{1, 'a'}, {1, 'b'}, {1, 'c'}, {7, 2}},          // past the end
      {{1, 'a'}, {1, 'b'}, {1, 'c'}, {2, 2}, {4, 2}},  // match below 3
      {{1, 'x'}},
  };
  for (size_t k = 0; k < bad.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(EncodeParse(data.data(), data.size(), bad[k], &s), ParseResult::BadParse);
  }
}

// The encoder's replay of the decoder's end rules against the decoder itself:
// streams whose last block boundary falls among the code of the last bytes,
// with literals and with matches at the end (zero bits and one-bits stand in
// for the missing bytes there).
TEST(LzhufEncoder, EndRuleVerdictMatchesTheDecoder) {
  int exact = 0;
  int notExact = 0;
  for (size_t n = 9700; n < 10300; n += 1) {
    std::vector<uint8_t> data = RandomBytes(n, 41);
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<LzhufStep> parse;
      size_t literals = shape == 0 ? n : n - 7;
      for (size_t i = 0; i < literals; ++i) parse.push_back({1, data[i]});
      if (shape == 1) {  // one match of 7 at the end, from 4000 bytes back
        for (size_t i = 0; i < 7; ++i) data[literals + i] = data[literals - 4000 + i];
        parse.push_back({7, 3999});
      } else if (shape == 2) {  // a match of 4 then 3 literals
        for (size_t i = 0; i < 4; ++i) data[literals + i] = data[literals - 100 + i];
        parse.push_back({4, 99});
        for (size_t i = 4; i < 7; ++i) parse.push_back({1, data[literals + i]});
      }
      std::vector<uint8_t> stream;
      ParseResult verdict = EncodeParse(data.data(), n, parse, &stream);
      ASSERT_NE(verdict, ParseResult::BadParse) << n << " shape " << shape;
      DecodeOutcome out = DecodeFromMemory(stream, static_cast<uint32_t>(n));
      bool decodes = out.result == 1 && out.output == data;
      SCOPED_TRACE(testing::Message() << "n " << n << " shape " << shape);
      EXPECT_EQ(verdict == ParseResult::Exact, decodes);
      (verdict == ParseResult::Exact ? exact : notExact) += 1;
      // The encoder hands out only streams that decode; random bytes leave it
      // too few other parses to escape the rule with, and are refused.
      std::vector<uint8_t> framed;
      if (verdict == ParseResult::NotExact &&
          EncodeBlockStream(data.data(), n, EncodeLevel::Fast, &framed)) {
        ExpectDecodes(framed, data, {});
      }
    }
  }
  EXPECT_GT(notExact, 5) << "the sweep should meet the end rule";
  EXPECT_GT(exact, 1000);
}

// Compressible data near a block boundary: whenever the end rule meets the
// code of the last bytes, the encoder re-encodes the tail so that it decodes.
TEST(LzhufEncoder, TailReencodingKeepsCompressibleStreams) {
  const std::vector<uint8_t> text = TextBytes(140000, 51);
  for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
    auto encode = [&](size_t n) {
      std::vector<uint8_t> stream;
      EXPECT_TRUE(EncodeBlockStream(text.data(), n, level, &stream)) << n;
      return stream;
    };
    // The shortest prefix whose code needs a second block.
    size_t lo = 1000;
    size_t hi = text.size();
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      (encode(mid).size() > RcLengthBlockSize + RcBlockSize ? hi : lo) = mid;
    }
    int nearBoundary = 0;
    for (size_t n = hi - 120; n < hi + 120; ++n) {
      SCOPED_TRACE(testing::Message() << "n " << n << (level == EncodeLevel::Best ? " best" : " fast"));
      std::vector<uint8_t> stream = encode(n);
      size_t lastBlockData = (stream.size() - RcLengthBlockSize) % RcBlockSize - RcHeaderSize;
      if (lastBlockData <= 8) ++nearBoundary;
      std::vector<uint8_t> data(text.begin(), text.begin() + n);
      DecodeOutcome out = DecodeFromMemory(stream, static_cast<uint32_t>(n));
      ASSERT_EQ(out.result, 1);
      ASSERT_TRUE(out.output == data);
    }
    EXPECT_GT(nearBoundary, 10);
  }
}

}  // namespace
