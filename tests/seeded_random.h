// The generators of made-up products (the tests' trees, the benchmarks'
// payloads) draw from this: xorshift64*, small, fast and the same everywhere,
// so that one seed gives the same bytes on every build.
#pragma once

#include <cstdint>

struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
};
