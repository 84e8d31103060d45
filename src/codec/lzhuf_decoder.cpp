#include "codec/lzhuf_decoder.h"

#include "codec/block_stream.h"
#include "codec/lzhuf_tree.h"

namespace {

struct LzhufDecoderState {
  uint8_t Window[LzhufWindowSize];  // 4036..4095 keep what the last decode left there
  LzhufTree Tree;
  uint16_t BitBuffer;  // unused bits, the next one at the top
  uint8_t BitCount;
  uint32_t ExpectedLength;  // lowered to 0 by the block stream to stop the decode
} decoder;

// Tops up the bit buffer to more than 8 bits. endValue replaces EndOfInput:
// ReadBit takes zero bits, ReadByteBits the 0xFFFF itself (one-bits).
inline void FillBits(uint16_t endValue) {
  while (decoder.BitCount <= 8) {
    uint16_t v = NextInputByte();
    if (v == EndOfInput) v = endValue;
    decoder.BitBuffer = static_cast<uint16_t>(decoder.BitBuffer | (v << (8 - decoder.BitCount)));
    decoder.BitCount = static_cast<uint8_t>(decoder.BitCount + 8);
  }
}

inline int NextBit() {
  FillBits(0);
  uint16_t t = decoder.BitBuffer;
  decoder.BitBuffer = static_cast<uint16_t>(t << 1);
  --decoder.BitCount;
  return t >> 15;
}

}  // namespace

void LzhufReset() {
  decoder.BitBuffer = 0;
  decoder.BitCount = 0;
  decoder.ExpectedLength = 0;
}

void StopLzhufDecode() { decoder.ExpectedLength = 0; }

int ReadBit() { return NextBit(); }

int ReadByteBits() {
  FillBits(EndOfInput);
  uint16_t t = decoder.BitBuffer;
  decoder.BitBuffer = static_cast<uint16_t>(t << 8);
  decoder.BitCount = static_cast<uint8_t>(decoder.BitCount - 8);
  return t >> 8;
}

int DecodeSymbol() {
  const LzhufTree& t = decoder.Tree;
  unsigned c = t.Child[LzhufRoot];
  while (c < static_cast<unsigned>(LzhufNodes)) c = t.Child[c + static_cast<unsigned>(NextBit())];
  int s = static_cast<int>(c) - LzhufNodes;
  UpdateTree(decoder.Tree, s);
  return s;
}

uint32_t DecodeOffset() {
  uint32_t b = static_cast<uint32_t>(ReadByteBits());
  uint32_t upper = LzhufOffsetTable.Upper[b];
  int n = LzhufOffsetTable.Bits[b] - 2;
  while (n-- > 0) b = static_cast<uint16_t>(b * 2 + static_cast<uint32_t>(NextBit()));
  return upper * 64 + (b & 0x3F);
}

uint32_t LzhufDecode() {
  decoder.ExpectedLength = ReadStreamLength();
  if (decoder.ExpectedLength == 0) return 0;
  InitTree(decoder.Tree);
  for (uint32_t i = 0; i < LzhufFirstWritePosition; ++i) decoder.Window[i] = LzhufWindowFill;
  uint32_t r = LzhufFirstWritePosition;
  uint32_t count = 0;
  while (count < decoder.ExpectedLength) {
    int s = DecodeSymbol();
    if (s < 256) {
      uint8_t byte = static_cast<uint8_t>(s);
      PutOutputByte(byte);
      decoder.Window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
      ++count;
      continue;
    }
    uint32_t p = (r - DecodeOffset() - 1) & (LzhufWindowSize - 1);
    uint32_t length = static_cast<uint32_t>(s) - 253;
    for (uint32_t k = 0; k < length; ++k) {
      uint8_t byte = decoder.Window[(p + k) & (LzhufWindowSize - 1)];
      PutOutputByte(byte);
      decoder.Window[r] = byte;
      r = (r + 1) & (LzhufWindowSize - 1);
    }
    count += length;
  }
  return count;
}
