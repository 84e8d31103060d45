// What `mksetup test` found: each program run with what it changed, and the
// checks with their verdicts; written as text for a person, as JSON, and as
// JUnit XML (one test case per check) for CI systems.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "testing/prefix_snapshot.h"

// Warned: a value package managers recommend is missing; it does not fail the test.
enum class Verdict { Passed, Failed, Skipped, Warned };

struct Check {
  std::string phase;    // "install", "update", "uninstall", ...: the JUnit class name
  std::string name;     // what is checked, e.g. "exit code", "DisplayVersion"
  Verdict verdict = Verdict::Passed;
  std::string message;  // the finding, naming the file, value or code
};

struct ProgramRun {
  std::string phase;    // "install", "install of the previous release", "update", "uninstall"
  std::string program;  // the Windows path run
  std::vector<std::string> arguments;
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  double seconds = 0;
  std::string log;       // the program's own log, when it wrote one
  SnapshotDiff changes;  // what the run changed in the prefix
  std::vector<std::string> screens;  // the PNG files of an interactive run
};

struct TestReport {
  std::string setup;
  std::string previous;  // --from
  std::string wine;      // the Wine program used
  std::string problem;   // set when the test could not run
  std::vector<ProgramRun> runs;
  std::vector<Check> checks;
  SnapshotDiff leftovers;  // created by the install(s), still there after the uninstall
  SnapshotDiff temporaryLeft;  // the same in a temporary folder, which does not count as a leftover
  double seconds = 0;

  void Add(const std::string& phase, const std::string& name, bool passed, const std::string& message);
  void Skip(const std::string& phase, const std::string& name, const std::string& why);
  void Warn(const std::string& phase, const std::string& name, const std::string& why);
  bool Passed() const;
};

// One line per change: "created C:\...\x.exe (1234 bytes, sha256 ...)".
std::vector<std::string> DiffLines(const SnapshotDiff& diff);
void WriteTextReport(const TestReport& report, std::ostream& out);
void WriteJsonReport(const TestReport& report, std::ostream& out);
void WriteJunitReport(const TestReport& report, std::ostream& out);
// Text with the five XML characters escaped, and anything XML 1.0 cannot
// carry (control characters other than tab and line ends) left out.
std::string XmlText(const std::string& text);
