// Runs a fuzz target over every file of its seed corpus, so that the corpus is
// an ordinary test. Arguments: files or folders.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Supplied by the fuzz target linked with this driver. Each file goes to it as one whole input, so
// a target that aborts ends the whole replay at that file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int RunFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(file);
  // The target's return value is ignored; only files that cannot be opened count as failures here.
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

int main(int argc, char** argv) {
  int failures = 0;
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    // A missing argument stops the run at once with status 1, before any later argument is tried.
    if (stat(argv[i], &info) != 0) {
      std::fprintf(stderr, "replay: %s does not exist\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
      failures += RunFile(argv[i]);
      ++runs;
      continue;
    }
    DIR* dir = opendir(argv[i]);
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      failures += RunFile(std::string(argv[i]) + "/" + name);
      ++runs;
    }
    closedir(dir);
  }
  std::printf("replay: %d inputs\n", runs);
  // Fails if any file could not be opened or if nothing ran at all, so an empty corpus folder
  // fails the test.
  return failures == 0 && runs > 0 ? 0 : 1;
}
