// The cost of the whole-file check: CoveredCrc over a setup against a plain
// read of the same bytes in the same 64 KB chunks, both from the page cache
// (best of five). With no argument it measures a 100 MB archive it writes
// itself (a program image, one stored 100 MB entry, the integrity entry).
//   integrity_bench [setup.exe...]
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signature.h"

namespace {

double Best(int runs, const std::function<void()>& work);

double SecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(int runs, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, SecondsOf(work));
  return best;
}

void Measure(const std::string& path) {
  static ArchiveReader reader;
  if (!OpenInputArchive(reader, path.c_str())) {
    std::printf("%s: not an archive\n", path.c_str());
    return;
  }
  HANDLE archive = reader.file;
  uint32_t size = GetFileSize(archive, nullptr);
  static std::vector<uint8_t> chunk(64 * 1024);
  double read = Best(5, [&] {
    SetFilePointer(archive, 0, nullptr, FILE_BEGIN);
    DWORD got = 0;
    for (uint32_t done = 0; done < size; done += got)
      if (!ReadFile(archive, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) break;
  });
  int intact = 0;
  double check = Best(5, [&] { intact = CheckInputIntegrity(reader, nullptr); });
  double mb = size / 1e6;
  std::printf("%s: %.1f MB; read %.1f ms (%.0f MB/s); check %.1f ms (%.0f MB/s), %s\n", path.c_str(), mb,
              read * 1e3, mb / read, check * 1e3, mb / check, intact ? "intact" : "NOT intact");
  CloseArchive(reader);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) Measure(argv[i]);
  if (argc > 1) return 0;
  std::string path = "/tmp/integrity_bench_100MB.exe";
  std::vector<uint8_t> image(200000, 0x90);
  image[0] = 'M';
  image[1] = 'Z';
  std::vector<uint8_t> payload(100u * 1000 * 1000);
  uint32_t x = 1;
  for (auto& b : payload) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  static ArchiveWriter writer;
  CreateOutputArchive(writer, path.c_str());
  AddMemoryEntry(writer, image.data(), static_cast<uint32_t>(image.size()), "MAIN", 0);
  AddMemoryEntry(writer, payload.data(), static_cast<uint32_t>(payload.size()), "File1", 0);
  CloseArchive(writer);
  AddIntegrityEntry(path.c_str());
  Measure(path);
  std::remove(path.c_str());
  return 0;
}
