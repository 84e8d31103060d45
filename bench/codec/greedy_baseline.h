// The baseline of the best level: a plain greedy LZHUF encoder that takes the
// longest match in the same window (nearest of equals) at every position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The framed stream of the greedy parse of data.
std::vector<uint8_t> GreedyBaselineStream(const uint8_t* data, size_t size);
