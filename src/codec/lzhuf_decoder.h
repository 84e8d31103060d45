// The LZHUF decoder: LZSS over a 4096-byte window, literals and match lengths
// coded with one adaptive Huffman tree, match offsets with a fixed table for
// their upper 6 bits. It has no input or output of its own: it pulls code bytes
// from a block stream and pushes every produced byte into it, and is run by
// DecodeStream. Its state lives in the block stream that runs it.
#pragma once

#include <cstdint>

#include "codec/lzhuf_tree.h"

struct BlockStream;

// The first LzhufTopDepth bits of a code lead through the top of the tree: a
// table of every way through it, LzhufTopWays of them.
inline constexpr int LzhufTopDepth = 8;
inline constexpr int LzhufTopWays = 1 << LzhufTopDepth;
// Places of the top that may go stale in one update before the whole table is
// filled again.
inline constexpr int LzhufMaxStalePlaces = 32;

struct LzhufTopWay {
  uint16_t Nodes[LzhufTopDepth];  // the nodes passed, a child of the root first
};

// A place in the top of the tree: `depth` nodes from the root along `bits`.
struct LzhufTopPlace {
  uint8_t depth;  // 1..LzhufTopDepth - 1; 0: not a place the table read
  uint8_t bits;
};

struct LzhufDecoderState {
  uint8_t Window[LzhufWindowSize] = {};  // 4036..4095 keep what the last decode left there
  LzhufTree Tree = {};
  LzhufTopWay Top[LzhufTopWays] = {};          // by the next LzhufTopDepth bits of code
  uint8_t TopLength[LzhufTopWays] = {};        // nodes passed: LzhufTopDepth, or fewer to a leaf
  LzhufTopPlace PlaceOf[LzhufNodes] = {};      // where the table last read each node's child
  LzhufTopPlace Stale[LzhufMaxStalePlaces] = {};  // places whose node moved since
  uint32_t StaleCount = 0;                     // LzhufMaxStalePlaces + 1: fill the whole table
  uint16_t BitBuffer = 0;  // unused bits, the next one at the top
  uint8_t BitCount = 0;
  uint32_t ExpectedLength = 0;  // lowered to 0 by the block stream to stop the decode
};

// Empties the bit reader and sets ExpectedLength to 0; called before each decode.
void LzhufReset(LzhufDecoderState& decoder);
// Decodes one stream (unpacked length, then code) through the stream's
// buffers; returns the bytes produced.
uint32_t LzhufDecode(BlockStream& stream);
// Sets ExpectedLength to 0: the decode ends after the symbol being decoded.
void StopLzhufDecode(LzhufDecoderState& decoder);
