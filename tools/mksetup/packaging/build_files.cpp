// The files a build reads whole and the temporary ones it writes beside the output.
#include <filesystem>
#include <fstream>

#include "packaging/build_phases.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TemporaryOutput::~TemporaryOutput() {
  if (!committed_) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

void TemporaryOutput::CommitAs(const std::string& output) {
#ifdef _WIN32
  if (!MoveFileExW(fs::path(path_).wstring().c_str(), fs::path(output).wstring().c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw BuildFailure("cannot rename \"" + path_ + "\" to \"" + output + "\" (error " +
                       std::to_string(GetLastError()) + ")");
#else
  std::error_code ec;
  fs::rename(path_, output, ec);
  if (ec) throw BuildFailure("cannot rename \"" + path_ + "\" to \"" + output + "\": " + ec.message());
#endif
  committed_ = true;
}

std::string TemporaryPathOf(const std::string& output, const std::string& suffix) {
  return output + suffix + std::to_string(getpid());
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(bytes->data()), size);
  return static_cast<bool>(in);
}
