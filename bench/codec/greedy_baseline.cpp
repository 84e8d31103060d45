/*
 * Fills the window as the decoder starts it, indexes every 3-byte prefix in hash chains, and at
 * each position takes the longest match it finds, or a literal when none reaches the shortest
 * match length. The steps then go to EncodeParse for coding and framing.
 */
#include "greedy_baseline.h"

#include <cstring>

#include "codec/lzhuf_encoder.h"
#include "codec/lzhuf_tree.h"

std::vector<uint8_t> GreedyBaselineStream(const uint8_t* data, size_t size) {
  // The window as the decoder starts it: 4036 spaces, then the data.
  const uint32_t start = LzhufFirstWritePosition;
  std::vector<uint8_t> v(start + size + 8, 0);
  std::memset(v.data(), LzhufWindowFill, start);
  if (size > 0) std::memcpy(v.data() + start, data, size);
  const uint32_t end = static_cast<uint32_t>(start + size);
  // Newest position per hash, and per window slot the previous position with the same hash, so
  // each chain runs from nearest to farthest.
  std::vector<int32_t> head(1u << 16, -1);
  std::vector<int32_t> prev(LzhufWindowSize, -1);
  auto hash = [&](uint32_t p) {
    uint32_t x = v[p] | (v[p + 1] << 8) | (static_cast<uint32_t>(v[p + 2]) << 16);
    return (x * 2654435761u) >> 16;
  };
  auto insert = [&](uint32_t p) {
    if (p + 3 > end) return;
    uint32_t h = hash(p);
    prev[p & (LzhufWindowSize - 1)] = head[h];
    head[h] = static_cast<int32_t>(p);
  };
  // The fill bytes are indexed too, so early data can match into them.
  for (uint32_t p = 0; p < start; ++p) insert(p);

  std::vector<LzhufStep> parse;
  for (uint32_t p = start; p < end;) {
    uint32_t limit = end - p < LzhufLongestMatch ? end - p : LzhufLongestMatch;
    uint32_t bestLength = 0;
    uint32_t bestDistance = 0;
    if (limit >= LzhufShortestMatch) {
      for (int32_t c = head[hash(p)]; c >= 0 && p - static_cast<uint32_t>(c) <= LzhufWindowSize;
           c = prev[static_cast<uint32_t>(c) & (LzhufWindowSize - 1)]) {
        uint32_t n = 0;
        while (n < limit && v[static_cast<uint32_t>(c) + n] == v[p + n]) ++n;
        // The comparison is strict, so among equal lengths the nearest match found first is kept.
        if (n > bestLength) {
          bestLength = n;
          bestDistance = p - static_cast<uint32_t>(c);
          if (n == limit) break;
        }
      }
    }
    if (bestLength >= LzhufShortestMatch) {
      // Distances are stored minus one: a distance of 1 is stored as 0.
      parse.push_back({static_cast<uint16_t>(bestLength), static_cast<uint16_t>(bestDistance - 1)});
      for (uint32_t k = 0; k < bestLength; ++k) insert(p + k);
      p += bestLength;
    } else {
      parse.push_back({1, v[p]});
      insert(p);
      ++p;
    }
  }
  std::vector<uint8_t> framed;
  EncodeParse(data, size, parse, &framed);
  return framed;
}
