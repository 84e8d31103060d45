/*
 * Decodes an LZHUF stream, LZSS matches coded with an adaptive Huffman tree, keeping the tree,
 * window and bit buffer in file-scope globals, so only one decode may run at a time. StartHuff
 * builds a flat tree, then each symbol is read by DecodeChar and counted by Update, which rebuilds
 * through Reconst once the root count reaches MaxFreq. A symbol below 256 is a literal; any other
 * symbol is a match length, and DecodePosition then reads its distance.
 */
#include "reference_style_decoder.h"

#include <cstring>

namespace {

constexpr int N = 4096;
constexpr int F = 60;
// 256 literals plus lengths 3 to 60, which are symbols 256 to 313.
constexpr int NChar = 256 - 2 + F;
// Nodes of the tree; R is the root.
constexpr int T = NChar * 2 - 1;
constexpr int R = T - 1;
constexpr unsigned MaxFreq = 0x8000;

// freq[T] is a sentinel that stops the upward scan in Update.
unsigned short freq[T + 1];
short prnt[T + NChar];
short son[T];
unsigned char text[N + F - 1];
unsigned getbuf;
unsigned char getlen;

// stdio-like streams over memory.
const uint8_t* inPos;
const uint8_t* inEnd;
uint8_t* outPos;
inline int GetC() { return inPos < inEnd ? *inPos++ : -1; }
inline void PutC(int c) { *outPos++ = static_cast<uint8_t>(c); }

unsigned char dCode[256];
unsigned char dLen[256];

// Maps the first byte of a position code to its upper six bits and its total bit length. Each run
// gives a count of upper values and a length: the first value has a 3-bit code and fills 32
// entries, the next three fill 16 each, and so on, 256 entries and 64 values in all.
void MakeTables() {
  int b = 0;
  const int runs[][2] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};
  int upper = 0;
  for (const auto& run : runs) {
    for (int u = 0; u < run[0]; ++u, ++upper) {
      for (int k = 0; k < (1 << (8 - run[1])); ++k, ++b) {
        dCode[b] = static_cast<unsigned char>(upper);
        dLen[b] = static_cast<unsigned char>(run[1]);
      }
    }
  }
}

__attribute__((noinline)) int GetBit() {
  int i;
  // Keeps more than 8 bits in the 16-bit buffer, next bit at the top; past the end of input zero
  // bytes are fed in.
  while (getlen <= 8) {
    if ((i = GetC()) < 0) i = 0;
    getbuf |= static_cast<unsigned>(i) << (8 - getlen);
    getbuf &= 0xFFFF;
    getlen += 8;
  }
  i = static_cast<int>(getbuf);
  getbuf = (getbuf << 1) & 0xFFFF;
  getlen--;
  return (i >> 15) & 1;
}

__attribute__((noinline)) int GetByte() {
  unsigned i;
  while (getlen <= 8) {
    int c = GetC();
    i = c < 0 ? 0xFFFFu : static_cast<unsigned>(c);
    getbuf |= i << (8 - getlen);
    getbuf &= 0xFFFF;
    getlen += 8;
  }
  i = getbuf;
  getbuf = (getbuf << 8) & 0xFFFF;
  getlen -= 8;
  return static_cast<int>(i >> 8);
}

// Leaves sit in nodes 0..NChar-1 with count 1, their son entries marked as T plus the symbol; each
// internal node takes the next two nodes, so counts never decrease with the index.
void StartHuff() {
  int i, j;
  for (i = 0; i < NChar; i++) {
    freq[i] = 1;
    son[i] = static_cast<short>(i + T);
    prnt[i + T] = static_cast<short>(i);
  }
  i = 0;
  j = NChar;
  while (j <= R) {
    freq[j] = static_cast<unsigned short>(freq[i] + freq[i + 1]);
    son[j] = static_cast<short>(i);
    prnt[i] = prnt[i + 1] = static_cast<short>(j);
    i += 2;
    j++;
  }
  freq[T] = 0xFFFF;
  // prnt[R] = 0 ends the climb in Update; node 0 is a leaf and never a parent, so 0 can serve as
  // the stop.
  prnt[R] = 0;
}

__attribute__((noinline)) void Reconst() {
  int i, j, k;
  unsigned f;
  j = 0;
  for (i = 0; i < T; i++) {
    if (son[i] >= T) {
      // Halves the leaf counts, rounding up, and packs the leaves to the front.
      freq[j] = static_cast<unsigned short>((freq[i] + 1) / 2);
      son[j] = son[i];
      j++;
    }
  }
  for (i = 0, j = NChar; j < T; i += 2, j++) {
    k = i + 1;
    f = freq[j] = static_cast<unsigned short>(freq[i] + freq[k]);
    // Finds where the new sum belongs so that counts stay in rising order, then shifts the rest up
    // by one.
    for (k = j - 1; f < freq[k]; k--) {
    }
    k++;
    size_t l = static_cast<size_t>(j - k) * 2;
    std::memmove(&freq[k + 1], &freq[k], l);
    freq[k] = static_cast<unsigned short>(f);
    std::memmove(&son[k + 1], &son[k], l);
    son[k] = static_cast<short>(i);
  }
  for (i = 0; i < T; i++) {
    if ((k = son[i]) >= T) {
      prnt[k] = static_cast<short>(i);
    } else {
      prnt[k] = prnt[k + 1] = static_cast<short>(i);
    }
  }
}

__attribute__((noinline)) void Update(int c) {
  int i, j, l;
  unsigned k;
  if (freq[R] == MaxFreq) Reconst();
  c = prnt[c + T];
  do {
    k = ++freq[c];
    // When a count passes its neighbour's, the node swaps with the last node of a lower count,
    // keeping counts rising with the index; the swap rewires both subtrees' parents.
    if (k > freq[l = c + 1]) {
      while (k > freq[++l]) {
      }
      l--;
      freq[c] = freq[l];
      freq[l] = static_cast<unsigned short>(k);
      i = son[c];
      prnt[i] = static_cast<short>(l);
      if (i < T) prnt[i + 1] = static_cast<short>(l);
      j = son[l];
      son[l] = static_cast<short>(i);
      prnt[j] = static_cast<short>(c);
      if (j < T) prnt[j + 1] = static_cast<short>(c);
      son[c] = static_cast<short>(j);
      c = l;
    }
  } while ((c = prnt[c]) != 0);
}

__attribute__((noinline)) int DecodeChar() {
  unsigned c = static_cast<unsigned>(son[R]);
  // Each bit picks son[c] or the node next to it, until a leaf is reached.
  while (c < static_cast<unsigned>(T)) {
    c += static_cast<unsigned>(GetBit());
    c = static_cast<unsigned>(son[c]);
  }
  c -= T;
  Update(static_cast<int>(c));
  return static_cast<int>(c);
}

__attribute__((noinline)) int DecodePosition() {
  unsigned i, j, c;
  i = static_cast<unsigned>(GetByte());
  c = static_cast<unsigned>(dCode[i]) << 6;
  j = dLen[i];
  j -= 2;
  while (j--) i = ((i << 1) + static_cast<unsigned>(GetBit())) & 0xFFFF;
  return static_cast<int>(c | (i & 0x3f));
}

}  // namespace

// Each block starts with 6 header bytes; bytes 4 and 5 hold the little-endian length of the whole
// block, header included. Fewer than 6 trailing bytes are ignored.
std::vector<uint8_t> UnframeBlockStream(const std::vector<uint8_t>& framed) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at + 6 <= framed.size();) {
    size_t length = framed[at + 4] | (framed[at + 5] << 8);
    out.insert(out.end(), framed.begin() + static_cast<long>(at) + 6, framed.begin() + static_cast<long>(at + length));
    at += length;
  }
  return out;
}

size_t ReferenceStyleDecode(const std::vector<uint8_t>& lzhuf, std::vector<uint8_t>* out) {
  static bool tables = false;
  if (!tables) {
    MakeTables();
    tables = true;
  }
  inPos = lzhuf.data();
  inEnd = lzhuf.data() + lzhuf.size();
  outPos = out->data();
  uint32_t textsize = 0;
  for (int i = 0; i < 4; ++i) textsize |= static_cast<uint32_t>(GetC() & 0xFF) << (8 * i);
  // Returns 0 when the stream's length is zero or the caller's buffer cannot hold it.
  if (textsize == 0 || textsize > out->size()) return 0;
  getbuf = 0;
  getlen = 0;
  StartHuff();
  // Writing starts at N - F = 4036, after that many spaces, the same start the greedy encoder
  // assumes.
  for (int i = 0; i < N - F; i++) text[i] = ' ';
  int r = N - F;
  uint32_t count = 0;
  while (count < textsize) {
    int c = DecodeChar();
    if (c < 256) {
      PutC(c);
      text[r++] = static_cast<unsigned char>(c);
      r &= (N - 1);
      count++;
    } else {
      // A stored position p points p + 1 bytes back from r.
      int i = (r - DecodePosition() - 1) & (N - 1);
      int j = c - 255 + 2;
      // A match is cut short at textsize, so out is never written past the stated length.
      for (int k = 0; k < j && count < textsize; k++) {
        c = text[(i + k) & (N - 1)];
        PutC(c);
        text[r++] = static_cast<unsigned char>(c);
        r &= (N - 1);
        count++;
      }
    }
  }
  return count;
}
