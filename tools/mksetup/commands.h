// The commands of mksetup. Each takes its parsed options, writes what it has to
// say to out (results) and err (progress and errors), and returns the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "codec/lzhuf_encoder.h"

enum ExitCode : int {
  ExitDone = 0,
  ExitFailed = 1,  // the build or the verification failed
  ExitUsage = 2,   // the command line or the manifest is wrong
};

struct BuildOptions {
  std::string manifest;
  std::string output;   // empty: the manifest's output, else "<product name>Setup.exe"
  std::string runtime;  // empty: setup.exe beside mksetup
  EncodeLevel level = EncodeLevel::Best;
  unsigned jobs = 0;    // 0: one per core
  std::vector<std::string> settings;
  bool quiet = false;
  bool verify = true;
  // Where mksetup itself lives, for the default runtime.
  std::string programDir;
  // Progress as on a terminal (a redrawn bar) rather than one line per file.
  bool terminal = false;
};

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
int RunList(const std::string& setup, bool json, std::ostream& out, std::ostream& err);
int RunInfo(const std::string& setup, bool json, std::ostream& out, std::ostream& err);
int RunExtract(const std::string& setup, const std::string& dir, const std::vector<std::string>& names,
               std::ostream& out, std::ostream& err);
int RunVerify(const std::string& setup, std::ostream& out, std::ostream& err);

// Parses the command line and runs the command. argv[0] is the program.
int RunMksetup(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
