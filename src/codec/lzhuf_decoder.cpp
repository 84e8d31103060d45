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

using TopWay = LzhufTopWay;
using TopPlace = LzhufTopPlace;
inline constexpr int TopBits = LzhufTopDepth;
inline constexpr int MaxStalePlaces = LzhufMaxStalePlaces;
static_assert(TopBits <= 8, "a top place keeps its bits in one byte");

// The bit reader's registers. The decode loop keeps them in locals, where the
// compiler can hold them across the calls to the block stream, and stores them
// back when it ends.
struct BitReader {
  BlockStream& stream;
  uint32_t buffer;  // 16 bits, the next one at bit 15
  uint32_t count;

  explicit BitReader(BlockStream& s)
      : stream(s), buffer(s.Decoder.BitBuffer), count(s.Decoder.BitCount) {}
  void Store() const {
    stream.Decoder.BitBuffer = static_cast<uint16_t>(buffer);
    stream.Decoder.BitCount = static_cast<uint8_t>(count);
  }

  // Tops the buffer up to more than 8 bits. endValue replaces EndOfInput:
  // single bits read as zeros, the 8-bit read takes the 0xFFFF itself.
  LZHUF_HOT void Fill(uint32_t endValue) {
    while (count <= 8) {
      uint32_t v = NextInputByte(stream);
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
void FillTop(LzhufDecoderState& d, uint32_t node, int depth, uint32_t bits, uint16_t* way) {
  way[depth - 1] = static_cast<uint16_t>(node);
  if (depth < TopBits) {
    uint32_t c = d.Tree.Child[node];
    d.PlaceOf[node] = TopPlace{static_cast<uint8_t>(depth), static_cast<uint8_t>(bits)};
    if (c < static_cast<uint32_t>(LzhufNodes)) {
      FillTop(d, c, depth + 1, bits * 2, way);
      FillTop(d, c + 1, depth + 1, bits * 2 + 1, way);
      return;
    }
  }
  uint32_t first = bits << (TopBits - depth);
  for (uint32_t e = first; e < first + (1u << (TopBits - depth)); ++e) {
    std::memcpy(d.Top[e].Nodes, way, sizeof d.Top[e].Nodes);
    d.TopLength[e] = static_cast<uint8_t>(depth);
  }
}

void RebuildTop(LzhufDecoderState& d) {
  uint16_t way[TopBits] = {};
  std::memset(d.PlaceOf, 0, sizeof d.PlaceOf);
  uint32_t c = d.Tree.Child[LzhufRoot];
  FillTop(d, c, 1, 0, way);
  FillTop(d, c + 1, 1, 1, way);
  d.Tree.Rebuilt = false;
  d.StaleCount = 0;
}

// Fills the table again below each stale place, shallow places first; a place
// inside one filled again already, or no longer on any way (a leaf above it
// now), needs nothing. The node at a place is the table's: the nodes above it
// did not move, or their own place came first.
void RefreshTop(LzhufDecoderState& d) {
  if (d.StaleCount > MaxStalePlaces) {
    RebuildTop(d);
    return;
  }
  TopPlace done[MaxStalePlaces];
  uint32_t doneCount = 0;
  for (int depth = 1; depth < TopBits; ++depth) {
    for (uint32_t i = 0; i < d.StaleCount; ++i) {
      TopPlace place = d.Stale[i];
      if (place.depth != depth) continue;
      bool inside = false;
      for (uint32_t j = 0; j < doneCount; ++j) {
        inside = inside || place.bits >> (depth - done[j].depth) == done[j].bits;
      }
      uint32_t first = static_cast<uint32_t>(place.bits) << (TopBits - depth);
      if (inside || d.TopLength[first] < depth) continue;
      uint16_t way[TopBits];
      std::memcpy(way, d.Top[first].Nodes, sizeof way);
      FillTop(d, way[depth - 1], depth, place.bits, way);
      done[doneCount++] = place;
    }
  }
  d.StaleCount = 0;
}

// Hears of every move during an update: a node the table read moved.
struct TopWatch {
  LzhufDecoderState& d;
  void operator()(int c, int l) const {
    Note(c);
    Note(l);
  }
  void Note(int node) const {
    TopPlace place = d.PlaceOf[node];
    if (place.depth == 0) return;
    if (d.StaleCount < MaxStalePlaces) d.Stale[d.StaleCount] = place;
    if (d.StaleCount <= MaxStalePlaces) ++d.StaleCount;
  }
};

LZHUF_HOT int NextSymbol(LzhufDecoderState& d, BitReader& bits) {
  const uint16_t* child = d.Tree.Child;
  uint16_t path[LzhufSymbols];  // deeper than any tree of 314 leaves
  int n = 0;
  uint32_t c = child[LzhufRoot];
  while (c < static_cast<uint32_t>(LzhufNodes)) {
    uint32_t node = c + bits.Bit();
    path[n++] = static_cast<uint16_t>(node);
    c = child[node];
  }
  int s = static_cast<int>(c) - LzhufNodes;
  UpdateTreeAlong(d.Tree, s, path, n, TopWatch{d});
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
uint32_t DecodeStretch(LzhufDecoderState& d, BitReader& bits, uint32_t& r, uint32_t count, uint32_t expected) {
  StreamStretch s = OpenStreamStretch(bits.stream);
  const uint16_t* child = d.Tree.Child;
  uint8_t* window = d.Window;
  uint32_t taken = 0;
  uint32_t put = 0;
  uint16_t path[LzhufSymbols];  // deeper than any tree of 314 leaves
  while (count < expected && taken + StretchLoadBytes <= s.inputBytes &&
         put + LzhufLongestMatch <= s.outputRoom) {
    // The next 64 bits of code: the buffer's, then the input's.
    const uint64_t start = (static_cast<uint64_t>(bits.buffer) << 48) | (LoadBe64(s.input + taken) >> bits.count);
    uint64_t code = start;
    if (d.Tree.Rebuilt) {
      RebuildTop(d);  // a new or rebuilt tree
    } else if (d.StaleCount != 0) {
      RefreshTop(d);
    }
    uint32_t top = static_cast<uint32_t>(code >> (64 - TopBits));
    std::memcpy(path, d.Top[top].Nodes, sizeof d.Top[top].Nodes);
    int n = d.TopLength[top];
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
      uint32_t longest = c < LzhufNodes + 256u ? 1 : c - LzhufNodes - LzhufFirstMatchSymbol;
      if (taken + put + SymbolBytesTaken + longest > s.bytesBeforeTick) break;
    }
    {
      int symbol = static_cast<int>(c) - LzhufNodes;
      UpdateTreeAlong(d.Tree, symbol, path, n, TopWatch{d});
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
        uint32_t length = static_cast<uint32_t>(symbol) - LzhufFirstMatchSymbol;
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
  CloseStreamStretch(bits.stream, taken, put);
  return count;
}

}  // namespace

void LzhufReset(LzhufDecoderState& d) {
  d.BitBuffer = 0;
  d.BitCount = 0;
  d.ExpectedLength = 0;
}

void StopLzhufDecode(LzhufDecoderState& d) { d.ExpectedLength = 0; }

uint32_t LzhufDecode(BlockStream& stream) {
  LzhufDecoderState& d = stream.Decoder;
  d.ExpectedLength = ReadStreamLength(stream);
  if (d.ExpectedLength == 0) return 0;
  InitTree(d.Tree);
  for (uint32_t i = 0; i < LzhufFirstWritePosition; ++i) d.Window[i] = LzhufWindowFill;
  uint8_t* window = d.Window;
  uint32_t r = LzhufFirstWritePosition;
  uint32_t count = 0;
  BitReader bits(stream);
  while (count < d.ExpectedLength) {
    count = DecodeStretch(d, bits, r, count, d.ExpectedLength);
    if (count >= d.ExpectedLength) break;
    int s = NextSymbol(d, bits);
    if (s < 256) {
      uint8_t byte = static_cast<uint8_t>(s);
      PutOutputByte(stream, byte);
      window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
      ++count;
      continue;
    }
    uint32_t p = (r - NextOffset(bits) - 1) & (LzhufWindowSize - 1);
    uint32_t length = static_cast<uint32_t>(s) - LzhufFirstMatchSymbol;
    for (uint32_t k = 0; k < length; ++k) {
      uint8_t byte = window[(p + k) & (LzhufWindowSize - 1)];
      PutOutputByte(stream, byte);
      window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
    }
    count += length;
  }
  bits.Store();
  return count;
}
