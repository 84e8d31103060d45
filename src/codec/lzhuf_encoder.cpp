#include "codec/lzhuf_encoder.h"

#include <cstring>

#include "codec/block_stream.h"
#include "codec/lzhuf_tree.h"
#include "platform/byte_order.h"

namespace {

// Data bytes of a code block (all but the last block carry exactly this many).
inline constexpr uint32_t CodeBlockData = RcBlockSize - RcHeaderSize;  // 10234
// Zero bytes after the code, inside the last block: the decoder reads up to two
// bytes ahead, and these keep that read-ahead inside the stream whatever follows.
inline constexpr uint32_t SurplusBytes = 2;
// The longest input the encoder takes: the decoder counts the output it still
// expects in a signed 32-bit value, and this stays clear of its top.
inline constexpr size_t LongestInput = 0x7FFFFFF0u;
static_assert(LongestInput <= MaxStreamLength, "the decoder refuses longer streams");
inline constexpr uint32_t WindowMask = LzhufWindowSize - 1;

// --- Code writer ---------------------------------------------------------

// What the end check needs of one symbol: where its code starts, how long the
// tree part is, and the prefix length of its offset (0 for a literal).
struct SymbolTrace {
  uint64_t startBit;
  uint32_t treeBits;
  uint32_t offsetPrefixBits;
};

// Codes symbols with the adaptive tree, most significant bit first, and keeps
// track of the decoder's block reads: for every block boundary it notes whether
// the decoder would still read that block (enough output left) or end its
// input there, and remembers the symbols of the last output bytes so that the
// end can be checked bit for bit.
class CodeWriter {
 public:
  CodeWriter(uint32_t unpackedLength, std::vector<uint8_t>* code)
      : length_(unpackedLength), out_(code) {
    InitTree(tree_);
    out_->clear();
    out_->reserve(unpackedLength / 2 + 64);
  }

  void Literal(uint8_t byte) { Symbol(byte, 0, 1); }

  // A match of length 3..60 whose source lies offset + 1 bytes back.
  void Match(uint32_t length, uint32_t offset) {
    Symbol(static_cast<int>(length + LzhufFirstMatchSymbol), offset, length);
  }

  // Ends the code and appends the surplus bytes. Returns whether the decoder,
  // with its end rules, reproduces the stream exactly.
  bool Finish() {
    uint64_t endBit = bitPosition_;
    if (accBits_ > 0) {
      PutBits(0, (8 - accBits_ % 8) % 8);
      while (accBits_ > 0) {
        accBits_ -= 8;
        out_->push_back(static_cast<uint8_t>(acc_ >> accBits_));
      }
    }
    if (endBit == 0) return true;  // an empty stream has no code at all
    for (uint32_t i = 0; i < SurplusBytes; ++i) out_->push_back(0);
    if (!inputEnds_) return true;
    return TailDecodesExactly(endBit);
  }

  // Fills bits[s] with every symbol's current code length.
  void AllSymbolBits(uint32_t* bits) const {
    uint8_t depth[LzhufNodes];
    depth[LzhufRoot] = 0;
    // Parents always sit above their children in index order except after
    // swaps; walk from the root down by the child links instead.
    int stack[LzhufNodes];
    int top = 0;
    stack[top++] = LzhufRoot;
    while (top > 0) {
      int node = stack[--top];
      int c = tree_.Child[node];
      if (c >= LzhufNodes) {
        bits[c - LzhufNodes] = depth[node];
        continue;
      }
      depth[c] = depth[c + 1] = static_cast<uint8_t>(depth[node] + 1);
      stack[top++] = c;
      stack[top++] = c + 1;
    }
  }

 private:
  void PutBits(uint64_t value, uint32_t n) {
    // value holds n <= 32 bits, the first one highest.
    acc_ = (acc_ << n) | value;
    accBits_ += n;
    bitPosition_ += n;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> accBits_));
    }
  }

  void Symbol(int s, uint32_t offset, uint32_t produces) {
    uint64_t start = bitPosition_;
    uint64_t code = 0;
    uint32_t n = 0;
    // The nodes from the leaf up, kept top down for the update.
    uint16_t path[LzhufSymbols];
    int k = tree_.Parent[s + LzhufNodes];
    do {
      code |= static_cast<uint64_t>(k & 1) << n;
      ++n;
      path[LzhufSymbols - n] = static_cast<uint16_t>(k);
      k = tree_.Parent[k];
    } while (k != LzhufRoot);
    if (n > 32) {
      PutBits(code >> 32, n - 32);
      PutBits(code & 0xFFFFFFFFu, 32);
    } else {
      PutBits(code, n);
    }
    UpdateTreeAlong(tree_, s, path + LzhufSymbols - n, static_cast<int>(n));

    uint32_t prefixBits = 0;
    uint64_t lastRead = start + n - 1;  // start of the last read the decoder makes
    if (s >= 256) {
      uint32_t upper = offset >> 6;
      prefixBits = LzhufOffsetTable.CodeBits[upper];
      PutBits(static_cast<uint64_t>(LzhufOffsetTable.Code[upper] >> (8 - prefixBits)), prefixBits);
      PutBits(offset & 0x3F, 6);
      lastRead = start + n + prefixBits + 5;
    }

    bool final = length_ - produced_ < FinalOutputBytes;
    if (final && tailCount_ < FinalOutputBytes) {
      if (tailCount_ == 0) readsBeforeTail_ = anyRead_ ? lastReadBefore_ + 1 : 0;
      tail_[tailCount_++] = SymbolTrace{start, n, prefixBits};
    }
    // The decoder asks for code byte B at its first read starting at or after
    // bit 8B - 8; a block boundary met with fewer than 8 bytes to go ends input.
    while (lastRead + 8 >= nextBoundaryBit_) {
      if (final && !inputEnds_) {
        inputEnds_ = true;
        endByte_ = nextBoundaryBit_ / 8;
      }
      nextBoundaryBit_ += 8 * static_cast<uint64_t>(CodeBlockData);
    }
    anyRead_ = true;
    lastReadBefore_ = lastRead;
    produced_ += produces;
  }

  // Replays the decoder's bit reader over the last symbols, with every byte
  // from endByte_ on replaced the way the decoder replaces a missing byte
  // (zero bits for a single bit, one-bits for the 8-bit read of an offset).
  bool TailDecodesExactly(uint64_t endBit) const {
    const std::vector<uint8_t>& code = *out_;
    auto realBit = [&](uint64_t p) -> uint32_t {
      return p < endBit ? (code[p / 8] >> (7 - p % 8)) & 1u : 0u;
    };
    uint32_t buffer = 0;  // 16-bit bit buffer
    uint32_t count = 0;
    // Bytes read when the first final symbol starts: enough for the reads so far.
    uint64_t position = tailCount_ > 0 ? tail_[0].startBit : endBit;
    uint64_t fetched = readsBeforeTail_ == 0 ? 0 : (readsBeforeTail_ - 1 + 9 + 7) / 8;
    for (uint64_t p = position; p < 8 * fetched; ++p) {
      buffer |= realBit(p) << (15 - count);
      ++count;
    }
    auto fill = [&](uint32_t endValue) {
      while (count <= 8) {
        uint32_t v = fetched < endByte_ ? code[fetched] : endValue;
        ++fetched;
        buffer = (buffer | (v << (8 - count))) & 0xFFFF;
        count += 8;
      }
    };
    auto readBit = [&]() {
      fill(0);
      uint32_t t = buffer;
      buffer = (buffer << 1) & 0xFFFF;
      --count;
      return (t >> 15) & 1u;
    };
    for (uint32_t i = 0; i < tailCount_; ++i) {
      const SymbolTrace& sym = tail_[i];
      uint64_t p = sym.startBit;
      for (uint32_t k = 0; k < sym.treeBits; ++k, ++p) {
        if (readBit() != realBit(p)) return false;
      }
      if (sym.offsetPrefixBits == 0) continue;
      fill(0xFFFF);
      uint32_t t = buffer;
      buffer = (buffer << 8) & 0xFFFF;
      count -= 8;
      for (uint32_t k = 0; k < 8; ++k, ++p) {
        if (((t >> (15 - k)) & 1u) != realBit(p)) return false;
      }
      for (uint32_t k = 0; k < sym.offsetPrefixBits - 2; ++k, ++p) {
        if (readBit() != realBit(p)) return false;
      }
    }
    return true;
  }

  LzhufTree tree_;
  uint32_t length_;
  uint32_t produced_ = 0;
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  uint32_t accBits_ = 0;
  uint64_t bitPosition_ = 0;
  // The decoder's first read of code byte 0 comes with its first read at all.
  uint64_t nextBoundaryBit_ = 0;
  bool inputEnds_ = false;
  uint64_t endByte_ = 0;
  bool anyRead_ = false;
  uint64_t lastReadBefore_ = 0;
  uint64_t readsBeforeTail_ = 0;  // last read start before the final symbols, + 1; 0 = none
  SymbolTrace tail_[FinalOutputBytes];
  uint32_t tailCount_ = 0;
};

// --- Match finder ----------------------------------------------------------

// The virtual buffer the encoder searches: the 4036 spaces the decoder puts in
// its window, then the data. Position 4036 + i is data byte i; nothing before
// position 0 exists, so the stale end of the decoder's window is never named.
class SearchBuffer {
 public:
  SearchBuffer(const uint8_t* data, size_t size) {
    bytes_.assign(LzhufFirstWritePosition + size + 16, 0);
    std::memset(bytes_.data(), LzhufWindowFill, LzhufFirstWritePosition);
    if (size > 0) std::memcpy(bytes_.data() + LzhufFirstWritePosition, data, size);
    end_ = static_cast<uint32_t>(LzhufFirstWritePosition + size);
  }
  const uint8_t* Bytes() const { return bytes_.data(); }
  uint32_t End() const { return end_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t end_;
};

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (n + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
    n += 8;
  }
#endif
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Hash chains over 3-byte prefixes, limited to the 4096 positions a match can
// reach. Candidates come nearest first, so the first one of each length is the
// one with the cheapest offset.
class MatchFinder {
 public:
  explicit MatchFinder(const SearchBuffer& buffer)
      : v_(buffer.Bytes()), end_(buffer.End()), head_(HashSize, -1) {
    for (int32_t& p : prev_) p = -1;
  }

  void Insert(uint32_t p) {
    if (p + 3 > end_) return;
    uint32_t h = Hash(p);
    prev_[p & WindowMask] = head_[h];
    head_[h] = static_cast<int32_t>(p);
  }

  // Calls found(length, distance) for every candidate longer than all before
  // it; returns the longest length (0 when there is none of 3 or more).
  template <typename Found>
  uint32_t Search(uint32_t p, uint32_t chainLimit, uint32_t niceLength, Found found) const {
    uint32_t limit = end_ - p < LzhufLongestMatch ? end_ - p : LzhufLongestMatch;
    if (limit < LzhufShortestMatch) return 0;
    uint32_t best = LzhufShortestMatch - 1;
    int32_t cand = head_[Hash(p)];
    const uint8_t* cur = v_ + p;
    while (cand >= 0 && p - static_cast<uint32_t>(cand) <= LzhufWindowSize && chainLimit-- > 0) {
      const uint8_t* src = v_ + cand;
      if (src[best] == cur[best]) {
        uint32_t n = CommonLength(src, cur, limit);
        if (n > best) {
          best = n;
          found(n, p - static_cast<uint32_t>(cand));
          if (n >= niceLength || n == limit) break;
        }
      }
      cand = prev_[static_cast<uint32_t>(cand) & WindowMask];
    }
    return best >= LzhufShortestMatch ? best : 0;
  }

 private:
  static constexpr uint32_t HashBits = 16;
  static constexpr uint32_t HashSize = 1u << HashBits;
  uint32_t Hash(uint32_t p) const {
    uint32_t x = static_cast<uint32_t>(v_[p]) | (static_cast<uint32_t>(v_[p + 1]) << 8) |
                 (static_cast<uint32_t>(v_[p + 2]) << 16);
    return (x * 2654435761u) >> (32 - HashBits);
  }

  const uint8_t* v_;
  uint32_t end_;
  std::vector<int32_t> head_;
  int32_t prev_[LzhufWindowSize];
};

// Offset cost in bits: the prefix of the upper 6 bits plus the low 6 bits.
inline uint32_t OffsetBits(uint32_t offset) { return LzhufOffsetTable.CodeBits[offset >> 6] + 6u; }

// Positions of the space prefix that a match at the first data byte can reach.
void InsertSpacePrefix(MatchFinder& finder) {
  for (uint32_t p = 0; p < LzhufFirstWritePosition; ++p) finder.Insert(p);
}

// --- Parsers -----------------------------------------------------------------

// Choices a parse can be steered by; the tail re-encoding varies them.
struct ParseOptions {
  uint32_t literalFrom;    // positions from here on are coded as literals
  uint32_t farShortMatch;  // 3-byte matches reach at most this far (Fast)
  uint32_t shortestMatch;  // matches below this are passed over (Fast)
};

// Output of a parse goes straight into the code writer.
struct ParseTarget {
  CodeWriter* writer;
  void Literal(uint8_t b) { writer->Literal(b); }
  void Match(uint32_t length, uint32_t distance) { writer->Match(length, distance - 1); }
};

// Fast: short chain searches with one step of lazy evaluation. A 3-byte match
// far back costs more than three literals and is passed over.
void ParseFast(const SearchBuffer& buffer, const ParseOptions& options, ParseTarget out) {
  const uint8_t* v = buffer.Bytes();
  const uint32_t end = buffer.End();
  MatchFinder finder(buffer);
  InsertSpacePrefix(finder);
  constexpr uint32_t ChainLimit = 12;
  constexpr uint32_t NiceLength = 40;
  constexpr uint32_t LazyLimit = 24;  // a match this long is taken at once
  const uint32_t literalFrom = options.literalFrom;

  auto search = [&](uint32_t p, uint32_t* distance) {
    if (p >= literalFrom) return 0u;
    uint32_t d = 0;
    uint32_t n = finder.Search(p, ChainLimit, NiceLength, [&](uint32_t, uint32_t dist) { d = dist; });
    if (n > literalFrom - p) n = literalFrom - p;
    if (n < options.shortestMatch || (n == LzhufShortestMatch && d > options.farShortMatch)) return 0u;
    *distance = d;
    return n;
  };

  uint32_t p = LzhufFirstWritePosition;
  uint32_t prevLength = 0;
  uint32_t prevDistance = 0;
  bool pendingLiteral = false;
  while (p < end) {
    uint32_t distance = 0;
    uint32_t length = 0;
    if (prevLength < LazyLimit) length = search(p, &distance);
    finder.Insert(p);
    if (prevLength >= LzhufShortestMatch && length <= prevLength) {
      out.Match(prevLength, prevDistance);
      uint32_t stop = p - 1 + prevLength;
      for (++p; p < stop; ++p) finder.Insert(p);
      prevLength = 0;
      pendingLiteral = false;
      continue;
    }
    if (pendingLiteral) out.Literal(v[p - 1]);
    pendingLiteral = true;
    prevLength = length;
    prevDistance = distance;
    ++p;
  }
  if (pendingLiteral) out.Literal(v[end - 1]);
}

// Best: a shortest-path parse of each block of positions, priced with the
// current code lengths of the adaptive tree and the offset table; the tree then
// moves on with the chosen symbols before the next block is priced.
void ParseBest(const SearchBuffer& buffer, const ParseOptions& options, CodeWriter& writer) {
  const uint32_t literalFrom = options.literalFrom;
  const uint8_t* v = buffer.Bytes();
  const uint32_t end = buffer.End();
  MatchFinder finder(buffer);
  InsertSpacePrefix(finder);
  constexpr uint32_t BlockLength = 4096;
  constexpr uint32_t ChainLimit = 256;
  struct Node {
    uint32_t cost;
    uint16_t length;
    uint16_t distance;
  };
  std::vector<Node> nodes(BlockLength + 1);
  std::vector<LzhufStep> steps;
  steps.reserve(BlockLength);
  uint32_t symbolBits[LzhufSymbols];

  for (uint32_t a = LzhufFirstWritePosition; a < end;) {
    uint32_t b = end - a > BlockLength ? a + BlockLength : end;
    writer.AllSymbolBits(symbolBits);
    for (uint32_t i = 0; i <= b - a; ++i) nodes[i].cost = UINT32_MAX;
    nodes[0].cost = 0;
    for (uint32_t p = a; p < b; ++p) {
      uint32_t i = p - a;
      uint32_t base = nodes[i].cost;
      uint32_t lit = base + symbolBits[v[p]];
      if (lit < nodes[i + 1].cost) nodes[i + 1] = Node{lit, 1, 0};
      if (p < literalFrom) {
        uint32_t room = b - p;
        if (literalFrom - p < room) room = literalFrom - p;
        uint32_t shorter = LzhufShortestMatch - 1;
        finder.Search(p, ChainLimit, LzhufLongestMatch, [&](uint32_t n, uint32_t dist) {
          uint32_t offsetCost = base + OffsetBits(dist - 1);
          uint32_t top = n < room ? n : room;
          for (uint32_t len = shorter + 1; len <= top; ++len) {
            uint32_t c = offsetCost + symbolBits[len + LzhufFirstMatchSymbol];
            if (c < nodes[i + len].cost) {
              nodes[i + len] = Node{c, static_cast<uint16_t>(len), static_cast<uint16_t>(dist)};
            }
          }
          shorter = n;
        });
      }
      finder.Insert(p);
    }
    steps.clear();
    for (uint32_t i = b - a; i > 0; i -= nodes[i].length) {
      steps.push_back(LzhufStep{nodes[i].length, nodes[i].distance});
    }
    uint32_t p = a;
    for (size_t k = steps.size(); k-- > 0;) {
      const LzhufStep& s = steps[k];
      if (s.length == 1) {
        writer.Literal(v[p]);
      } else {
        writer.Match(s.length, s.value - 1u);
      }
      p += s.length;
    }
    a = b;
  }
}

// Frames the code (already ending with its surplus bytes) as RC blocks.
void FrameCode(uint32_t unpackedLength, const std::vector<uint8_t>& code, std::vector<uint8_t>* framed) {
  framed->clear();
  size_t blocks = (code.size() + CodeBlockData - 1) / CodeBlockData;
  framed->reserve(RcLengthBlockSize + code.size() + blocks * RcHeaderSize);
  auto putBlock = [&](const uint8_t* data, uint32_t n) {
    uint8_t header[RcHeaderSize];
    StoreLe16(header, RcBlockTag);
    StoreLe16(header + 2, RcChecksum(data, n));
    StoreLe16(header + 4, static_cast<uint16_t>(n + RcHeaderSize));
    framed->insert(framed->end(), header, header + RcHeaderSize);
    framed->insert(framed->end(), data, data + n);
  };
  uint8_t lengthBytes[4];
  StoreLe32(lengthBytes, unpackedLength);
  putBlock(lengthBytes, 4);
  for (size_t at = 0; at < code.size(); at += CodeBlockData) {
    size_t n = code.size() - at < CodeBlockData ? code.size() - at : CodeBlockData;
    putBlock(code.data() + at, static_cast<uint32_t>(n));
  }
}

bool EncodeWith(const SearchBuffer& buffer, uint32_t size, EncodeLevel level, const ParseOptions& options,
                std::vector<uint8_t>* code) {
  CodeWriter writer(size, code);
  if (level == EncodeLevel::Best) {
    ParseBest(buffer, options, writer);
  } else {
    ParseFast(buffer, options, ParseTarget{&writer});
  }
  return writer.Finish();
}

// Where a tail re-encoding starts forcing literals: that many bytes before the end.
const uint32_t TailLiteralSpans[] = {16, 24, 40, 64, 100, 160, 256, 400, 640, 1024};
inline constexpr uint32_t DefaultFarShortMatch = 1024;

}  // namespace

bool EncodeBlockStream(const uint8_t* data, size_t size, EncodeLevel level, std::vector<uint8_t>* framed) {
  framed->clear();
  if (size > LongestInput) return false;
  uint32_t length = static_cast<uint32_t>(size);
  SearchBuffer buffer(data, size);
  std::vector<uint8_t> code;
  const uint32_t end = buffer.End();
  ParseOptions options{end, DefaultFarShortMatch, LzhufShortestMatch};
  bool exact = EncodeWith(buffer, length, level, options, &code);
  // The end rule met the code of the last bytes. Other parses move that code to
  // other bit positions: literals from further back, then whole other parses.
  for (size_t k = 0; !exact && k < sizeof TailLiteralSpans / sizeof TailLiteralSpans[0]; ++k) {
    uint32_t span = TailLiteralSpans[k];
    if (span > length + TailLiteralSpans[0]) break;
    options.literalFrom = span >= length ? LzhufFirstWritePosition : end - span;
    exact = EncodeWith(buffer, length, level, options, &code);
  }
  const ParseOptions others[] = {{end, DefaultFarShortMatch, LzhufShortestMatch},
                                 {end, LzhufWindowSize, LzhufShortestMatch},
                                 {end, 0, LzhufShortestMatch + 1},
                                 {end, LzhufWindowSize, LzhufShortestMatch + 2}};
  EncodeLevel otherLevel = level == EncodeLevel::Best ? EncodeLevel::Fast : EncodeLevel::Best;
  for (size_t k = 0; !exact && k < sizeof others / sizeof others[0]; ++k) {
    exact = EncodeWith(buffer, length, k == 0 ? otherLevel : EncodeLevel::Fast, others[k], &code);
  }
  if (!exact) return false;
  FrameCode(length, code, framed);
  return true;
}

ParseResult EncodeParse(const uint8_t* data, size_t size, const std::vector<LzhufStep>& parse,
                        std::vector<uint8_t>* framed) {
  framed->clear();
  if (size > LongestInput) return ParseResult::BadParse;
  std::vector<uint8_t> code;
  CodeWriter writer(static_cast<uint32_t>(size), &code);
  SearchBuffer buffer(data, size);
  const uint8_t* v = buffer.Bytes();
  uint32_t p = LzhufFirstWritePosition;
  for (const LzhufStep& s : parse) {
    if (s.length == 1) {
      if (p >= buffer.End() || s.value != v[p]) return ParseResult::BadParse;
      writer.Literal(v[p]);
      p += 1;
      continue;
    }
    if (s.length < LzhufShortestMatch || s.length > LzhufLongestMatch || s.value >= LzhufWindowSize) {
      return ParseResult::BadParse;
    }
    uint32_t distance = s.value + 1u;
    if (distance > p || buffer.End() - p < s.length) return ParseResult::BadParse;
    // The buffer holds the stream's bytes, so an overlapping match compares as it copies.
    if (std::memcmp(v + p - distance, v + p, s.length) != 0) return ParseResult::BadParse;
    writer.Match(s.length, s.value);
    p += s.length;
  }
  if (p != buffer.End()) return ParseResult::BadParse;
  bool exact = writer.Finish();
  FrameCode(static_cast<uint32_t>(size), code, framed);
  return exact ? ParseResult::Exact : ParseResult::NotExact;
}
