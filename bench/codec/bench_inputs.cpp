/*
 * Builds five benchmark inputs from fixed-seed generators, so every run sees the same bytes:
 * made-up text, x86-64-like function bodies, an 8-bit and a 24-bit BMP image, and random bytes.
 * Each generator makes its own Rng with its own seed, so changing one generator leaves the other
 * inputs' bytes unchanged. The two BMP makers share BmpHeader, which writes its fields through
 * PutLe, before they append their palette and pixel rows. MakeBenchInputs calls each generator
 * once and pairs its bytes with the name the benchmark uses to label every result.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A small fixed generator, so that the inputs do not depend on the library.
struct Rng {
  // The whole state; each Next advances it with one 64-bit multiply-add that wraps modulo 2^64.
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Shifting by 33 keeps the top 31 bits, so results lie in 0..2^31-1, never at or above 2^31.
    return static_cast<uint32_t>(s >> 33);
  }
  // Plain modulo, so n must be nonzero; Below(1) is always 0.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Words of a made-up language with Zipf-like frequencies, in sentences and
// paragraphs, with numbers now and then.
std::vector<uint8_t> MakeText(size_t size) {
  Rng rng{11};
  std::vector<std::string> words;
  const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    // Lengths run from 1 to 6 for the first 201 words and up to 10 after that, so the most
    // frequent words are also short.
    size_t len = 1 + rng.Below(3) + rng.Below(4) + (i > 200 ? rng.Below(5) : 0);
    for (size_t k = 0; k < len; ++k) {
      uint32_t r = rng.Below(1000);
      // Squaring skews toward the front of the list: r = 500 gives 250 * 26 / 1000 = 6, the
      // seventh letter, while only r near 1000 reaches index 25.
      w += letters[(r * r / 1000) * 26 / 1000];  // early letters more often
    }
    words.push_back(w);
  }
  // Cumulative Zipf weights.
  std::vector<double> cumulative;
  double total = 0;
  // Weights fall as 1/(i + 1.5), so word 0 weighs 0.67 and word 1 weighs 0.4; the running sums
  // rise strictly, which lower_bound below relies on.
  for (size_t i = 0; i < words.size(); ++i) cumulative.push_back(total += 1.0 / (i + 1.5));
  std::vector<uint8_t> out;
  bool sentenceStart = true;
  int inSentence = 0;
  while (out.size() < size) {
    // Next is below 2^31, so x lies in [0, total / 2) and only words whose running sum falls in
    // that range are drawn.
    double x = (rng.Next() / 4294967296.0) * total;
    // Inverse of the cumulative table: the first word whose running sum reaches x.
    size_t k = static_cast<size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
    // Clamped in case lower_bound runs off the end.
    std::string w = words[k < words.size() ? k : words.size() - 1];
    // About one word in 60 becomes a number, half the time below 100 and otherwise below 20000.
    if (rng.Below(60) == 0) w = std::to_string(rng.Below(rng.Below(2) ? 100 : 20000));
    // Only lowercase first letters are raised by 32; a number at a sentence start is left as is.
    if (sentenceStart && w[0] >= 'a') w[0] = static_cast<char>(w[0] - 32);
    out.insert(out.end(), w.begin(), w.end());
    sentenceStart = false;
    ++inSentence;
    // A sentence ends only after at least five words, then with chance 1 in 12; one ending in 8 is
    // a question mark.
    if (inSentence > 4 && rng.Below(12) == 0) {
      out.push_back(rng.Below(8) == 0 ? '?' : '.');
      sentenceStart = true;
      inSentence = 0;
      // One sentence in six closes a paragraph with two CRLF pairs; continue skips the trailing
      // space.
      if (rng.Below(6) == 0) {
        out.push_back('\r');
        out.push_back('\n');
        out.push_back('\r');
        out.push_back('\n');
        continue;
      }
    } else if (rng.Below(14) == 0) {
      out.push_back(',');
    }
    out.push_back(' ');
  }
  // The last word and its punctuation can overshoot, so the output is cut to exactly size bytes.
  out.resize(size);
  return out;
}

// Functions of x86-64 code as a compiler lays them out: prologue, moves
// through the frame, arithmetic, compares and branches, calls to earlier
// functions, epilogue and padding to 16 bytes.
std::vector<uint8_t> MakeMachineCode(size_t size) {
  Rng rng{23};
  std::vector<uint8_t> out;
  // Start offsets of every function so far, the targets for generated calls.
  std::vector<uint32_t> functions;
  auto put = [&](std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Displacements -8 to -96 in steps of 8, stored as the low byte of 0x100 - 8k.
  auto frameSlot = [&]() { return static_cast<uint8_t>(0x100 - 8 * (1 + rng.Below(12))); };
  // Two times in three a register from 0 to 2, otherwise any of 0 to 7, so low registers dominate.
  auto reg = [&]() { return static_cast<uint8_t>(rng.Below(3) == 0 ? rng.Below(8) : rng.Below(3)); };
  while (out.size() < size) {
    // Pushed before the body, so the vector is never empty when case 6 draws from it.
    functions.push_back(static_cast<uint32_t>(out.size()));
    put({0x55, 0x48, 0x89, 0xE5});
    if (rng.Below(2)) put({0x53});
    if (rng.Below(3)) put({0x48, 0x83, 0xEC, static_cast<uint8_t>(16 * (1 + rng.Below(6)))});
    // Between 4 and 63 instructions per function.
    uint32_t body = 4 + rng.Below(60);
    for (uint32_t i = 0; i < body; ++i) {
      switch (rng.Below(14)) {
        case 0:
        case 1:  // mov r32/r64, [rbp - n]
          if (rng.Below(2)) put({0x48});
          put({0x8B, static_cast<uint8_t>(0x45 | (reg() << 3)), frameSlot()});
          break;
        case 2:
        case 3:  // mov [rbp - n], r
          if (rng.Below(2)) put({0x48});
          put({0x89, static_cast<uint8_t>(0x45 | (reg() << 3)), frameSlot()});
          break;
        case 4:  // mov r32, imm32
          put({static_cast<uint8_t>(0xB8 + reg())});
          put32(rng.Below(4) ? rng.Below(256) : rng.Next());
          break;
        case 5:  // add/sub/cmp/and r, r
          // The second factor is 0 half the time, so opcode 0x01 appears in more than half of
          // these.
          put({0x48, static_cast<uint8_t>(0x01 + 8 * rng.Below(8) * (rng.Below(2))),
               static_cast<uint8_t>(0xC0 | (reg() << 3) | reg())});
          break;
        case 6:  // call an earlier function
          put({0xE8});
          // The displacement is taken from the end of the instruction, out.size() + 4 once the
          // opcode byte is in; backward targets wrap to negative values in uint32_t.
          put32(static_cast<uint32_t>(functions[rng.Below(static_cast<uint32_t>(functions.size()))] -
                                      (out.size() + 4)));
          break;
        case 7:  // test/cmp then jcc rel8
          // Opcode 0x74 or 0x75 with a forward displacement of 0 to 63.
          put({0x85, 0xC0, static_cast<uint8_t>(0x74 + rng.Below(2)), static_cast<uint8_t>(rng.Below(64))});
          break;
        case 8:  // lea r, [rip + disp32]
          put({0x48, 0x8D, static_cast<uint8_t>(0x05 | (reg() << 3))});
          // One of 0x4000 targets 8 bytes apart, made relative to the current output offset, so
          // the same target gives different bytes at different places.
          put32(0x200000 + rng.Below(0x4000) * 8 - static_cast<uint32_t>(out.size()));
          break;
        case 9:  // xor eax, eax
          put({0x31, 0xC0});
          break;
        case 10:  // mov rdi, rax / mov rsi, rbx
          put({0x48, 0x89, static_cast<uint8_t>(0xC0 | (reg() << 3) | reg())});
          break;
        case 11:  // cmp dword [rbp - n], imm8
          put({0x83, 0x7D, frameSlot(), static_cast<uint8_t>(rng.Below(16))});
          break;
        case 12:  // movzx eax, byte [rax + n]
          put({0x0F, 0xB6, 0x40, static_cast<uint8_t>(rng.Below(32))});
          break;
        default:  // jmp rel32
          put({0xE9});
          // A backward jump of 0 to 399 bytes, written in two's complement.
          put32(static_cast<uint32_t>(-static_cast<int32_t>(rng.Below(400))));
          break;
      }
    }
    if (rng.Below(3)) put({0x48, 0x83, 0xC4, static_cast<uint8_t>(16 * (1 + rng.Below(6)))});
    // Every function ends on a 16-byte boundary, filled with 0xCC bytes.
    put({0x5D, 0xC3});
    while (out.size() % 16 != 0) out.push_back(0xCC);
  }
  // Cut to size, possibly mid-function.
  out.resize(size);
  return out;
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the 14-byte file header and the 40-byte info header; the pixel data starts after
// paletteSize 4-byte entries. For the 8-bit picture of 2048 x 2048 this gives an offset of 14 + 40
// + 1024 = 1078 and a file size of 1078 + 4194304.
std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t paletteSize,
                               uint32_t rowBytes) {
  std::vector<uint8_t> out;
  uint32_t offset = 14 + 40 + paletteSize * 4;
  out.push_back('B');
  out.push_back('M');
  PutLe(out, offset + rowBytes * height, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, width, 4);
  PutLe(out, height, 4);
  PutLe(out, 1, 2);
  PutLe(out, bits, 2);
  PutLe(out, 0, 4);
  PutLe(out, rowBytes * height, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, paletteSize, 4);
  PutLe(out, 0, 4);
  return out;
}

// A background picture with 256 colours: soft bands, a few flat shapes and a
// dithered area.
std::vector<uint8_t> MakeBmp8(uint32_t width, uint32_t height) {
  Rng rng{31};
  // Rows are padded to a multiple of 4 bytes: a width of 2050 gives 2052.
  uint32_t rowBytes = (width + 3) & ~3u;
  std::vector<uint8_t> out = BmpHeader(width, height, 8, 256, rowBytes);
  // Palette entries in BMP order: blue, green, red, then a zero byte.
  for (uint32_t i = 0; i < 256; ++i) {
    out.push_back(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(255 - i));
    out.push_back(static_cast<uint8_t>((i * 7) & 255));
    out.push_back(0);
  }
  for (uint32_t y = 0; y < height; ++y) {
    // Runs over the padding too; those bytes are written as 0 below.
    for (uint32_t x = 0; x < rowBytes; ++x) {
      double fx = x / static_cast<double>(width);
      double fy = y / static_cast<double>(height);
      // At most 96 + 80 + 60 = 236 and at least 16, so the value fits a byte before the dither.
      uint32_t v = static_cast<uint32_t>(96 + 80 * std::sin(fx * 7 + fy * 3) + 60 * fy);
      // Tiles of 200 by 150 where the tile sum is a multiple of 5 take a single index, 17 times
      // the sum modulo 13, at most 204.
      if ((x / 200 + y / 150) % 5 == 0) v = 17 * ((x / 200 + y / 150) % 13);  // flat shapes
      // Only the right half of the first third of rows draws from the generator; one pixel in four
      // there moves up by 0 to 2.
      if (x > width / 2 && y < height / 3 && rng.Below(4) == 0) v += rng.Below(3);  // dither
      out.push_back(static_cast<uint8_t>(x < width ? v : 0));
    }
  }
  return out;
}

// A photograph-like 24-bit picture: smooth colour fields with sensor noise.
std::vector<uint8_t> MakeBmp24(uint32_t width, uint32_t height) {
  Rng rng{37};
  // Three bytes per pixel; 2048 * 3 = 6144 needs no padding, but other widths would.
  uint32_t rowBytes = (width * 3 + 3) & ~3u;
  std::vector<uint8_t> out = BmpHeader(width, height, 24, 0, rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double fx = x / static_cast<double>(width);
      double fy = y / static_cast<double>(height);
      double base = 128 + 90 * std::sin(fx * 5.0 + std::cos(fy * 4.0));
      // One noise value from -2 to +2 shared by all three channels of the pixel.
      int noise = static_cast<int>(rng.Below(5)) - 2;
      int b = static_cast<int>(base * 0.6 + 40 * fy) + noise;
      int g = static_cast<int>(base * 0.9) + noise;
      int r = static_cast<int>(255 - base * 0.7) + noise;
      // Clamped to 0..255 and written blue, green, red.
      for (int c : {b, g, r}) out.push_back(static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c));
    }
    for (uint32_t x = width * 3; x < rowBytes; ++x) out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> MakeRandom(size_t size) {
  Rng rng{41};
  std::vector<uint8_t> out(size);
  // Keeps bits 8 to 15 of the 31-bit output.
  for (auto& b : out) b = static_cast<uint8_t>(rng.Next() >> 8);
  return out;
}

}  // namespace

// The order here sets the order of registration and of rows in the summary. Sizes: 8 MiB of text,
// 8 MiB of code, 1078 + 2048 * 2048 bytes of bmp8, 54 + 2048 * 2048 * 3 bytes of bmp24, 2 MiB of
// random bytes.
std::vector<BenchInput> MakeBenchInputs() {
  std::vector<BenchInput> inputs;
  inputs.push_back({"text", MakeText(8u << 20)});
  inputs.push_back({"x86", MakeMachineCode(8u << 20)});
  inputs.push_back({"bmp8", MakeBmp8(2048, 2048)});
  inputs.push_back({"bmp24", MakeBmp24(2048, 2048)});
  inputs.push_back({"random", MakeRandom(2u << 20)});
  return inputs;
}
