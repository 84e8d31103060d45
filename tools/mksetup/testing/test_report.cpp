/*
 * Renders a TestReport in three forms: plain text for the console, JSON, and JUnit XML for CI.
 * Checks reach the report through Add, Skip and Warn, and Passed derives the overall result from
 * them and from problem. DiffLines turns one SnapshotDiff into readable lines; the text report
 * uses it for each run, for the leftovers and for the temporary files, while JsonFileChanges
 * writes the same diff as JSON arrays. The JUnit writer builds the text report too and attaches
 * all of it as the suite's output.
 */
#include "testing/test_report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/json_text.h"

namespace {

// Unlisted type codes still print, as REG_UNKNOWN, so a value of any type can be reported.
const char* TypeName(uint32_t type) {
  switch (type) {
    case RegTypeNone: return "REG_NONE";
    case RegTypeSz: return "REG_SZ";
    case RegTypeExpandSz: return "REG_EXPAND_SZ";
    case RegTypeBinary: return "REG_BINARY";
    case RegTypeDword: return "REG_DWORD";
    case RegTypeLink: return "REG_LINK";
    case RegTypeMultiSz: return "REG_MULTI_SZ";
    case RegTypeQword: return "REG_QWORD";
  }
  return "REG_UNKNOWN";
}

// An empty name is the key's default value and is shown as "(default)" rather than as nothing.
std::string ValueName(const std::string& name) { return name.empty() ? "(default)" : name; }

// Prints one decimal; 12.345 gives "12.3". The text and JSON reports and the JUnit time attribute
// all use this same form.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// These lowercase names are the "result" field of each check in the JSON report.
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed: return "passed";
    case Verdict::Failed: return "failed";
    case Verdict::Skipped: return "skipped";
    case Verdict::Warned: return "warned";
  }
  return "";
}

// For example, target C:\a.exe with arguments -x and icon C:\a.exe index 0 gives "C:\a.exe -x
// (icon C:\a.exe,0)".
std::string LinkText(const ShellLink& link) {
  std::string text = link.target;
  if (!link.arguments.empty()) text += " " + link.arguments;
  if (!link.iconLocation.empty()) text += " (icon " + link.iconLocation + "," + std::to_string(link.iconIndex) + ")";
  return text;
}

// Arguments are joined by single blanks with no quoting, so an argument that holds blanks reads as
// several words; the text is for display only.
std::string CommandText(const ProgramRun& run) {
  std::string text = run.program;
  for (const std::string& argument : run.arguments) text += " " + argument;
  return text;
}

// The tests run in order: a run that never started has no time or code, and a timed-out run's exit
// code is not shown.
std::string ResultText(const ProgramRun& run) {
  if (!run.started) return "could not be started";
  if (run.timedOut) return "did not end within the time limit after " + Seconds(run.seconds) + " s; ended";
  return "exit code " + std::to_string(run.exitCode) + " after " + Seconds(run.seconds) + " s";
}

// Writes one object with four arrays: files, keys, values and shortcuts. Folders carry no size or
// hashes, old_size appears only for a changed file, and each hash appears only when it was
// recorded.
void JsonFileChanges(const SnapshotDiff& diff, std::ostream& out) {
  out << "{\"files\": [";
  for (size_t i = 0; i < diff.files.size(); ++i) {
    const FileChange& f = diff.files[i];
    out << (i ? ", " : "") << "{\"change\": \"" << ChangeName(f.change) << "\", \"path\": " << JsonString(f.path)
        << ", \"folder\": " << (f.directory ? "true" : "false");
    if (!f.directory) {
      out << ", \"size\": " << f.size;
      if (f.change == Change::Changed) out << ", \"old_size\": " << f.oldSize;
      if (!f.oldSha256.empty()) out << ", \"old_sha256\": \"" << f.oldSha256 << "\"";
      if (!f.sha256.empty()) out << ", \"sha256\": \"" << f.sha256 << "\"";
    }
    out << "}";
  }
  out << "], \"keys\": [";
  for (size_t i = 0; i < diff.keys.size(); ++i)
    out << (i ? ", " : "") << "{\"change\": \"" << ChangeName(diff.keys[i].change)
        << "\", \"key\": " << JsonString(diff.keys[i].key) << "}";
  out << "], \"values\": [";
  for (size_t i = 0; i < diff.values.size(); ++i) {
    const ValueChange& v = diff.values[i];
    // A removed value has nothing on its after side, so its type and data come from before.
    const RegistryValue& now = v.change == Change::Removed ? v.before : v.after;
    out << (i ? ", " : "") << "{\"change\": \"" << ChangeName(v.change) << "\", \"key\": " << JsonString(v.key)
        << ", \"name\": " << JsonString(v.name) << ", \"type\": \"" << TypeName(now.type)
        << "\", \"data\": " << JsonString(RegistryValueText(now));
    if (v.change == Change::Changed) out << ", \"old_data\": " << JsonString(RegistryValueText(v.before));
    out << "}";
  }
  out << "], \"shortcuts\": [";
  for (size_t i = 0; i < diff.shortcuts.size(); ++i) {
    const ShortcutChange& s = diff.shortcuts[i];
    out << (i ? ", " : "") << "{\"change\": \"" << ChangeName(s.change) << "\", \"path\": " << JsonString(s.path)
        << ", \"target\": " << JsonString(s.link.target) << ", \"arguments\": " << JsonString(s.link.arguments)
        << ", \"working_dir\": " << JsonString(s.link.workingDir) << ", \"icon\": " << JsonString(s.link.iconLocation)
        << ", \"icon_index\": " << s.link.iconIndex << "}";
  }
  out << "]}";
}

}  // namespace

// Only Add can record a failure; Skip and Warn record verdicts that Passed ignores.
void TestReport::Add(const std::string& phase, const std::string& name, bool passed, const std::string& message) {
  checks.push_back(Check{phase, name, passed ? Verdict::Passed : Verdict::Failed, message});
}

void TestReport::Skip(const std::string& phase, const std::string& name, const std::string& why) {
  checks.push_back(Check{phase, name, Verdict::Skipped, why});
}

void TestReport::Warn(const std::string& phase, const std::string& name, const std::string& why) {
  checks.push_back(Check{phase, name, Verdict::Warned, why});
}

// A problem means the test could not run, so the result is false even when there are no checks at
// all.
bool TestReport::Passed() const {
  if (!problem.empty()) return false;
  for (const Check& check : checks)
    if (check.verdict == Verdict::Failed) return false;
  return true;
}

std::vector<std::string> DiffLines(const SnapshotDiff& diff) {
  std::vector<std::string> lines;
  for (const FileChange& f : diff.files) {
    // A file written again with identical bytes gets a line of its own, so the reader sees that
    // its content did not change.
    if (f.SameBytes()) {
      lines.push_back("rewritten file " + f.path + " (the same " + std::to_string(f.size) + " bytes, sha256 " +
                      f.sha256 + ")");
      continue;
    }
    std::string line = std::string(ChangeName(f.change)) + (f.directory ? " folder " : " file ") + f.path;
    // Removed files show no size. Changed files show old and new, e.g. "(100 -> 120 bytes, sha256
    // ...)".
    if (!f.directory && f.change != Change::Removed) {
      line += " (" + (f.change == Change::Changed ? std::to_string(f.oldSize) + " -> " : std::string()) +
              std::to_string(f.size) + " bytes" + (f.sha256.empty() ? "" : ", sha256 " + f.sha256) + ")";
    }
    lines.push_back(line);
  }
  for (const KeyChange& k : diff.keys) lines.push_back(std::string(ChangeName(k.change)) + " key " + k.key);
  for (const ValueChange& v : diff.values) {
    const RegistryValue& now = v.change == Change::Removed ? v.before : v.after;
    std::string line = std::string(ChangeName(v.change)) + " value " + v.key + ": " + ValueName(v.name) + " = ";
    if (v.change == Change::Changed) line += RegistryValueText(v.before) + " -> ";
    lines.push_back(line + RegistryValueText(now) + " (" + TypeName(now.type) + ")");
  }
  for (const ShortcutChange& s : diff.shortcuts)
    lines.push_back(std::string(ChangeName(s.change)) + " shortcut " + s.path + " -> " + LinkText(s.link));
  return lines;
}

void WriteTextReport(const TestReport& report, std::ostream& out) {
  out << "mksetup test: " << report.setup;
  if (!report.previous.empty()) out << " over " << report.previous;
  out << "\n";
  if (!report.wine.empty()) out << "Wine: " << report.wine << "\n";
  if (!report.problem.empty()) out << "could not run: " << report.problem << "\n";
  for (const ProgramRun& run : report.runs) {
    out << "\n" << run.phase << ": " << CommandText(run) << "\n  " << ResultText(run) << "\n";
    // Only the log's line count goes to the text report. It counts '\n' characters, so a last line
    // without one is not counted.
    if (!run.log.empty()) out << "  its log: " << std::count(run.log.begin(), run.log.end(), '\n') << " lines (in --json)\n";
    for (const std::string& screen : run.screens) out << "  screen " << screen << "\n";
    std::vector<std::string> lines = DiffLines(run.changes);
    if (lines.empty()) out << "  changed nothing\n";
    for (const std::string& line : lines) out << "  " << line << "\n";
  }
  std::vector<std::string> leftovers = DiffLines(report.leftovers);
  // With no runs (the test stopped before any program ran) the leftover sections are left out
  // entirely.
  if (!report.runs.empty()) {
    out << "\nleftovers after the uninstall: " << (leftovers.empty() ? "none" : std::to_string(leftovers.size())) << "\n";
    for (const std::string& line : leftovers) out << "  " << line << "\n";
    std::vector<std::string> temporary = DiffLines(report.temporaryLeft);
    if (!temporary.empty()) {
      out << "\ntemporary files left after the uninstall (not leftovers): " << temporary.size() << "\n";
      for (const std::string& line : temporary) out << "  " << line << "\n";
    }
  }
  // Counts are indexed by the verdict's numeric value, and the summary line labels them passed,
  // failed, skipped and warned. The enum must keep Passed, Failed, Skipped and Warned as 0 to 3 in
  // that order.
  size_t counts[4] = {0, 0, 0, 0};
  out << "\nchecks:\n";
  for (const Check& check : report.checks) {
    ++counts[static_cast<int>(check.verdict)];
    const char* mark = check.verdict == Verdict::Passed   ? "PASS"
                       : check.verdict == Verdict::Failed ? "FAIL"
                       : check.verdict == Verdict::Warned ? "WARN"
                                                          : "SKIP";
    out << "  " << mark << "  " << check.phase << ": " << check.name;
    if (!check.message.empty()) out << ": " << check.message;
    out << "\n";
  }
  out << report.checks.size() << " checks: " << counts[0] << " passed, " << counts[1] << " failed, " << counts[2]
      << " skipped, " << counts[3] << " warned, in " << Seconds(report.seconds) << " s\n";
  // Three outcomes: PASSED, FAILED when a check failed, NOT RUN when problem is set.
  out << (report.Passed() ? "PASSED" : report.problem.empty() ? "FAILED" : "NOT RUN") << "\n";
}

void WriteJsonReport(const TestReport& report, std::ostream& out) {
  out << "{\"setup\": " << JsonString(report.setup);
  if (!report.previous.empty()) out << ", \"previous\": " << JsonString(report.previous);
  // The result uses the same three outcomes as the text report's last line, written in lowercase.
  out << ", \"wine\": " << JsonString(report.wine) << ", \"result\": \""
      << (report.Passed() ? "passed" : report.problem.empty() ? "failed" : "not run") << "\"";
  if (!report.problem.empty()) out << ", \"problem\": " << JsonString(report.problem);
  out << ", \"seconds\": " << Seconds(report.seconds) << ",\n \"runs\": [";
  for (size_t i = 0; i < report.runs.size(); ++i) {
    const ProgramRun& run = report.runs[i];
    out << (i ? ",\n  " : "\n  ") << "{\"phase\": " << JsonString(run.phase) << ", \"program\": " << JsonString(run.program)
        << ", \"arguments\": [";
    for (size_t a = 0; a < run.arguments.size(); ++a) out << (a ? ", " : "") << JsonString(run.arguments[a]);
    out << "], \"started\": " << (run.started ? "true" : "false") << ", \"timed_out\": "
        << (run.timedOut ? "true" : "false") << ", \"exit_code\": " << run.exitCode
        << ", \"seconds\": " << Seconds(run.seconds) << ", \"log\": " << JsonString(run.log) << ", \"screens\": [";
    for (size_t s = 0; s < run.screens.size(); ++s) out << (s ? ", " : "") << JsonString(run.screens[s]);
    out << "], \"changes\": ";
    JsonFileChanges(run.changes, out);
    out << "}";
  }
  out << "],\n \"leftovers\": ";
  JsonFileChanges(report.leftovers, out);
  out << ",\n \"temporary_leftovers\": ";
  JsonFileChanges(report.temporaryLeft, out);
  out << ",\n \"checks\": [";
  for (size_t i = 0; i < report.checks.size(); ++i) {
    const Check& check = report.checks[i];
    out << (i ? ",\n  " : "\n  ") << "{\"phase\": " << JsonString(check.phase) << ", \"name\": " << JsonString(check.name)
        << ", \"result\": \"" << VerdictName(check.verdict) << "\", \"message\": " << JsonString(check.message) << "}";
  }
  out << "]}\n";
}

// Escapes the five XML special characters for use in both attributes and text. It drops control
// bytes below 0x20 other than tab, newline and return, which XML 1.0 does not allow. Bytes from
// 0x80 up pass unchanged, so UTF-8 text survives.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

void WriteJunitReport(const TestReport& report, std::ostream& out) {
  // Passed and warned checks raise neither count, and both still count as tests.
  size_t failures = 0, skipped = 0;
  for (const Check& check : report.checks) {
    failures += check.verdict == Verdict::Failed;
    skipped += check.verdict == Verdict::Skipped;
  }
  // A test that could not run is one error, so that CI shows it as broken.
  size_t errors = report.problem.empty() ? 0 : 1;
  // The error case counts as a test, so 5 checks and a problem give tests="6" errors="1".
  size_t tests = report.checks.size() + errors;
  std::ostringstream text;
  WriteTextReport(report, text);
  // The same attribute string goes on both testsuites and testsuite, since the run has a single
  // suite.
  std::string counts = "tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
                       "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                       "\" time=\"" + Seconds(report.seconds) + "\"";
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"mksetup test\" " << counts << ">\n"
      << "  <testsuite name=\"" << XmlText(report.setup) << "\" " << counts << ">\n";
  // The error case comes first and carries the reason the test could not run as its message.
  if (errors != 0)
    out << "    <testcase classname=\"setup\" name=\"run\">\n      <error message=\"" << XmlText(report.problem)
        << "\"/>\n    </testcase>\n";
  for (const Check& check : report.checks) {
    out << "    <testcase classname=\"" << XmlText(check.phase) << "\" name=\"" << XmlText(check.name) << "\"";
    if (check.verdict == Verdict::Passed) {
      out << "/>\n";
      continue;
    }
    if (check.verdict == Verdict::Warned) {
      // A warning passes: CI shows it as the case's output.
      out << ">\n      <system-out>warning: " << XmlText(check.message) << "</system-out>\n    </testcase>\n";
      continue;
    }
    // Failed and skipped checks differ only in the element name, and each carries the check's
    // message.
    const char* element = check.verdict == Verdict::Failed ? "failure" : "skipped";
    out << ">\n      <" << element << " message=\"" << XmlText(check.message) << "\"/>\n    </testcase>\n";
  }
  // The whole text report, escaped, becomes the suite's output, so CI shows the changes and
  // leftovers as well as the verdicts.
  out << "    <system-out>" << XmlText(text.str()) << "</system-out>\n  </testsuite>\n</testsuites>\n";
}
