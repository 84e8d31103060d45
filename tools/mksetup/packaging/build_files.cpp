// The files a build reads whole and the temporary ones it writes beside the output.
#include <filesystem>
#include <fstream>

#include "packaging/build_phases.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// The suffixes of the temporary files a build writes beside its output, each
// followed by the process id (TemporaryPathOf).
const char* const TemporarySuffixes[] = {".tmp-", ".uninst-", ".uninst-signed-", ".signed-", ".payload-"};

// The temporary files that exist now, for the signal handler: it may only
// unlink paths prepared before the signal came, so each file's path is copied
// here when it is made and its slot freed before it is renamed or removed.
struct PendingFiles {
  static constexpr int Slots = 8;
  static constexpr size_t PathBytes = 4096;
  char paths[Slots][PathBytes] = {};
  std::atomic<bool> used[Slots] = {};
  std::mutex claiming;  // between the build's threads; never taken in the handler
  bool handlersInstalled = false;
};
PendingFiles Pending;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the slots");

// Removes every pending file, then ends the process by the same signal with
// its default action, so that the caller sees how mksetup ended.
extern "C" void RemovePendingAndReraise(int sig) {
  for (int i = 0; i < PendingFiles::Slots; ++i)
    if (Pending.used[i].load()) unlink(Pending.paths[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  struct sigaction action = {};
  action.sa_handler = RemovePendingAndReraise;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old = {};
    // A signal ignored when mksetup started (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

int ClaimSlot(const std::string& path) {
  if (path.size() >= PendingFiles::PathBytes) return -1;
  std::lock_guard<std::mutex> lock(Pending.claiming);
  if (!Pending.handlersInstalled) {
    InstallHandlers();
    Pending.handlersInstalled = true;
  }
  for (int i = 0; i < PendingFiles::Slots; ++i)
    if (!Pending.used[i].load()) {
      std::memcpy(Pending.paths[i], path.c_str(), path.size() + 1);
      Pending.used[i].store(true);  // only now may the handler read the path
      return i;
    }
  return -1;  // more files than slots: this one is only removed by the destructor
}

void FreeSlot(int slot) {
  if (slot >= 0) Pending.used[slot].store(false);
}

// Whether the process of id pid is gone: kill with signal 0 checks without sending.
bool ProcessIsGone(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
#endif

}  // namespace

TemporaryOutput::TemporaryOutput(std::string path) : path_(std::move(path)) {
#ifndef _WIN32
  slot_ = ClaimSlot(path_);
#endif
}

TemporaryOutput::~TemporaryOutput() {
  if (!committed_) {
#ifndef _WIN32
    FreeSlot(slot_);
#endif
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
  // Once renamed the file is the output, which a signal must leave alone.
  FreeSlot(slot_);
  slot_ = -1;
  std::error_code ec;
  fs::rename(path_, output, ec);
  if (ec) throw BuildFailure("cannot rename \"" + path_ + "\" to \"" + output + "\": " + ec.message());
#endif
  committed_ = true;
}

std::string TemporaryPathOf(const std::string& output, const std::string& suffix) {
  return output + suffix + std::to_string(getpid());
}

void RemoveStaleTemporaries(const std::string& output) {
#ifndef _WIN32
  fs::path out(output);
  fs::path dir = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  std::string base = out.filename().string();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    std::string name = item.path().filename().string();
    for (const char* suffix : TemporarySuffixes) {
      std::string prefix = base + suffix;
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      std::string digits = name.substr(prefix.size());
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      if (ProcessIsGone(std::stol(digits))) fs::remove(item.path(), ec);
    }
  }
#else
  (void)output;  // no process check here: a stale file stays until it is removed by hand
#endif
}

namespace {

bool ReadStream(std::ifstream& in, std::vector<uint8_t>* bytes) {
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(bytes->data()), size);
  return static_cast<bool>(in);
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  return ReadStream(in, bytes);
}

bool ReadFileBytes(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  return ReadStream(in, bytes);
}
