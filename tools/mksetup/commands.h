// The commands of mksetup. Each takes its parsed options, writes what it has to
// say to out (results) and err (progress and errors), and returns the exit code.
#pragma once

#include <optional>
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
  std::string runtime;  // "32" (also when empty) or "64": an installed runtime; else its path
  EncodeLevel level = EncodeLevel::Best;
  unsigned jobs = 0;    // 0: one per core
  std::vector<std::string> settings;
  bool quiet = false;
  bool json = false;    // the summary as one JSON object
  bool verify = true;
  // Where mksetup itself lives, for the default runtime.
  std::string programDir;
  // Progress as on a terminal (a redrawn bar) rather than one line per file.
  bool terminal = false;
  // The signing command template (--sign-command); empty: the manifest's, if any.
  std::string signCommand;
};

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
// Where mksetup living in programDir looks for the runtime of bits (32 or 64),
// in order: beside itself, in ../share/mksetup of an installation, in the
// build tree of the matching preset.
std::vector<std::string> RuntimePlaces(const std::string& programDir, int bits);
// The first of those places that holds a file, or "".
std::string LocateRuntime(const std::string& programDir, int bits);

struct InitOptions {
  std::string dir;       // the product's files
  std::string output;    // the manifest to write; empty: manifest.toml in the current folder
  std::string name;      // empty: the main program's name without .exe
  std::string version = "1.0";
  std::string main;      // the main program, relative to dir; empty: the only .exe
  std::string publisher; // publisher.name, and the name the artwork shows; empty: none
  std::string url;       // publisher.url; empty: none
  bool art = true;       // draw the artwork beside the manifest and name it there
  int format = 0;        // 1 or 2; 0: format 1 when the folder fits it, else format 2
};
int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err);
int RunManifestHelp(std::ostream& out);

struct ArtOptions {
  std::string manifest;  // take the values from it and name the pictures in it; empty: none
  std::string dir;       // where the pictures go; empty: art beside the manifest, else the current folder
  // Given on the command line, these win over the manifest's values.
  std::optional<std::string> name;
  std::optional<std::string> publisher;
  std::optional<std::string> background;  // #RRGGBB; default the manifest's, else #5680AA
  bool force = false;    // overwrite pictures of the set that exist
};
// Draws the product's starter artwork: the eight background images and the two side pictures.
int RunArt(const ArtOptions& options, std::ostream& out, std::ostream& err);
int RunList(const std::string& setup, bool json, std::ostream& out, std::ostream& err);
int RunInfo(const std::string& setup, bool json, std::ostream& out, std::ostream& err);
// A winget installer-manifest fragment for the setup.
int RunWinget(const std::string& setup, std::ostream& out, std::ostream& err);
int RunExtract(const std::string& setup, const std::string& dir, const std::vector<std::string>& names,
               std::ostream& out, std::ostream& err);
int RunVerify(const std::string& setup, std::ostream& out, std::ostream& err);

// Parses the command line and runs the command. argv[0] is the program.
int RunMksetup(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
