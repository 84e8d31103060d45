// Deterministic inputs of the codec benchmark: fixed seeds, same bytes on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BenchInput {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Text, x86-64 machine code, an 8-bit and a 24-bit BMP image, random bytes.
std::vector<BenchInput> MakeBenchInputs();
