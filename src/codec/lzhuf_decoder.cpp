#include "codec/lzhuf_decoder.h"

#include "codec/block_stream.h"
#include "codec/lzhuf_tree.h"

#include <cstring>

#if defined(__GNUC__)
#define LZHUF_HOT inline __attribute__((always_inline))
#else
#define LZHUF_HOT inline
#endif

namespace {

// The first TopBits bits of a code lead through the top of the tree: a table
// of every way through it. The nodes whose child the table read (those above
// depth TopBits) know their place in it; when one of them moves, the part of
// the table below its place is filled again before the next symbol.
inline constexpr int TopBits = 8;
struct TopWay {
  uint16_t Nodes[8];  // the nodes passed, a child of the root first
};
static_assert(TopBits <= 8);
inline constexpr int MaxStalePlaces = 32;

// A place in the top of the tree: `depth` nodes from the root along `bits`.
struct TopPlace {
  uint8_t depth;  // 1..TopBits - 1; 0: not a place the table read
  uint8_t bits;
};

struct LzhufDecoderState {
  uint8_t Window[LzhufWindowSize];  // 4036..4095 keep what the last decode left there
  LzhufTree Tree;
  TopWay Top[1 << TopBits];          // by the next TopBits bits of code
  uint8_t TopLength[1 << TopBits];   // nodes passed: TopBits, or fewer to a leaf
  TopPlace PlaceOf[LzhufNodes];      // where the table last read each node's child
  TopPlace Stale[MaxStalePlaces];    // places whose node moved since
  uint32_t StaleCount;               // MaxStalePlaces + 1: fill the whole table
  uint16_t BitBuffer;  // unused bits, the next one at the top
  uint8_t BitCount;
  uint32_t ExpectedLength;  // lowered to 0 by the block stream to stop the decode
} decoder;

// The bit reader's registers. The decode loop keeps them in locals, where the
// compiler can hold them across the calls to the block stream, and stores them
// back when it ends.
struct BitReader {
  uint32_t buffer;  // 16 bits, the next one at bit 15
  uint32_t count;

  BitReader() : buffer(decoder.BitBuffer), count(decoder.BitCount) {}
  void Store() const {
    decoder.BitBuffer = static_cast<uint16_t>(buffer);
    decoder.BitCount = static_cast<uint8_t>(count);
  }

  // Tops the buffer up to more than 8 bits. endValue replaces EndOfInput:
  // single bits read as zeros, the 8-bit read takes the 0xFFFF itself.
  LZHUF_HOT void Fill(uint32_t endValue) {
    while (count <= 8) {
      uint32_t v = NextInputByte();
      if (v == EndOfInput) v = endValue;
      buffer = (buffer | (v << (8 - count))) & 0xFFFF;
      count += 8;
    }
  }

  LZHUF_HOT uint32_t Bit() {
    Fill(0);
    uint32_t t = buffer;
    buffer = (t << 1) & 0xFFFF;
    --count;
    return t >> 15;
  }

  LZHUF_HOT uint32_t Byte() {
    Fill(EndOfInput);
    uint32_t t = buffer;
    buffer = (t << 8) & 0xFFFF;
    count -= 8;
    return t >> 8;
  }
};

// Fills the table below node `node`, reached at depth `depth` by `bits`.
void FillTop(uint32_t node, int depth, uint32_t bits, uint16_t* way) {
  way[depth - 1] = static_cast<uint16_t>(node);
  if (depth < TopBits) {
    uint32_t c = decoder.Tree.Child[node];
    decoder.PlaceOf[node] = TopPlace{static_cast<uint8_t>(depth), static_cast<uint8_t>(bits)};
    if (c < static_cast<uint32_t>(LzhufNodes)) {
      FillTop(c, depth + 1, bits * 2, way);
      FillTop(c + 1, depth + 1, bits * 2 + 1, way);
      return;
    }
  }
  uint32_t first = bits << (TopBits - depth);
  for (uint32_t e = first; e < first + (1u << (TopBits - depth)); ++e) {
    std::memcpy(decoder.Top[e].Nodes, way, sizeof decoder.Top[e].Nodes);
    decoder.TopLength[e] = static_cast<uint8_t>(depth);
  }
}

void RebuildTop() {
  uint16_t way[8] = {};
  std::memset(decoder.PlaceOf, 0, sizeof decoder.PlaceOf);
  uint32_t c = decoder.Tree.Child[LzhufRoot];
  FillTop(c, 1, 0, way);
  FillTop(c + 1, 1, 1, way);
  decoder.Tree.Rebuilt = false;
  decoder.StaleCount = 0;
}

// Fills the table again below each stale place, shallow places first; a place
// inside one filled again already, or no longer on any way (a leaf above it
// now), needs nothing. The node at a place is the table's: the nodes above it
// did not move, or their own place came first.
void RefreshTop() {
  if (decoder.StaleCount > MaxStalePlaces) {
    RebuildTop();
    return;
  }
  TopPlace done[MaxStalePlaces];
  uint32_t doneCount = 0;
  for (int depth = 1; depth < TopBits; ++depth) {
    for (uint32_t i = 0; i < decoder.StaleCount; ++i) {
      TopPlace place = decoder.Stale[i];
      if (place.depth != depth) continue;
      bool inside = false;
      for (uint32_t j = 0; j < doneCount; ++j) {
        inside = inside || place.bits >> (depth - done[j].depth) == done[j].bits;
      }
      uint32_t first = static_cast<uint32_t>(place.bits) << (TopBits - depth);
      if (inside || decoder.TopLength[first] < depth) continue;
      uint16_t way[8];
      std::memcpy(way, decoder.Top[first].Nodes, sizeof way);
      FillTop(way[depth - 1], depth, place.bits, way);
      done[doneCount++] = place;
    }
  }
  decoder.StaleCount = 0;
}

// Hears of every move during an update: a node the table read moved.
struct TopWatch {
  void operator()(int c, int l) const {
    Note(c);
    Note(l);
  }
  static void Note(int node) {
    TopPlace place = decoder.PlaceOf[node];
    if (place.depth == 0) return;
    if (decoder.StaleCount < MaxStalePlaces) decoder.Stale[decoder.StaleCount] = place;
    if (decoder.StaleCount <= MaxStalePlaces) ++decoder.StaleCount;
  }
};

LZHUF_HOT int NextSymbol(BitReader& bits) {
  const uint16_t* child = decoder.Tree.Child;
  uint16_t path[LzhufSymbols];  // deeper than any tree of 314 leaves
  int n = 0;
  uint32_t c = child[LzhufRoot];
  while (c < static_cast<uint32_t>(LzhufNodes)) {
    uint32_t node = c + bits.Bit();
    path[n++] = static_cast<uint16_t>(node);
    c = child[node];
  }
  int s = static_cast<int>(c) - LzhufNodes;
  UpdateTreeAlong(decoder.Tree, s, path, n, TopWatch());
  return s;
}

LZHUF_HOT uint32_t NextOffset(BitReader& bits) {
  uint32_t b = bits.Byte();
  uint32_t upper = LzhufOffsetTable.Upper[b];
  int n = LzhufOffsetTable.Bits[b] - 2;
  while (n-- > 0) b = (b * 2 + bits.Bit()) & 0xFFFF;
  return upper * 64 + (b & 0x3F);
}

inline uint64_t LoadBe64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
#endif
}

// The bit reader's fills over a run of n single-bit reads from a reader that
// holds `count` bits (at most 16): before every bit it holds more than 8,
// taking one byte whenever it holds 8 or fewer.
LZHUF_HOT uint32_t FillsForBits(uint32_t& count, uint32_t n) {
  uint32_t fills = (n + 15 - count) >> 3;  // n + 15 >= 16 >= count
  count = count + 8 * fills - n;
  return fills;
}

// The longest symbol code the stretch decoder takes; deeper codes (which a
// tree of total weight below 0x8000 cannot have) are left to NextSymbol.
inline constexpr int StretchCodeBits = 32;
// Most bytes one symbol takes and puts: 32 + 14 code bits need at most 7 fills.
inline constexpr uint32_t SymbolBytesTaken = 7;
inline constexpr uint32_t StretchLoadBytes = 8;

// Decodes whole symbols straight from the block stream's buffers while the
// next one is sure to need no refill, flush or tick. It takes the same bytes
// at the same points of the code as the bit reader would, so the stream sees
// the same events; only the calls per byte are gone. Returns the new count.
uint32_t DecodeStretch(BitReader& bits, uint32_t& r, uint32_t count, uint32_t expected) {
  StreamStretch s = OpenStreamStretch();
  const uint16_t* child = decoder.Tree.Child;
  uint8_t* window = decoder.Window;
  uint32_t taken = 0;
  uint32_t put = 0;
  uint16_t path[LzhufSymbols];  // deeper than any tree of 314 leaves
  while (count < expected && taken + StretchLoadBytes <= s.inputBytes &&
         put + LzhufLongestMatch <= s.outputRoom) {
    // The next 64 bits of code: the buffer's, then the input's.
    const uint64_t start = (static_cast<uint64_t>(bits.buffer) << 48) | (LoadBe64(s.input + taken) >> bits.count);
    uint64_t code = start;
    if (decoder.Tree.Rebuilt) {
      RebuildTop();  // a new or rebuilt tree
    } else if (decoder.StaleCount != 0) {
      RefreshTop();
    }
    uint32_t top = static_cast<uint32_t>(code >> (64 - TopBits));
    std::memcpy(path, decoder.Top[top].Nodes, sizeof decoder.Top[top].Nodes);
    int n = decoder.TopLength[top];
    code <<= n;
    uint32_t c = child[path[n - 1]];
    while (c < static_cast<uint32_t>(LzhufNodes)) {
      uint32_t node = c + static_cast<uint32_t>(code >> 63);
      code <<= 1;
      path[n++] = static_cast<uint16_t>(node);
      c = child[node];
    }
    if (n > StretchCodeBits) break;  // nothing changed yet: NextSymbol takes it
    // Nor when a tick may fall inside the symbol: its bytes taken and put.
    if (taken + put + SymbolBytesTaken + LzhufLongestMatch > s.bytesBeforeTick) {
      uint32_t longest = c < LzhufNodes + 256u ? 1 : c - LzhufNodes - 253;
      if (taken + put + SymbolBytesTaken + longest > s.bytesBeforeTick) break;
    }
    {
      int symbol = static_cast<int>(c) - LzhufNodes;
      UpdateTreeAlong(decoder.Tree, symbol, path, n, TopWatch());
      uint32_t used = static_cast<uint32_t>(n);
      uint32_t held = bits.count;
      uint32_t fills = FillsForBits(held, used);
      if (symbol < 256) {
        uint8_t byte = static_cast<uint8_t>(symbol);
        s.output[put++] = byte;
        window[r] = byte;
        r = (r + 1) & (LzhufWindowSize - 1);
        ++count;
      } else {
        // The offset: one 8-bit read, then 1..6 single bits.
        uint32_t b = static_cast<uint32_t>(code >> 56);
        code <<= 8;
        uint32_t fill = held <= 8 ? 1 : 0;  // it holds 8 at least after single bits
        fills += fill;
        held = held + 8 * fill - 8;
        uint32_t extra = LzhufOffsetTable.Bits[b] - 2u;
        fills += FillsForBits(held, extra);
        uint32_t low = static_cast<uint32_t>((b << extra) | (code >> (64 - extra))) & 0x3F;
        used += 8 + extra;
        uint32_t offset = LzhufOffsetTable.Upper[b] * 64u + low;
        uint32_t p = (r - offset - 1) & (LzhufWindowSize - 1);
        uint32_t length = static_cast<uint32_t>(symbol) - 253;
        for (uint32_t k = 0; k < length; ++k) {
          uint8_t byte = window[(p + k) & (LzhufWindowSize - 1)];
          s.output[put++] = byte;
          window[r] = byte;
          r = (r + 1) & (LzhufWindowSize - 1);
        }
        count += length;
      }
      // What the bit reader holds now: the next `held` bits, and below them
      // the code that follows (cleared when the stretch ends).
      bits.buffer = static_cast<uint32_t>((start << used) >> 48);
      bits.count = held;
      taken += fills;
    }
  }
  bits.buffer &= (0xFFFFu << (16 - bits.count)) & 0xFFFF;  // the bit reader wants zeros below
  CloseStreamStretch(taken, put);
  return count;
}

}  // namespace

void LzhufReset() {
  decoder.BitBuffer = 0;
  decoder.BitCount = 0;
  decoder.ExpectedLength = 0;
}

void StopLzhufDecode() { decoder.ExpectedLength = 0; }

int ReadBit() {
  BitReader bits;
  uint32_t bit = bits.Bit();
  bits.Store();
  return static_cast<int>(bit);
}

int ReadByteBits() {
  BitReader bits;
  uint32_t byte = bits.Byte();
  bits.Store();
  return static_cast<int>(byte);
}

int DecodeSymbol() {
  BitReader bits;
  int s = NextSymbol(bits);
  bits.Store();
  return s;
}

uint32_t DecodeOffset() {
  BitReader bits;
  uint32_t offset = NextOffset(bits);
  bits.Store();
  return offset;
}

uint32_t LzhufDecode() {
  decoder.ExpectedLength = ReadStreamLength();
  if (decoder.ExpectedLength == 0) return 0;
  InitTree(decoder.Tree);
  for (uint32_t i = 0; i < LzhufFirstWritePosition; ++i) decoder.Window[i] = LzhufWindowFill;
  uint8_t* window = decoder.Window;
  uint32_t r = LzhufFirstWritePosition;
  uint32_t count = 0;
  BitReader bits;
  while (count < decoder.ExpectedLength) {
    count = DecodeStretch(bits, r, count, decoder.ExpectedLength);
    if (count >= decoder.ExpectedLength) break;
    int s = NextSymbol(bits);
    if (s < 256) {
      uint8_t byte = static_cast<uint8_t>(s);
      PutOutputByte(byte);
      window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
      ++count;
      continue;
    }
    uint32_t p = (r - NextOffset(bits) - 1) & (LzhufWindowSize - 1);
    uint32_t length = static_cast<uint32_t>(s) - 253;
    for (uint32_t k = 0; k < length; ++k) {
      uint8_t byte = window[(p + k) & (LzhufWindowSize - 1)];
      PutOutputByte(byte);
      window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
    }
    count += length;
  }
  bits.Store();
  return count;
}
