// `mksetup test`: installs a setup in a private Wine prefix, reports what it
// changed, checks its uninstall entry the way package managers read it, runs
// its quiet uninstall and reports what is left.
#pragma once

#include <ostream>
#include <string>

struct SetupTestOptions {
  std::string setup;
  std::string previous;            // --from: the release installed first
  std::string type;                // "ours", "inno", "nsis": the preset switches; "": found from the setup's bytes
  std::string switches;            // --switches: instead of the preset's install switches
  std::string uninstallSwitches;   // --uninstall-switches: UninstallString with these
  std::string scope;               // --scope: "user" or "machine" adds /CURRENTUSER or /ALLUSERS; "": none
  bool interactive = false;
  int bits = 0;                    // 32 or 64; 0: from the setup's PE header
  std::string wine;                // --wine: the command that runs Windows programs
  std::string json;                // --json FILE
  std::string junit;               // --junit FILE
  std::string keep;                // --keep DIR: the run's folder, kept
  std::string screens;             // where --interactive saves its PNGs; "" : <keep or .>/screens
  int timeout = 300;               // seconds for each program and what it leaves running
  std::string cacheDir;            // the template prefixes; "" : DefaultCacheDir()
  std::string programDir;          // mksetup's own folder, where the screen driver lies
};

// Runs the test; the report goes to out, problems to err. 0 when every check
// passed, 1 when one failed, 2 when the test could not run.
int RunSetupTest(const SetupTestOptions& options, std::ostream& out, std::ostream& err);
