// The adaptive Huffman tree and the offset tables of the LZHUF code, shared by
// the decoder (runtime) and the encoder (packager): both sides must move the
// tree in exactly the same way, so there is one definition of every step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// LZSS window and match lengths.
inline constexpr uint32_t LzhufWindowSize = 4096;
inline constexpr uint32_t LzhufLongestMatch = 60;
inline constexpr uint32_t LzhufThreshold = 2;  // matches are at least 3 bytes
inline constexpr uint32_t LzhufShortestMatch = LzhufThreshold + 1;
// Positions 0..4035 hold spaces before each decode; writing starts at 4036.
inline constexpr uint8_t LzhufWindowFill = 0x20;
inline constexpr uint32_t LzhufFirstWritePosition = LzhufWindowSize - LzhufLongestMatch;

// Tree of 314 symbols: 0..255 literals, 256..313 matches of length symbol - 253.
// A match of length n is symbol LzhufFirstMatchSymbol + n, the shortest one 256.
inline constexpr uint32_t LzhufFirstMatchSymbol = 256 - LzhufShortestMatch;  // 253
inline constexpr int LzhufSymbols = 256 - LzhufThreshold + LzhufLongestMatch;  // 314
inline constexpr int LzhufNodes = 2 * LzhufSymbols - 1;                       // 627
inline constexpr int LzhufRoot = LzhufNodes - 1;                              // 626
inline constexpr uint16_t LzhufRebuildWeight = 0x8000;
static_assert(LzhufSymbols == 314 && LzhufNodes == 627 && LzhufRoot == 626);
static_assert(LzhufFirstWritePosition == 4036);
static_assert(LzhufFirstMatchSymbol == 253);

// Nodes in order of non-decreasing weight; the two children of an inner node are
// neighbours (an even index and the odd one after it), so a node's parity is the
// bit that leads to it from its parent.
struct LzhufTree {
  uint16_t Weight[LzhufNodes + 5];           // 627.. are a sentinel, 0xFFFF
  uint16_t Child[LzhufNodes];                // first child of an inner node; symbol + 627 for a leaf
  uint16_t Parent[LzhufNodes + LzhufSymbols];  // 0..626 parent of a node; 627.. leaf of symbol
  bool Rebuilt;  // built afresh (InitTree, RebuildTree) since a user of the tree cleared it
};

// Every symbol at weight 1, paired up in index order.
inline void InitTree(LzhufTree& t) {
  for (int s = 0; s < LzhufSymbols; ++s) {
    t.Weight[s] = 1;
    t.Child[s] = static_cast<uint16_t>(s + LzhufNodes);
    t.Parent[s + LzhufNodes] = static_cast<uint16_t>(s);
  }
  int i = 0;
  for (int j = LzhufSymbols; j <= LzhufRoot; ++j) {
    t.Weight[j] = static_cast<uint16_t>(t.Weight[i] + t.Weight[i + 1]);
    t.Child[j] = static_cast<uint16_t>(i);
    t.Parent[i] = t.Parent[i + 1] = static_cast<uint16_t>(j);
    i += 2;
  }
  for (int i = LzhufNodes; i < LzhufNodes + 5; ++i) t.Weight[i] = 0xFFFF;
  t.Parent[LzhufRoot] = 0;
  t.Rebuilt = true;
}

// Halves every leaf's weight (rounding up) and builds the inner nodes afresh.
inline void RebuildTree(LzhufTree& t) {
  int j = 0;
  for (int i = 0; i < LzhufNodes; ++i) {
    if (t.Child[i] >= LzhufNodes) {
      t.Weight[j] = static_cast<uint16_t>((t.Weight[i] + 1) / 2);
      t.Child[j] = t.Child[i];
      ++j;
    }
  }
  for (int i = 0, j2 = LzhufSymbols; j2 < LzhufNodes; i += 2, ++j2) {
    uint16_t f = static_cast<uint16_t>(t.Weight[i] + t.Weight[i + 1]);
    // After every node of equal weight: the first place of a heavier one.
    int k = static_cast<int>(std::upper_bound(t.Weight, t.Weight + j2, f) - t.Weight);
    size_t moved = static_cast<size_t>(j2 - k) * sizeof(uint16_t);
    std::memmove(&t.Weight[k + 1], &t.Weight[k], moved);
    t.Weight[k] = f;
    std::memmove(&t.Child[k + 1], &t.Child[k], moved);
    t.Child[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < LzhufNodes; ++i) {
    int k = t.Child[i];
    if (k >= LzhufNodes) {
      t.Parent[k] = static_cast<uint16_t>(i);
    } else {
      t.Parent[k] = t.Parent[k + 1] = static_cast<uint16_t>(i);
    }
  }
  t.Rebuilt = true;
}

// How many of the weights from w on equal `weight`, four at a time: a lane of
// x is non-zero exactly when its low 15 bits or its top bit are. The sentinel
// (and the padding after it) ends every run.
inline uint32_t RunOfWeight(const uint16_t* w, uint16_t weight) {
  constexpr uint64_t Low = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t Top = 0x8000800080008000ull;
  uint64_t pattern = 0x0001000100010001ull * weight;
  uint32_t run = 0;
  for (;;) {
    uint64_t x;
    std::memcpy(&x, w + run, sizeof x);  // lane 0 is w[run]: the targets are little-endian
    x ^= pattern;
    uint64_t differs = (((x & Low) + Low) | x) & Top;
    if (differs != 0) return run + (static_cast<uint32_t>(__builtin_ctzll(differs)) >> 4);
    run += 4;
  }
}

// Moves node c, whose weight has just become k, past the nodes of weight k - 1
// that follow it, to the last of them, and returns its new place.
inline int MoveNodeUp(LzhufTree& t, int c, uint16_t k) {
  int l = c + 1 + static_cast<int>(RunOfWeight(&t.Weight[c + 2], static_cast<uint16_t>(k - 1)));
  t.Weight[c] = t.Weight[l];
  t.Weight[l] = k;
  int a = t.Child[c];
  t.Parent[a] = static_cast<uint16_t>(l);
  if (a < LzhufNodes) t.Parent[a + 1] = static_cast<uint16_t>(l);
  int b = t.Child[l];
  t.Child[l] = static_cast<uint16_t>(a);
  t.Parent[b] = static_cast<uint16_t>(c);
  if (b < LzhufNodes) t.Parent[b + 1] = static_cast<uint16_t>(c);
  t.Child[c] = static_cast<uint16_t>(b);
  return l;
}

// Counts one more occurrence of symbol s and restores the weight order on the
// way up. A node moves only past nodes of strictly smaller weight, to the last
// of them.
inline void UpdateTree(LzhufTree& t, int s) {
  if (t.Weight[LzhufRoot] == LzhufRebuildWeight) RebuildTree(t);
  int c = t.Parent[s + LzhufNodes];
  do {
    uint16_t k = ++t.Weight[c];
    if (k > t.Weight[c + 1]) c = MoveNodeUp(t, c, k);
    c = t.Parent[c];
  } while (c != 0);
}

// UpdateTree for a caller that has just walked from the root to symbol s and
// kept the nodes it passed, top down: path[0] is a child of the root, path[n - 1]
// the leaf. The nodes to count are known in advance, so the walk up needs no
// parent look-ups until a node moves to a place under another parent (a move
// to its sibling's place keeps it on the path). The result is UpdateTree's.
// `moved(c, l)` hears of every exchange of the nodes at places c and l.
template <typename MoveObserver>
#if defined(__GNUC__)
__attribute__((always_inline))  // the decoder's inner loop: no call per symbol
#endif
inline void UpdateTreeAlong(LzhufTree& t, int s, const uint16_t* path, int n, MoveObserver&& moved) {
  if (t.Weight[LzhufRoot] == LzhufRebuildWeight) {
    UpdateTree(t, s);  // rebuilds first, which moves every node (Rebuilt tells)
    return;
  }
  int i = n - 1;
  while (i >= 0) {
    int c = path[i];
    uint16_t k = ++t.Weight[c];
    --i;
    if (k <= t.Weight[c + 1]) continue;
    int l = MoveNodeUp(t, c, k);
    moved(c, l);
    int q = t.Parent[l];
    if (i >= 0 && q == path[i]) continue;
    while (q != 0) {
      k = ++t.Weight[q];
      if (k > t.Weight[q + 1]) {
        l = MoveNodeUp(t, q, k);
        moved(q, l);
        q = l;
      }
      q = t.Parent[q];
    }
    return;
  }
  ++t.Weight[LzhufRoot];  // never moves: the sentinel above it is heavier
}

inline void UpdateTreeAlong(LzhufTree& t, int s, const uint16_t* path, int n) {
  UpdateTreeAlong(t, s, path, n, [](int, int) {});
}

// Offset codes. The first 8 bits b of a code give the offset's upper 6 bits and
// the length of the prefix that carries them (3..8 bits); the low 6 bits follow.
// Runs of b: 32 values for upper 0, then 16, 8, 4, 2 and 1 value per upper for
// uppers 1..3, 4..11, 12..23, 24..47 and 48..63.
struct LzhufOffsetTables {
  uint8_t Upper[256];  // upper 6 bits, by the first 8 bits of the code
  uint8_t Bits[256];   // bits of the prefix code, by the first 8 bits of the code
  uint8_t Code[64];    // prefix code of an upper value, left-aligned in 8 bits
  uint8_t CodeBits[64];
};

inline constexpr LzhufOffsetTables MakeLzhufOffsetTables() {
  LzhufOffsetTables t{};
  struct Run {
    int uppers;
    int bits;
  };
  const Run runs[] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};
  int b = 0;
  int upper = 0;
  for (const Run& run : runs) {
    int perUpper = 1 << (8 - run.bits);
    for (int u = 0; u < run.uppers; ++u, ++upper) {
      t.Code[upper] = static_cast<uint8_t>(b);
      t.CodeBits[upper] = static_cast<uint8_t>(run.bits);
      for (int k = 0; k < perUpper; ++k, ++b) {
        t.Upper[b] = static_cast<uint8_t>(upper);
        t.Bits[b] = static_cast<uint8_t>(run.bits);
      }
    }
  }
  return t;
}

inline constexpr LzhufOffsetTables LzhufOffsetTable = MakeLzhufOffsetTables();
static_assert(LzhufOffsetTable.Upper[255] == 63 && LzhufOffsetTable.Bits[255] == 8);
static_assert(LzhufOffsetTable.Upper[31] == 0 && LzhufOffsetTable.Upper[32] == 1);
