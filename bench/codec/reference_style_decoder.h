// A decoder laid out like the published 1988 LZHUF program: one function per
// step (a bit, a byte of bits, a symbol, an offset, the tree update), the
// byte streams read and written like stdio's getc and putc. It stands in for
// the reference coder, so that speed can be compared on the same machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The LZHUF stream (4-byte length, then the code) inside a framed block stream.
std::vector<uint8_t> UnframeBlockStream(const std::vector<uint8_t>& framed);
// Decodes an LZHUF stream into out (sized by the caller); returns bytes produced.
size_t ReferenceStyleDecode(const std::vector<uint8_t>& lzhuf, std::vector<uint8_t>* out);
