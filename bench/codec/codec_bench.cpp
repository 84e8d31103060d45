// LZHUF decode and encode (both levels) against zlib inflate and deflate at
// level 6 and against memcpy, on the same deterministic inputs; sizes against
// a plain greedy LZHUF encoder. After the usual table it prints a summary with
// the ratios for the mix of all inputs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "codec/block_stream.h"
#include "codec/lzhuf_encoder.h"
#include "greedy_baseline.h"
#include "reference_style_decoder.h"

namespace {

// Built once on first use and never changed afterwards, so the BenchInput pointers captured in
// main stay valid through every run and through PrintSummary.
const std::vector<BenchInput>& Inputs() {
  static const std::vector<BenchInput> inputs = MakeBenchInputs();
  return inputs;
}

// Compressed sizes of one input. Each field stays 0 until its benchmark has run, for example when
// a filter skips it.
struct Sizes {
  size_t fast = 0;
  size_t best = 0;
  size_t greedy = 0;
  size_t deflate = 0;
};
// Filled while benchmarks run, by the benchmark functions and by SummaryReporter; read only by
// PrintSummary after RunSpecifiedBenchmarks returns.
std::map<std::string, Sizes> sizes;            // by input name
std::map<std::string, double> secondsPerIter;  // by benchmark name

// A refused input only prints a message; the caller still gets the stream vector and carries on.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, EncodeLevel level) {
  std::vector<uint8_t> stream;
  if (!EncodeBlockStream(data.data(), data.size(), level, &stream)) {
    std::fprintf(stderr, "encoder refused an input of %zu bytes\n", data.size());
  }
  return stream;
}

std::vector<uint8_t> Deflate6(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size, and compress2 overwrites n with the bytes it used, so
  // the resize trims the output to its real length.
  uLongf n = compressBound(data.size());
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, data.data(), data.size(), 6);
  out.resize(n);
  return out;
}

void Memcpy(benchmark::State& state, const BenchInput* input) {
  std::vector<uint8_t> out(input->bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), input->bytes.data(), out.size());
    // DoNotOptimize and ClobberMemory keep the copy from being dropped or hoisted out of the loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void LzhufDecode(benchmark::State& state, const BenchInput* input) {
  // The stream the packager ships: the best level's.
  std::vector<uint8_t> stream = Encode(input->bytes, EncodeLevel::Best);
  std::vector<uint8_t> out(input->bytes.size());
  static BlockStream decoding;
  for (auto _ : state) {
    // The sizes are cast to uint32_t, so inputs must stay below 4 GiB.
    if (DecodeStream(decoding, MemoryEndpoint(stream.data(), static_cast<uint32_t>(stream.size())),
                     MemoryEndpoint(out.data(), static_cast<uint32_t>(out.size()))) != DecodeStatus::Done) {
      state.SkipWithError("decode failed");
    }
  }
  // Checked once after the loop; every iteration writes the same output buffer.
  if (out != input->bytes) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void ReferenceDecode(benchmark::State& state, const BenchInput* input) {
  // The bare LZHUF stream without block framing, as ReferenceStyleDecode expects.
  std::vector<uint8_t> lzhuf = UnframeBlockStream(Encode(input->bytes, EncodeLevel::Best));
  std::vector<uint8_t> out(input->bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceStyleDecode(lzhuf, &out));
  if (out != input->bytes) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void LzhufEncode(benchmark::State& state, const BenchInput* input, EncodeLevel level) {
  std::vector<uint8_t> stream;
  // Only the last iteration's stream is kept; the conditional expression below picks which Sizes
  // field receives its length.
  for (auto _ : state) stream = Encode(input->bytes, level);
  (level == EncodeLevel::Best ? sizes[input->name].best : sizes[input->name].fast) = stream.size();
  // Output size over input size, shown as a counter in the console table.
  state.counters["ratio"] = static_cast<double>(stream.size()) / input->bytes.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->bytes.size()));
}

void GreedyBaseline(benchmark::State& state, const BenchInput* input) {
  std::vector<uint8_t> stream;
  for (auto _ : state) stream = GreedyBaselineStream(input->bytes.data(), input->bytes.size());
  sizes[input->name].greedy = stream.size();
  state.counters["ratio"] = static_cast<double>(stream.size()) / input->bytes.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->bytes.size()));
}

void ZlibDeflate(benchmark::State& state, const BenchInput* input) {
  std::vector<uint8_t> out;
  for (auto _ : state) out = Deflate6(input->bytes);
  sizes[input->name].deflate = out.size();
  state.counters["ratio"] = static_cast<double>(out.size()) / input->bytes.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->bytes.size()));
}

void ZlibInflate(benchmark::State& state, const BenchInput* input) {
  std::vector<uint8_t> packed = Deflate6(input->bytes);
  std::vector<uint8_t> out(input->bytes.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// Records the per-iteration CPU seconds of each run, then hands the runs to the normal console
// output.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows such as mean and median of repetitions are skipped; only single repetitions
      // count.
      if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
        // CPU time: the machine is shared, and a single-threaded run waiting for a
        // core should not count against any codec. Of repeated runs, the fastest:
        // the one the rest of the machine disturbed least.
        double seconds = run.cpu_accumulated_time / run.iterations;
        auto known = secondsPerIter.find(run.run_name.function_name);
        if (known == secondsPerIter.end() || seconds < known->second) {
          secondsPerIter[run.run_name.function_name] = seconds;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// These names must match the registered names in main exactly, since PrintSummary looks runs up by
// string. Their order fixes the indices of speed: speed[7], reference_decode, prints in the third
// column.
const char* const Codecs[] = {"memcpy",        "lzhuf_decode",      "zlib_inflate",
                              "lzhuf_encode_fast", "lzhuf_encode_best", "zlib_deflate6",
                              "lzhuf_greedy",  "reference_decode"};
constexpr int CodecCount = sizeof Codecs / sizeof Codecs[0];

void PrintSummary() {
  std::printf("\nMB/s (10^6 bytes of input per CPU second) and output size in %% of the input\n");
  std::printf("%-8s %6s | %7s %7s %7s %7s | %8s %8s %8s %7s | %6s %6s %7s %6s\n", "input", "MB", "memcpy",
              "lz-dec", "ref-dec", "inflate", "enc-fast", "enc-best", "deflate6", "greedy", "fast%", "best%",
              "greedy%", "defl%");
  std::map<std::string, double> mixSeconds;
  Sizes mix;
  size_t mixBytes = 0;
  // Cleared if best exceeds greedy on any single input, even when the mix total is smaller.
  bool bestNeverLarger = true;
  for (const BenchInput& input : Inputs()) {
    double mb = input.bytes.size() / 1e6;
    mixBytes += input.bytes.size();
    double speed[CodecCount];
    for (int c = 0; c < CodecCount; ++c) {
      // A name with no recorded run reads as 0 through operator[], and its speed prints as 0.
      double s = secondsPerIter[std::string(Codecs[c]) + "/" + input.name];
      mixSeconds[Codecs[c]] += s;
      speed[c] = s > 0 ? mb / s : 0;
    }
    const Sizes& z = sizes[input.name];
    mix.fast += z.fast;
    mix.best += z.best;
    mix.greedy += z.greedy;
    mix.deflate += z.deflate;
    if (z.best > z.greedy) bestNeverLarger = false;
    // Dividing by a hundredth of the input turns a size into a percentage: 2097152 bytes out of
    // 8388608 prints 25.00.
    double n = static_cast<double>(input.bytes.size()) / 100;
    std::printf("%-8s %6.2f | %7.0f %7.1f %7.1f %7.1f | %8.1f %8.1f %8.1f %7.1f | %6.2f %6.2f %7.2f %6.2f\n",
                input.name.c_str(), mb, speed[0], speed[1], speed[7], speed[2], speed[3], speed[4], speed[5],
                speed[6], z.fast / n, z.best / n, z.greedy / n, z.deflate / n);
  }
  // The mix speed is total input megabytes over the summed seconds of every input, so the large
  // inputs weigh most.
  double mb = mixBytes / 1e6;
  auto mixSpeed = [&](const char* c) { return mixSeconds[c] > 0 ? mb / mixSeconds[c] : 0; };
  double n = mixBytes / 100.0;
  std::printf("%-8s %6.2f | %7.0f %7.1f %7.1f %7.1f | %8.1f %8.1f %8.1f %7.1f | %6.2f %6.2f %7.2f %6.2f\n", "mix", mb,
              mixSpeed("memcpy"), mixSpeed("lzhuf_decode"), mixSpeed("reference_decode"), mixSpeed("zlib_inflate"),
              mixSpeed("lzhuf_encode_fast"), mixSpeed("lzhuf_encode_best"), mixSpeed("zlib_deflate6"),
              mixSpeed("lzhuf_greedy"), mix.fast / n, mix.best / n, mix.greedy / n, mix.deflate / n);
  std::printf("\nratios on the mix (goal in brackets):\n");
  std::printf("  decode / zlib inflate        %.2fx  [>= 0.40x]\n",
              mixSpeed("lzhuf_decode") / mixSpeed("zlib_inflate"));
  std::printf("  decode / reference-style     %.2fx  [>= 1.50x]\n",
              mixSpeed("lzhuf_decode") / mixSpeed("reference_decode"));
  std::printf("  decode / memcpy              %.4fx\n", mixSpeed("lzhuf_decode") / mixSpeed("memcpy"));
  std::printf("  fast encode / zlib deflate-6 %.2fx  [>= 0.80x]\n",
              mixSpeed("lzhuf_encode_fast") / mixSpeed("zlib_deflate6"));
  std::printf("  best encode / zlib deflate-6 %.2fx\n", mixSpeed("lzhuf_encode_best") / mixSpeed("zlib_deflate6"));
  std::printf("  best size / greedy size      %.4f   [<= 1 on every input: %s]\n",
              static_cast<double>(mix.best) / mix.greedy, bestNeverLarger ? "yes" : "NO");
  std::printf("  fast size / deflate-6 size   %.4f\n", static_cast<double>(mix.fast) / mix.deflate);
  std::printf("  best size / deflate-6 size   %.4f\n", static_cast<double>(mix.best) / mix.deflate);
}

}  // namespace

// Registers eight benchmarks per input, named codec/input, before Initialize reads the command
// line; a filter given there then picks among them when RunSpecifiedBenchmarks runs.
int main(int argc, char** argv) {
  for (const BenchInput& input : Inputs()) {
    const BenchInput* in = &input;
    // The decoders are quick: five runs each, of which the summary takes the fastest.
    auto add = [&](const char* codec, auto fn) {
      // memcpy is counted with the decoders and gets their repetitions.
      bool decoder = std::strstr(codec, "decode") != nullptr || std::strstr(codec, "inflate") != nullptr ||
                     std::strcmp(codec, "memcpy") == 0;
      // Iteration counts are chosen to fill at least 0.3 s of wall time, while the summary reads
      // CPU time.
      benchmark::RegisterBenchmark((std::string(codec) + "/" + input.name).c_str(), fn)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.3)
          ->Repetitions(decoder ? 5 : 1);
    };
    add("memcpy", [in](benchmark::State& s) { Memcpy(s, in); });
    add("lzhuf_decode", [in](benchmark::State& s) { LzhufDecode(s, in); });
    add("reference_decode", [in](benchmark::State& s) { ReferenceDecode(s, in); });
    add("zlib_inflate", [in](benchmark::State& s) { ZlibInflate(s, in); });
    add("lzhuf_encode_fast", [in](benchmark::State& s) { LzhufEncode(s, in, EncodeLevel::Fast); });
    add("lzhuf_encode_best", [in](benchmark::State& s) { LzhufEncode(s, in, EncodeLevel::Best); });
    add("zlib_deflate6", [in](benchmark::State& s) { ZlibDeflate(s, in); });
    add("lzhuf_greedy", [in](benchmark::State& s) { GreedyBaseline(s, in); });
  }
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after all benchmarks, so the maps hold every recorded figure.
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
