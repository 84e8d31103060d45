/*
 * Checks the LZHUF offset table and the adaptive Huffman tree. The table tests compare the
 * decoder's upper-offset and bit-count lookups with their runs and with the encoder's prefix
 * codes; the tree tests start a tree with InitTree, drive it with skewed random symbols through
 * UpdateTree, and verify after updates and rebuilds that it stays well formed and that
 * UpdateTreeAlong, given the walked path, leaves exactly the same arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "codec/lzhuf_tree.h"

namespace {

// The upper-offset table as runs of the first 8 bits of an offset code.
TEST(LzhufOffsetTable, FollowsTheRuns) {
  struct Row {
    int firstB, lastB, firstUpper, lastUpper, bits;
  };
  const Row rows[] = {{0, 31, 0, 0, 3},      {32, 79, 1, 3, 4},     {80, 143, 4, 11, 5},
                      {144, 191, 12, 23, 6}, {192, 239, 24, 47, 7}, {240, 255, 48, 63, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.firstB);
    // Each upper value spans an equal share of its run: for 32..79 that is 48 bytes over uppers
    // 1..3, 16 each, so b 48 gives upper 2.
    int perUpper = (row.lastB - row.firstB + 1) / (row.lastUpper - row.firstUpper + 1);
    for (int b = row.firstB; b <= row.lastB; ++b) {
      EXPECT_EQ(LzhufOffsetTable.Upper[b], row.firstUpper + (b - row.firstB) / perUpper) << "b " << b;
      EXPECT_EQ(LzhufOffsetTable.Bits[b], row.bits) << "b " << b;
    }
  }
  // Spot values of the published tables.
  EXPECT_EQ(LzhufOffsetTable.Upper[0x20], 1);
  EXPECT_EQ(LzhufOffsetTable.Upper[0x50], 4);
  EXPECT_EQ(LzhufOffsetTable.Upper[0x90], 0x0C);
  EXPECT_EQ(LzhufOffsetTable.Upper[0xC0], 0x18);
  EXPECT_EQ(LzhufOffsetTable.Upper[0xF0], 0x30);
  EXPECT_EQ(LzhufOffsetTable.Upper[0xFF], 0x3F);
}

// The encoder's prefix codes are the decoder's table read backwards.
TEST(LzhufOffsetTable, PrefixCodesInvertTheTable) {
  for (int upper = 0; upper < 64; ++upper) {
    SCOPED_TRACE(upper);
    int n = LzhufOffsetTable.CodeBits[upper];
    int first = LzhufOffsetTable.Code[upper];
    // A code of n bits leaves 8 - n free bits, so it covers 2^(8-n) consecutive first bytes: upper
    // 0 with 3 bits covers 32, from 0 to 31.
    for (int b = first; b < first + (1 << (8 - n)); ++b) {
      EXPECT_EQ(LzhufOffsetTable.Upper[b], upper);
      EXPECT_EQ(LzhufOffsetTable.Bits[b], n);
    }
  }
}

void ExpectWellFormed(const LzhufTree& t) {
  int leaves = 0;
  for (int i = 0; i < LzhufNodes; ++i) {
    // At i = LzhufNodes - 1 this reads Weight[LzhufNodes], the sentinel that the last check
    // requires to be 0xFFFF, so the root is compared with it too.
    ASSERT_LE(t.Weight[i], t.Weight[i + 1]) << "order at " << i;
    int c = t.Child[i];
    // A child index at or above LzhufNodes is a leaf: symbol k is stored as k + LzhufNodes, and
    // its Parent entry points back to the node.
    if (c >= LzhufNodes) {
      ++leaves;
      ASSERT_EQ(t.Parent[c], i);
      continue;
    }
    ASSERT_EQ(c % 2, 0) << "children pair up at an even index";
    ASSERT_EQ(t.Parent[c], i);
    ASSERT_EQ(t.Parent[c + 1], i);
    ASSERT_EQ(t.Weight[i], t.Weight[c] + t.Weight[c + 1]) << "sum at " << i;
  }
  // Every symbol must appear as a leaf exactly once.
  ASSERT_EQ(leaves, LzhufSymbols);
  ASSERT_EQ(t.Weight[LzhufNodes], 0xFFFF);
}

TEST(LzhufTree, InitialTreeWeighsEverySymbolOnce) {
  LzhufTree t;
  InitTree(t);
  ExpectWellFormed(t);
  EXPECT_EQ(t.Weight[LzhufRoot], LzhufSymbols);
  EXPECT_EQ(t.Parent[LzhufRoot], 0);
}

TEST(LzhufTree, UpdatesKeepOrderAndRebuildHalvesLeaves) {
  LzhufTree t;
  InitTree(t);
  std::mt19937 rng(5);
  // Skewed symbols, so that nodes move; enough of them to rebuild twice.
  int rebuilds = 0;
  for (int n = 0; n < 70000; ++n) {
    int s = static_cast<int>(rng() % 8 == 0 ? rng() % LzhufSymbols : rng() % 20);
    // Whether this update triggers a rebuild is decided from the root's weight before the update,
    // so leaf weights are captured first.
    bool rebuilding = t.Weight[LzhufRoot] == LzhufRebuildWeight;
    uint16_t leafWeights[LzhufSymbols];
    if (rebuilding) {
      for (int k = 0; k < LzhufSymbols; ++k) leafWeights[k] = t.Weight[t.Parent[k + LzhufNodes]];
    }
    UpdateTree(t, s);
    if (rebuilding) {
      ++rebuilds;
      for (int k = 0; k < LzhufSymbols; ++k) {
        // A rebuild halves each leaf rounding up and then counts the new symbol: a leaf of weight
        // 5 becomes 3, or 4 if it is s.
        int expected = (leafWeights[k] + 1) / 2 + (k == s ? 1 : 0);
        ASSERT_EQ(t.Weight[t.Parent[k + LzhufNodes]], expected) << "symbol " << k;
      }
      ExpectWellFormed(t);
    }
    // A full check every 997 updates keeps the run fast while still covering states between
    // rebuilds.
    if (n % 997 == 0) ExpectWellFormed(t);
  }
  EXPECT_GE(rebuilds, 2);
}

}  // namespace

namespace {

// The decoder and the encoder update along the path they walked; the result
// must be UpdateTree's, through swaps and rebuilds.
TEST(LzhufTree, UpdateAlongAPathEqualsUpdateTree) {
  LzhufTree a;
  LzhufTree b;
  InitTree(a);
  InitTree(b);
  std::mt19937 rng(9);
  for (int n = 0; n < 60000; ++n) {
    int s = static_cast<int>(rng() % 4 == 0 ? rng() % LzhufSymbols : rng() % 12);
    uint16_t path[LzhufSymbols];
    int depth = 0;
    // Collects the nodes from the leaf's parent up to, but not including, the root.
    for (int k = b.Parent[s + LzhufNodes]; k != LzhufRoot; k = b.Parent[k]) path[depth++] = static_cast<uint16_t>(k);
    // Reversed so the path runs from the root's side down to the leaf's parent, the order a walk
    // from the root would record it.
    for (int i = 0; i < depth / 2; ++i) std::swap(path[i], path[depth - 1 - i]);
    UpdateTree(a, s);
    UpdateTreeAlong(b, s, path, depth);
    // All three arrays must match byte for byte after every update, not just the weights.
    ASSERT_EQ(0, std::memcmp(a.Weight, b.Weight, sizeof a.Weight)) << "update " << n;
    ASSERT_EQ(0, std::memcmp(a.Child, b.Child, sizeof a.Child)) << "update " << n;
    ASSERT_EQ(0, std::memcmp(a.Parent, b.Parent, sizeof a.Parent)) << "update " << n;
  }
}

}  // namespace
