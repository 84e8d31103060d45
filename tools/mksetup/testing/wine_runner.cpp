/*
 * Finds a Wine loader and wineserver, runs Windows programs through them with posix_spawn in a
 * private prefix, and ends them through that prefix's wineserver. FindWine fills a WineCommand; a
 * WineSession builds each child's environment from it, starts every child in a new process group
 * with its output appended to the log file, and remembers those groups so Kill can end what the
 * server leaves behind. EnsureTemplatePrefix makes a prefix once under a file lock and marks it
 * ready, and CopyPrefix copies it for each run. The flag set by the handlers that CatchInterrupts
 * installs cuts the waits short. VirtualDisplay starts Xvfb and reads back the display number it
 * chose.
 */
#include "testing/wine_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "packaging/signing.h"

// Read to copy the parent's environment into each Wine child, and passed unchanged to Xvfb.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Written only by the signal handler; volatile sig_atomic_t so the polling in WaitUntil sees the
// write.
volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

bool IsExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// The program's path through PATH, or "".
std::string OnPath(const std::string& name) {
  // A name with a slash is checked as the path it is, never searched for.
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets the folder after the last colon be tried: "/x:/y" gives "/x" (end 2), then "/y"
  // (end 5), then start 6 ends the loop; empty entries such as the middle of "a::b" are skipped by
  // end > start.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

// The order of names is the order of preference; the first that resolves wins.
std::string FirstFound(std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    std::string found = OnPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

// A child's exit status as a program's exit code; a signal counts as 128 + its number.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example a child killed by SIGKILL (9) reports 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for pid until the deadline (or an interrupt, when that ends the
// wait); true with its status when it ended.
bool WaitUntil(int pid, Clock::time_point deadline, int* status, bool interruptible = true) {
  while (true) {
    // Polling with WNOHANG every 20 ms lets the deadline and the interrupt flag be checked; 0
    // means still running, and an error such as an already reaped pid gives false, as a timeout
    // does.
    int got = waitpid(pid, status, WNOHANG);
    if (got == pid) return true;
    if (got < 0) return false;
    if (Clock::now() >= deadline || (interruptible && Interrupted)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The pointers point into the strings' buffers, so words must outlive them unchanged; the trailing
// nullptr ends the list as exec-style calls need.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string FindWine(int bits, const std::string& wineOption, WineCommand* wine) {
  *wine = WineCommand{};
  wine->bits = bits;
  const char* serverEnv = std::getenv("WINESERVER");
  if (!wineOption.empty()) {
    std::string problem = SplitCommandWords(wineOption, &wine->loader);
    if (!problem.empty()) return "--wine: " + problem;
    if (wine->loader.empty()) return "--wine names no program";
    std::string program = OnPath(wine->loader[0]);
    if (program.empty()) return "--wine: " + wine->loader[0] + " is not a program that can be run";
    // Absolute: the programs start in the prefix's drive C, not here.
    program = fs::absolute(program).lexically_normal().string();
    wine->loader[0] = program;
    std::string beside = fs::path(program).parent_path().string() + "/wineserver";
    // Server order: WINESERVER looked up on PATH, else the wineserver beside the loader, else
    // PATH; a WINESERVER that does not resolve leaves the server empty and fails, with no
    // fallback.
    wine->server = serverEnv != nullptr ? OnPath(serverEnv) : IsExecutable(beside) ? beside : OnPath("wineserver");
    if (wine->server.empty()) return "no wineserver beside " + program + " or on PATH (set WINESERVER)";
    wine->server = fs::absolute(wine->server).lexically_normal().string();
    return "";
  }
  std::string loader;
  if (bits == 64) {
    loader = FirstFound({"/usr/lib/wine/wine64", "wine64", "wine"});
    if (loader.empty()) return "no Wine found: install the package wine (apt-get install wine)";
    wine->server = FirstFound({"/usr/lib/wine/wineserver64", "wineserver"});
  } else {
    // Debian's 32-bit Wine (wine32) brings the loader that runs 32-bit programs.
    loader = FirstFound({"/usr/lib/wine/wine"});
    if (loader.empty())
      return "a 32-bit setup needs a Wine that runs 32-bit programs, and none is installed: install "
             "wine32 (dpkg --add-architecture i386 && apt-get install wine32) or name one with --wine";
    wine->server = FirstFound({"/usr/lib/wine/wineserver32", "wineserver"});
  }
  // On this branch WINESERVER replaces the found server only when it is executable as given; it is
  // not searched on PATH.
  if (serverEnv != nullptr && IsExecutable(serverEnv)) wine->server = fs::absolute(serverEnv).string();
  if (wine->server.empty()) return "Wine has no wineserver: install the package wine";
  // A single word here, which is what EnsureTemplatePrefix needs to give this Wine the shared
  // template name.
  wine->loader = {loader};
  return "";
}

WineSession::WineSession(WineCommand wine, std::string prefix, std::string home, std::string display,
                         std::string logFile)
    : wine_(std::move(wine)),
      prefix_(std::move(prefix)),
      home_(std::move(home)),
      display_(std::move(display)),
      logFile_(std::move(logFile)) {}

std::vector<std::string> WineSession::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // An entry without '=' makes the whole entry its name.
    std::string name = entry.substr(0, entry.find('='));
    // Every inherited WINE*, DISPLAY, HOME and XDG_* variable is dropped, so the user's Wine
    // settings, display and folders never reach the child; the session sets its own below.
    if (name.rfind("WINE", 0) == 0 || name == "DISPLAY" || name == "HOME" || name.rfind("XDG_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("WINEPREFIX=" + prefix_);
  env.push_back(std::string("WINEARCH=") + (wine_.bits == 32 ? "win32" : "win64"));
  env.push_back("WINESERVER=" + wine_.server);
  env.push_back("HOME=" + home_);
  env.push_back("WINEDEBUG=-all");
  // No Mono or Gecko download offers, and no menu entries on this machine for
  // the shortcuts a setup makes.
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
  // With no display the child gets no DISPLAY at all, since the inherited one was dropped above.
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  return env;
}

int WineSession::Spawn(const std::vector<std::string>& words) {
  // Copied because Pointers needs writable buffers and words is const.
  std::vector<std::string> args = words;
  std::vector<std::string> env = Environment();
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the open of stdout so stderr shares the log's descriptor and both streams
  // interleave in one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Programs start in C:\, inside the prefix: the folder mksetup runs in has
  // no drive letter there.
  std::string driveC = prefix_ + "/drive_c";
  std::error_code ec;
  // Before wineboot has made drive_c, the child keeps mksetup's working folder.
  if (fs::is_directory(driveC, ec)) posix_spawn_file_actions_addchdir_np(&actions, driveC.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child leader of a new group whose id is its pid, so kill(-pid) reaches it
  // and any descendants that stay in that group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, which is why FindWine stores absolute paths.
  int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // 0 signals failure, and nothing is added to groups_.
  if (error != 0) return 0;
  // Every spawn is kept, including the wineserver -w and -k helpers.
  groups_.push_back(pid);
  return pid;
}

int WineSession::Start(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = wine_.loader;
  words.insert(words.end(), arguments.begin(), arguments.end());
  return Spawn(words);
}

bool WineSession::Wait(int pid, int timeoutSeconds, int* exitCode) {
  int status = 0;
  if (!WaitUntil(pid, Clock::now() + std::chrono::seconds(timeoutSeconds), &status)) return false;
  *exitCode = ExitCodeOf(status);
  return true;
}

RunResult WineSession::Run(const std::vector<std::string>& arguments, int timeoutSeconds) {
  RunResult result;
  Clock::time_point start = Clock::now();
  int pid = Start(arguments);
  // Not started: started stays false and exitCode -1.
  if (pid == 0) return result;
  result.started = true;
  result.timedOut = !Wait(pid, timeoutSeconds, &result.exitCode);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A timeout ends the whole prefix, not only this program.
  if (result.timedOut) Kill();
  return result;
}

bool WineSession::WaitIdle(int timeoutSeconds) {
  int pid = Spawn({wine_.server, "-w"});
  int status = 0;
  // When the helper cannot start, ended is false and Kill runs.
  bool ended = pid != 0 && WaitUntil(pid, Clock::now() + std::chrono::seconds(timeoutSeconds), &status);
  if (!ended) Kill();
  return ended;
}

void WineSession::Kill() {
  int pid = Spawn({wine_.server, "-k"});
  int status = 0;
  // Not interruptible, so cleanup still finishes after Ctrl-C, but bounded to 30 seconds.
  if (pid != 0) WaitUntil(pid, Clock::now() + std::chrono::seconds(30), &status, false);
  // The loaders this session started, should any still wait on a dead server.
  for (int group : groups_) {
    // Signal 0 only probes whether the group still has a process; the WNOHANG waitpid reaps the
    // leader if it has already exited.
    if (kill(-group, 0) == 0) kill(-group, SIGKILL);
    waitpid(group, &status, WNOHANG);
  }
  // The last -w waits for the killed server to be gone.
  pid = Spawn({wine_.server, "-w"});
  if (pid != 0) WaitUntil(pid, Clock::now() + std::chrono::seconds(30), &status, false);
}

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool WasInterrupted() { return Interrupted != 0; }

std::string DefaultCacheDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored.
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/mksetup";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.cache/mksetup";
}

bool CopyPrefix(const std::string& from, const std::string& to, std::string* error) {
  std::error_code ec;
  // No overwrite option is given, so a file already at the target makes the copy fail.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) *error = "cannot copy the template prefix " + from + " to " + to + ": " + ec.message();
  return !ec;
}

std::string EnsureTemplatePrefix(const WineCommand& wine, const std::string& cacheDir, std::ostream& progress,
                                 std::string* error) {
  std::string name = wine.bits == 32 ? "prefix-win32" : "prefix-win64";
  // Any loader of several words or outside /usr/lib/wine/ gets a suffix of at most six digits from
  // a hash of its first word.
  if (wine.loader.size() != 1 || wine.loader[0].rfind("/usr/lib/wine/", 0) != 0) {
    // Another Wine gets a template of its own.
    name += "-" + std::to_string(std::hash<std::string>{}(wine.loader[0]) % 1000000);
  }
  std::string prefix = cacheDir + "/" + name;
  std::string ready = prefix + "/.mksetup-ready";
  // A ready marker means the template is complete, so no lock is taken.
  if (fs::exists(ready)) return prefix;
  std::error_code ec;
  fs::create_directories(cacheDir, ec);
  // The lock file sits beside the prefix because the prefix itself is removed below; O_CLOEXEC
  // keeps it from the spawned Wine processes.
  int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    *error = "cannot create " + prefix + ".lock: " + std::strerror(errno);
    return "";
  }
  // Blocks while another caller builds; the marker is checked again afterwards, so a caller that
  // waited reuses the finished template.
  flock(lock, LOCK_EX);
  if (!fs::exists(ready)) {
    progress << "mksetup: making the template Wine prefix " << prefix << " (once)\n" << std::flush;
    // Clears what a failed or interrupted earlier attempt left.
    fs::remove_all(prefix, ec);
    std::string home = cacheDir + "/" + name + "-home";
    fs::create_directories(home, ec);
    WineSession session(wine, prefix, home, "", cacheDir + "/" + name + ".log");
    RunResult made = session.Run({"wineboot", "-i"}, 600);
    session.WaitIdle(120);
    // The user's folders that Wine links to HOME become folders of the
    // prefix, so that what a setup puts on the Desktop stays inside it.
    for (const auto& user : fs::directory_iterator(prefix + "/drive_c/users", ec)) {
      for (const auto& folder : fs::directory_iterator(user.path(), ec)) {
        // Only links are replaced; removing a link leaves its target in the real home untouched.
        if (!folder.is_symlink()) continue;
        fs::path path = folder.path();
        fs::remove(path, ec);
        fs::create_directory(path, ec);
      }
    }
    // One program run, so that what Wine writes on its first start is in the template.
    session.Run({"cmd.exe", "/c", "exit"}, 300);
    session.WaitIdle(120);
    // Without the marker, the next caller starts again from scratch.
    if (made.started && fs::exists(prefix + "/system.reg")) {
      std::ofstream(ready).put('\n');
    }
  }
  flock(lock, LOCK_UN);
  close(lock);
  // Checked after unlocking, so a caller that waited sees the other caller's result.
  if (!fs::exists(ready)) {
    *error = "Wine could not make a prefix in " + prefix + " (see " + cacheDir + "/" + name + ".log)";
    return "";
  }
  return prefix;
}

VirtualDisplay::~VirtualDisplay() {
  // 0 means Start never spawned Xvfb.
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // SIGTERM, up to 10 seconds' grace, then SIGKILL and a blocking wait.
  if (!WaitUntil(pid_, Clock::now() + std::chrono::seconds(10), &status, false)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

std::string VirtualDisplay::Start(const std::string& screen) {
  std::string program = OnPath("Xvfb");
  if (program.empty()) return "no Xvfb found: install the package xvfb (apt-get install xvfb)";
  int ends[2];
  if (pipe(ends) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // Xvfb picks a free display itself and writes its number to the pipe.
  std::vector<std::string> words = {program, "-displayfd", std::to_string(ends[1]), "-screen", "0", screen,
                                    "-nolisten", "tcp"};
  std::vector<char*> argv = Pointers(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child closes the read end; the write end is inherited so Xvfb can write to it.
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // No attributes: unlike the Wine children, Xvfb stays in mksetup's process group and gets the
  // inherited environment.
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, the read below sees end of file if Xvfb exits without
  // writing.
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    return "cannot start Xvfb: " + std::string(std::strerror(error));
  }
  // Recorded before reading, so the destructor stops Xvfb even when no number arrives.
  pid_ = pid;
  std::string number;
  char c = 0;
  while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(ends[0]);
  if (number.empty()) return "Xvfb did not start";
  name_ = ":" + number;
  return "";
}
