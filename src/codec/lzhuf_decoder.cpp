#include "codec/lzhuf_decoder.h"

#include "codec/block_stream.h"
#include "codec/lzhuf_tree.h"

#if defined(__GNUC__)
#define LZHUF_HOT inline __attribute__((always_inline))
#else
#define LZHUF_HOT inline
#endif

namespace {

struct LzhufDecoderState {
  uint8_t Window[LzhufWindowSize];  // 4036..4095 keep what the last decode left there
  LzhufTree Tree;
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
  UpdateTreeAlong(decoder.Tree, s, path, n);
  return s;
}

LZHUF_HOT uint32_t NextOffset(BitReader& bits) {
  uint32_t b = bits.Byte();
  uint32_t upper = LzhufOffsetTable.Upper[b];
  int n = LzhufOffsetTable.Bits[b] - 2;
  while (n-- > 0) b = (b * 2 + bits.Bit()) & 0xFFFF;
  return upper * 64 + (b & 0x3F);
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
