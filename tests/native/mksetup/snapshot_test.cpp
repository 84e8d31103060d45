// The snapshot of a prefix and its difference, and the checks `mksetup test`
// makes on an uninstall entry, on a prefix laid out here as Wine lays it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <fstream>

#include "native/mksetup/link_fixture.h"
#include "native/mksetup/run_tool.h"
#include "testing/prefix_snapshot.h"
#include "testing/setup_checks.h"
#include "common/sha256.h"
#include "testing/test_report.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// Key under which the Tally entry is handed to the checks.
constexpr char Uninstall[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tally";

// Lays out a Wine-style prefix in a per-test temporary folder: drive_c with a user Desktop and the
// test's own C:\mksetup-test folder, which Take leaves out of every snapshot.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = (fs::temp_directory_path() /
               ("mksetup-snapshot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                  .string();
    fs::remove_all(prefix_);
    // The Desktop exists before the first snapshot, so a shortcut placed there later shows as a
    // created file and not as a created folder.
    fs::create_directories(prefix_ + "/drive_c/users/u/Desktop");
    fs::create_directories(prefix_ + "/drive_c/mksetup-test");
  }
  void TearDown() override { fs::remove_all(prefix_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(prefix_ + "/" + relative).parent_path());
    std::ofstream(prefix_ + "/" + relative, std::ios::binary) << text;
  }
  // Wine keeps machine keys in system.reg and user keys in user.reg, which the difference reports
  // under HKLM and HKCU; each call replaces both files, and backslashes in key names are doubled
  // as the hive format writes them.
  void WriteHives(const std::string& machineKeys, const std::string& userKeys = "") {
    Write("system.reg", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n" + machineKeys);
    Write("user.reg", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1\n\n" + userKeys);
  }
  // C:\mksetup-test is excluded, so install.log written there never appears in a difference.
  Snapshot Take() {
    Snapshot snapshot;
    std::string error;
    EXPECT_TRUE(TakeSnapshot(prefix_, {"C:\\mksetup-test"}, &snapshot, &error)) << error;
    return snapshot;
  }

  std::string prefix_;
};

TEST_F(SnapshotTest, DiffListsWhatChangedInFilesKeysValuesAndShortcuts) {
  Write("drive_c/windows/kept.txt", "same");
  Write("drive_c/windows/grows.txt", "one");
  Write("drive_c/windows/goes.txt", "x");
  // The Root value under Enum changes from "1" to "2" but is absent from the expected list: the
  // difference leaves changes there out.
  WriteHives("[Software\\\\Old] 1\n\"Kept\"=\"a\"\n\"Goes\"=dword:00000001\n"
             "[System\\\\CurrentControlSet\\\\Enum\\\\Root] 1\n\"Wine\"=\"1\"\n");
  Snapshot before = Take();

  Write("drive_c/windows/grows.txt", "one two");
  fs::remove(prefix_ + "/drive_c/windows/goes.txt");
  Write("drive_c/Program Files/Tally/Tally.exe", "hello");
  Write("drive_c/mksetup-test/install.log", "the test's own folder");
  // The default LinkParts supply the target, arguments and icon that the shortcut line below
  // expects.
  std::vector<uint8_t> link = MakeLink(LinkParts{});
  Write("drive_c/users/u/Desktop/Tally.lnk", std::string(link.begin(), link.end()));
  // The machine's Uninstall key gains a subkey: the file then names only the subkey.
  WriteHives("[Software\\\\Old] 1\n\"Kept\"=\"a\"\n[Software\\\\Tally\\\\Sub] 1\n@=str(2):\"%x%\"\n"
             "[System\\\\CurrentControlSet\\\\Enum\\\\Root] 1\n\"Wine\"=\"2\"\n",
             "[Software\\\\Tally] 1\n\"Size\"=dword:00000010\n");
  Snapshot after = Take();

  // Lines come grouped as folders and files, then keys, values and shortcuts, each group sorted by
  // path with a parent before its child. HKCU\Software is new because user.reg held no keys
  // before. A file line carries its size and digest, a DWORD shows both decimal and hex, and
  // str(2) reads as REG_EXPAND_SZ. The .lnk is listed both as a file and as a shortcut.
  std::vector<std::string> expected = {
      "created folder C:\\Program Files",
      "created folder C:\\Program Files\\Tally",
      "created file C:\\Program Files\\Tally\\Tally.exe (5 bytes, sha256 "
      "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824)",
      "created file C:\\users\\u\\Desktop\\Tally.lnk (" + std::to_string(link.size()) + " bytes, sha256 " +
          Sha256Hex(link.data(), link.size()) + ")",
      "removed file C:\\windows\\goes.txt",
      "changed file C:\\windows\\grows.txt (3 -> 7 bytes, sha256 " +
          Sha256Hex(reinterpret_cast<const uint8_t*>("one two"), 7) + ")",
      "created key HKCU\\Software",
      "created key HKCU\\Software\\Tally",
      "created key HKLM\\Software\\Tally",
      "created key HKLM\\Software\\Tally\\Sub",
      "created value HKCU\\Software\\Tally: Size = 16 (0x00000010) (REG_DWORD)",
      "removed value HKLM\\Software\\Old: Goes = 1 (0x00000001) (REG_DWORD)",
      "created value HKLM\\Software\\Tally\\Sub: (default) = %x% (REG_EXPAND_SZ)",
      "created shortcut C:\\users\\u\\Desktop\\Tally.lnk -> C:\\Program Files\\Brenvaldt\\Cindervane.exe -open "
      "\"x y\" (icon C:\\Program Files\\Brenvaldt\\Uninst.exe,1)",
  };
  EXPECT_EQ(DiffLines(DiffSnapshots(before, after)), expected);
  EXPECT_TRUE(DiffSnapshots(after, after).Empty());

  // Written again with the same bytes: the digest the last difference took tells it.
  std::string program = prefix_ + "/drive_c/Program Files/Tally/Tally.exe";
  Write("drive_c/Program Files/Tally/Tally.exe", "hello");
  fs::last_write_time(program, fs::last_write_time(program) + std::chrono::seconds(5));
  Write("drive_c/windows/grows.txt", "one six");
  fs::last_write_time(prefix_ + "/drive_c/windows/grows.txt",
                      fs::last_write_time(prefix_ + "/drive_c/windows/grows.txt") + std::chrono::seconds(5));
  std::vector<std::string> rewritten = DiffLines(DiffSnapshots(after, Take()));
  ASSERT_EQ(rewritten.size(), 2u);
  EXPECT_EQ(rewritten[0], "rewritten file C:\\Program Files\\Tally\\Tally.exe (the same 5 bytes, sha256 "
                          "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824)");
  // Only the start of the line is compared, up to the equal sizes.
  EXPECT_EQ(rewritten[1].rfind("changed file C:\\windows\\grows.txt (7 -> 7 bytes", 0), 0u) << rewritten[1];
}

// Drive C maps into drive_c under the prefix whatever the letter's case, Z maps to the host's
// root, and any other drive or a path with no drive gives the empty string.
TEST_F(SnapshotTest, HostPathsOfWindowsPaths) {
  EXPECT_EQ(HostPath("/p", "C:\\Program Files\\x.exe"), "/p/drive_c/Program Files/x.exe");
  EXPECT_EQ(HostPath("/p", "c:\\x"), "/p/drive_c/x");
  EXPECT_EQ(HostPath("/p", "Z:\\tmp\\x"), "/tmp/x");
  EXPECT_EQ(HostPath("/p", "D:\\x"), "");
  EXPECT_EQ(HostPath("/p", "x.exe"), "");
}

// A quoted part joins the text next to it, so "b c"d gives b cd; a backslash before a quote gives
// a literal quote; blanks alone give no words.
TEST(CommandLine, SplitsAsWindowsProgramsDo) {
  EXPECT_EQ(SplitWindowsCommandLine("\"C:\\Program Files\\T\\Uninst.exe\" /VERYSILENT"),
            (std::vector<std::string>{"C:\\Program Files\\T\\Uninst.exe", "/VERYSILENT"}));
  EXPECT_EQ(SplitWindowsCommandLine("  a  \"b c\"d \\\"e\\\" "), (std::vector<std::string>{"a", "b cd", "\"e\""}));
  EXPECT_EQ(SplitWindowsCommandLine("/LOG=\"C:\\a b\\l.txt\""), (std::vector<std::string>{"/LOG=C:\\a b\\l.txt"}));
  EXPECT_TRUE(SplitWindowsCommandLine("   ").empty());
}

// An installed product as the checks see it: its files and its entry.
Snapshot InstalledSnapshot() {
  Snapshot s;
  // The prefix is not on disk, so the installed files exist only in the files map.
  s.prefix = "/nonexistent";
  s.files["C:\\Apps\\Tally"] = FileState{true, 0, 0, ""};
  s.files["C:\\Apps\\Tally\\Tally.exe"] = FileState{false, 40960, 1, ""};
  // The two programs hold 40960 + 20480 = 61440 bytes, which is 60 KB, the EstimatedSize that
  // CleanEntry gives.
  s.files["C:\\Apps\\Tally\\Uninst.exe"] = FileState{false, 20480, 1, ""};
  return s;
}

// Builds a REG_SZ the way Windows stores it, as UTF-16LE: each character's byte followed by a zero
// byte, ended by two zero bytes.
RegistryValue Text(const std::string& text) {
  RegistryValue v;
  v.type = RegTypeSz;
  for (char c : text) v.data.insert(v.data.end(), {static_cast<uint8_t>(c), 0});
  v.data.insert(v.data.end(), {0, 0});
  return v;
}

// The four bytes of n, lowest first, as a REG_DWORD is stored.
RegistryValue Dword(uint32_t n) {
  RegistryValue v;
  v.type = RegTypeDword;
  v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  return v;
}

// A clean uninstall entry of Tally: every value the checks look at, each right.
ValueMap CleanEntry() {
  // Each value agrees with InstalledSnapshot and with the version "1.2" the checks are given: the
  // uninstaller exists, InstallLocation is a folder, and 60 KB is what its files hold.
  return {{"DisplayName", Text("Tally")},
          {"DisplayVersion", Text("1.2")},
          {"Publisher", Text("Brenvaldt")},
          {"UninstallString", Text("\"C:\\Apps\\Tally\\Uninst.exe\"")},
          {"QuietUninstallString", Text("\"C:\\Apps\\Tally\\Uninst.exe\" /VERYSILENT")},
          {"InstallLocation", Text("C:\\Apps\\Tally")},
          {"EstimatedSize", Dword(60)}};
}

TEST(UninstallEntryChecks, EachBrokenValueFailsItsCheckAndNamesIt) {
  ValueMap good = CleanEntry();
  struct Case {
    const char* label;
    const char* value;
    RegistryValue data;  // type RegTypeNone: the value is removed
    const char* check;
    const char* message;
  };
  // An empty value name leaves the good entry as it is, and an empty check expects no failure at
  // all.
  const Case cases[] = {
      {"a good entry", "", {}, "", ""},
      {"another version", "DisplayVersion", Text("1.1"), "DisplayVersion",
       "DisplayVersion is \"1.1\"; the setup's version is \"1.2\""},
      {"an uninstaller that is gone", "UninstallString", Text("\"C:\\Apps\\Tally\\Gone.exe\""), "UninstallString",
       "C:\\Apps\\Tally\\Gone.exe does not exist"},
      {"an unquoted path with blanks", "QuietUninstallString", Text("C:\\Program Files\\T\\Uninst.exe /S"),
       "QuietUninstallString", "not quoted, and the path has blanks"},
      {"a quote not closed", "UninstallString", Text("\"C:\\Apps\\Tally\\Uninst.exe"), "UninstallString",
       "the quote is not closed"},
      {"a folder that does not exist", "InstallLocation", Text("C:\\Apps\\Other"), "InstallLocation",
       "C:\\Apps\\Other is not a folder"},
      {"a size far off", "EstimatedSize", Dword(100), "EstimatedSize", "100 KB; the files in InstallLocation hold 60 KB"},
      {"a size as text", "EstimatedSize", Text("60"), "EstimatedSize", "not a DWORD"},
  };
  Snapshot installed = InstalledSnapshot();
  SnapshotDiff changes;
  // Every installed file becomes a created change with its size, forming the difference that
  // CheckUninstallEntry is given along with the snapshot.
  for (const auto& [path, state] : installed.files)
    changes.files.push_back(FileChange{path, Change::Created, state.directory, 0, state.size, "", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstalledEntry entry{Uninstall, good};
    if (c.value[0] != '\0') {
      if (c.data.type == RegTypeNone)
        entry.values.erase(c.value);
      else
        entry.values[c.value] = c.data;
    }
    TestReport report;
    // "install" names the phase each check is filed under, and "1.2" is the version the setup is
    // expected to carry.
    CheckUninstallEntry(report, "install", entry, installed, changes, "1.2");
    std::vector<const Check*> failed;
    for (const Check& check : report.checks)
      if (check.verdict == Verdict::Failed) failed.push_back(&check);
    if (c.check[0] == '\0') {
      EXPECT_TRUE(failed.empty()) << failed.front()->name << ": " << failed.front()->message;
      continue;
    }
    // A folder that is not there holds no files either: EstimatedSize may fail beside it.
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0]->name, c.check);
    EXPECT_NE(failed[0]->message.find(c.message), std::string::npos) << failed[0]->message;
    // Only the EstimatedSize check may fail beside the broken one, and never more than two checks
    // in all.
    if (failed.size() > 1) {
      EXPECT_EQ(failed[1]->name, "EstimatedSize") << failed[1]->message;
    }
    EXPECT_LE(failed.size(), 2u);
  }
}

// A value missing from a clean entry: the two without which the entry does not
// work fail, the ones package managers recommend warn and pass.
TEST(UninstallEntryChecks, AMissingValueFailsOnlyWhenItIsRequired) {
  ValueMap good = CleanEntry();
  const struct {
    const char* value;
    Verdict verdict;
  } cases[] = {
      {"DisplayName", Verdict::Failed},         {"UninstallString", Verdict::Failed},
      {"Publisher", Verdict::Warned},           {"DisplayVersion", Verdict::Warned},
      {"QuietUninstallString", Verdict::Warned}, {"InstallLocation", Verdict::Warned},
      {"EstimatedSize", Verdict::Warned},
  };
  Snapshot installed = InstalledSnapshot();
  SnapshotDiff changes;
  for (const auto& [path, state] : installed.files)
    changes.files.push_back(FileChange{path, Change::Created, state.directory, 0, state.size, "", ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    InstalledEntry entry{Uninstall, good};
    entry.values.erase(c.value);
    TestReport report;
    CheckUninstallEntry(report, "install", entry, installed, changes, "1.2");
    for (const Check& check : report.checks) {
      // Only the removed value's check may change; every other check must still pass.
      Verdict expected = check.name == c.value ? c.verdict : Verdict::Passed;
      EXPECT_EQ(check.verdict, expected) << check.name << ": " << check.message;
      if (check.name == c.value) {
        const char* says = c.verdict == Verdict::Failed ? "missing; required: " : "missing; recommended: ";
        EXPECT_EQ(check.message.rfind(says, 0), 0u) << check.message;
      }
    }
    // A warning leaves the report passing; only a missing required value makes it fail.
    EXPECT_EQ(report.Passed(), c.verdict != Verdict::Failed);
  }
}

TEST(UninstallEntryChecks, NoQuietUninstallIsSkippedWhenTheSwitchesAreGiven) {
  InstalledEntry entry{Uninstall, {{"UninstallString", Text("\"C:\\Apps\\Tally\\Uninst.exe\"")}}};
  TestReport report;
  // The trailing true says UninstallString runs with the switches given by --uninstall-switches,
  // so a missing QuietUninstallString is skipped instead of warned.
  CheckUninstallEntry(report, "install", entry, InstalledSnapshot(), SnapshotDiff{}, "", true);
  auto quiet = std::find_if(report.checks.begin(), report.checks.end(),
                            [](const Check& c) { return c.name == "QuietUninstallString"; });
  ASSERT_NE(quiet, report.checks.end());
  EXPECT_EQ(quiet->verdict, Verdict::Skipped);
  EXPECT_EQ(quiet->message, "missing; UninstallString runs with --uninstall-switches");
}

TEST(UninstallEntryChecks, EntriesAreTheNewKeysBelowEachUninstallRoot) {
  // An entry is a key that is new in after and sits directly below one of the three Uninstall
  // roots, matched without regard to case: Old existed before, A\Sub is one level too deep, and
  // Software\Other\Uninstall is no root.
  Snapshot before, after;
  before.keys["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old"] = {};
  after.keys = before.keys;
  for (const char* key : {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A",
                          "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\B",
                          "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\C",
                          "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\Sub",
                          "HKLM\\Software\\Other\\Uninstall\\D"})
    after.keys[key] = {};
  std::vector<InstalledEntry> entries = FindUninstallEntries(before, after);
  std::vector<std::string> keys;
  // Only each key's last component is compared, sorted so the test does not depend on the order
  // FindUninstallEntries returns.
  for (const InstalledEntry& e : entries) keys.push_back(e.key.substr(e.key.rfind('\\') + 1));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C"}));
}

// A file left in a temporary folder is listed apart: the leftovers check and
// the report's leftovers line both say none, and a warning passes in JUnit.
TEST(TestReportFiles, EachLineCountsOneThing) {
  Snapshot machine, after;
  // The Temp folder is there before and after; only the .tmp file inside it is new.
  machine.files["C:\\users\\me\\Temp"] = FileState{true, 0, 0, ""};
  after = machine;
  after.files["C:\\users\\me\\Temp\\ns1.tmp"] = FileState{false, 10, 1, ""};
  TestReport report;
  report.runs.push_back(ProgramRun{});
  // The file under Temp is counted on its own line and does not make the leftovers check fail.
  CheckLeftovers(report, machine, after);
  report.Warn("install", "EstimatedSize", "missing; recommended: a reason");
  std::ostringstream text;
  WriteTextReport(report, text);
  for (const char* line : {"\nleftovers after the uninstall: none\n", "  PASS  uninstall: leftovers: none\n",
                           "\ntemporary files left after the uninstall (not leftovers): 1\n",
                           "  WARN  install: EstimatedSize: missing; recommended: a reason\n", " 1 warned,"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
  // A warning still leaves the report passed, and JUnit shows it as output of a passing case, not
  // as a failure.
  EXPECT_TRUE(report.Passed());
  std::ostringstream xml;
  WriteJunitReport(report, xml);
  EXPECT_NE(xml.str().find("failures=\"0\""), std::string::npos) << xml.str();
  EXPECT_NE(xml.str().find("<system-out>warning: missing; recommended: a reason</system-out>"), std::string::npos)
      << xml.str();
}

TEST(TestReportFiles, JunitHasOneCasePerCheckAndEscapesItsTexts) {
  TestReport report;
  report.setup = "A&B <Setup>.exe";
  // The quotes are escaped in the message attribute, and the control character \x01 is dropped
  // from the XML entirely.
  report.Add("install", "exit code", false, "the program exited with code 4 \"x\"\x01");
  report.Add("install", "DisplayName", true, "Tally");
  report.Skip("uninstall", "leftovers", "the setup did not install");
  std::ostringstream xml;
  WriteJunitReport(report, xml);
  std::string text = xml.str();
  // Three checks give three cases, one failed, one passed and one skipped, with no errors while
  // the report has no problem set.
  EXPECT_NE(text.find("tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\""), std::string::npos) << text;
  EXPECT_NE(text.find("<testsuite name=\"A&amp;B &lt;Setup&gt;.exe\""), std::string::npos) << text;
  EXPECT_NE(text.find("<testcase classname=\"install\" name=\"exit code\">\n      <failure message=\"the program "
                      "exited with code 4 &quot;x&quot;\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<testcase classname=\"install\" name=\"DisplayName\"/>"), std::string::npos);
  EXPECT_NE(text.find("<skipped message=\"the setup did not install\"/>"), std::string::npos);
  EXPECT_EQ(text.find('\x01'), std::string::npos);

  // A report with a problem and no checks ran nothing: JUnit shows it as one error that carries
  // the problem.
  TestReport broken;
  broken.problem = "no Wine found: install the package wine (apt-get install wine)";
  std::ostringstream notRun;
  WriteJunitReport(broken, notRun);
  EXPECT_NE(notRun.str().find("errors=\"1\""), std::string::npos);
  EXPECT_NE(notRun.str().find("<error message=\"no Wine found"), std::string::npos);
}

}  // namespace

namespace {

// Cases where the test cannot run at all end with 2 and one line saying why,
// before any Wine is started.
TEST(SetupTestCommand, ATestThatCannotRunEndsWithTwoAndSaysWhy) {
  // A fixed folder, cleared first, holds the inputs: a text file named .exe and two minimal PE
  // files that differ only in machine type.
  std::string dir = (fs::temp_directory_path() / "mksetup-setup-test-cannot-run").string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir + "/notes.exe") << "not a program";
  // 512 bytes: MZ at 0, offset 0x3C holding 0x40 where the PE signature starts, and the machine
  // field right after it at 0x44, little-endian.
  std::string pe(512, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  pe[0x44] = static_cast<char>(0xC4);  // machine 0x1C4: ARM
  pe[0x45] = 0x01;
  std::ofstream(dir + "/arm.exe", std::ios::binary) << pe;
  // The same buffer again with only the machine field changed; x64.exe gets past the processor
  // check, so the later cases fail on --from and --wine instead.
  pe[0x44] = static_cast<char>(0x64);  // x86-64
  pe[0x45] = static_cast<char>(0x86);
  std::ofstream(dir + "/x64.exe", std::ios::binary) << pe;
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {"no such file", {"test", dir + "/missing.exe"}, "missing.exe: no such file"},
      {"not a program", {"test", dir + "/notes.exe"}, "is not a Windows program (no MZ header)"},
      {"another processor", {"test", dir + "/arm.exe"}, "is a program for another processor"},
      {"a previous release that is no program", {"test", dir + "/x64.exe", "--from", dir + "/notes.exe"},
       "notes.exe is not a Windows program"},
      {"a Wine that is not there", {"test", dir + "/x64.exe", "--wine", dir + "/no-wine"},
       "no-wine is not a program that can be run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out, err;
    EXPECT_EQ(RunTool(c.args, &out, &err), ExitUsage);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_NE(out.find("NOT RUN"), std::string::npos) << out;
  }
  // Without a Wine that runs 32-bit programs, --32 says how to get one.
  if (!fs::exists("/usr/lib/wine/wine")) {
    std::string out, err;
    EXPECT_EQ(RunTool({"test", dir + "/x64.exe", "--32"}, &out, &err), ExitUsage);
    EXPECT_NE(err.find("a 32-bit setup needs a Wine that runs 32-bit programs"), std::string::npos) << err;
    EXPECT_NE(err.find("wine32"), std::string::npos) << err;
  }
  // Removed only at the end; every check above is an EXPECT, so the test reaches here even when
  // one fails.
  fs::remove_all(dir);
}

}  // namespace
