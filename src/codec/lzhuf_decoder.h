// The LZHUF decoder: LZSS over a 4096-byte window, literals and match lengths
// coded with one adaptive Huffman tree, match offsets with a fixed table for
// their upper 6 bits. It has no input or output of its own: it pulls code bytes
// with NextInputByte and pushes every produced byte with PutOutputByte, and is
// run by DecodeStream. One instance for the whole process.
#pragma once

#include <cstdint>

// Empties the bit reader and sets ExpectedLength to 0; called before each decode.
void LzhufReset();
// Decodes one stream (unpacked length, then code); returns the bytes produced.
uint32_t LzhufDecode();
// Sets ExpectedLength to 0: the decode ends after the symbol being decoded.
void StopLzhufDecode();

// The steps of the decode, over the module's state.
int DecodeSymbol();
uint32_t DecodeOffset();
int ReadBit();
int ReadByteBits();
