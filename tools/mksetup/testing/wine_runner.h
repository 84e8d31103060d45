// Running Windows programs under Wine for `mksetup test`: finding a Wine that
// fits the setup, the template prefix made once per user and copied for each
// run, and programs run with a time limit in a private prefix. Nothing goes
// through a shell: every program gets its argument vector as it is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct WineCommand {
  std::vector<std::string> loader;  // the words that run a Windows program: {"/usr/lib/wine/wine64"}
  std::string server;               // the wineserver of that Wine
  int bits = 64;                    // 64: a win64 prefix; 32: a win32 prefix
};

// The Wine to use for a setup of bits (32 or 64). wineOption (--wine) names
// the loader as a command, split into words; else the installed Wine. "" or
// what is missing, as one line that names the package to install.
std::string FindWine(int bits, const std::string& wineOption, WineCommand* wine);

struct RunResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  double seconds = 0;
};

// One prefix and the programs run in it. Every process is started in its own
// process group; what is left at the end is ended through this prefix's own
// wine server, never by name.
class WineSession {
 public:
  // prefix: the prefix's folder; home: the private HOME; display: "" for none.
  WineSession(WineCommand wine, std::string prefix, std::string home, std::string display, std::string logFile);
  // Runs the Windows program with its arguments (Wine's own programs by name,
  // others as C:\... or Z:\... paths) and waits for it, at most timeoutSeconds.
  RunResult Run(const std::vector<std::string>& arguments, int timeoutSeconds);
  // Starts it and returns its process id at once (0 when it cannot start).
  int Start(const std::vector<std::string>& arguments);
  // Waits for a started process; true with *exitCode when it ended in time.
  bool Wait(int pid, int timeoutSeconds, int* exitCode);
  // Waits until every program of the prefix has ended and the wine server has
  // saved the registry and gone. False when that took longer than timeoutSeconds
  // (everything is ended then).
  bool WaitIdle(int timeoutSeconds);
  // Ends every program of the prefix and its wine server.
  void Kill();
  const std::string& Prefix() const { return prefix_; }

 private:
  std::vector<std::string> Environment() const;
  int Spawn(const std::vector<std::string>& words);

  WineCommand wine_;
  std::string prefix_;
  std::string home_;
  std::string display_;
  std::string logFile_;
  std::vector<int> groups_;  // the process groups this session started
};

// The template prefix for this Wine under cacheDir, made (and warmed by one
// program run) when it is missing; concurrent callers wait on a lock. Its
// path, or "" with *error. Making it is said on progress, once.
std::string EnsureTemplatePrefix(const WineCommand& wine, const std::string& cacheDir, std::ostream& progress,
                                 std::string* error);
// The folder mksetup keeps its template prefixes in: $XDG_CACHE_HOME/mksetup
// or ~/.cache/mksetup.
std::string DefaultCacheDir();
// Copies a prefix, its links as links. False with *error.
bool CopyPrefix(const std::string& from, const std::string& to, std::string* error);

// From here on SIGINT, SIGTERM and SIGHUP end the waits for programs early
// (WasInterrupted then says so), so that the caller can end what runs and
// clean up before it exits.
void CatchInterrupts();
bool WasInterrupted();

// A virtual X display (Xvfb) for the interactive run, stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // Starts Xvfb on the first free display number; "" or the problem.
  std::string Start(const std::string& screen);
  const std::string& Name() const { return name_; }

 private:
  int pid_ = 0;
  std::string name_;
};
