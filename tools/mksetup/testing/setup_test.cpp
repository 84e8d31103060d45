#include "testing/setup_test.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "archive/pe_header.h"
#include "commands.h"
#include "platform/byte_order.h"
#include "testing/prefix_snapshot.h"
#include "testing/screen_capture.h"
#include "testing/setup_checks.h"
#include "reading/setup_reader.h"
#include "testing/test_report.h"
#include "common/text_codec.h"
#include "packaging/version_info.h"
#include "testing/wine_runner.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The prefix's folder that holds the setups, their logs and the screens; no
// snapshot looks into it.
constexpr char WorkFolder[] = "C:\\mksetup-test";
constexpr char WorkFolderName[] = "mksetup-test";

// The bits of a program image from its PE header: 32 (i386), 64 (x86-64), or
// 0 with *problem when the file is no such program.
int ImageBits(const std::string& path, std::string* problem) {
  std::vector<uint8_t> head;
  ReadRaw(path, 0, 4096, &head);
  PeHeaders headers;
  PeFault fault = ReadPeFileHeader(PeSourceOfBytes(head.data(), head.size()), &headers);
  if (fault != PeFault::None) {
    *problem = path + " is not a Windows program (" +
               (fault == PeFault::NoDosHeader ? "no MZ header" : "no PE header") + ")";
    return 0;
  }
  uint16_t machine = headers.machine;
  if (machine == PeMachineI386) return 32;
  if (machine == PeMachineAmd64) return 64;
  *problem = path + " is a program for another processor (machine 0x" + std::to_string(machine) + ")";
  return 0;
}

// What the setup says about itself: its version, and whether it is one of ours.
struct SetupIdentity {
  bool ours = false;
  std::string version;  // "" when it names none
};

SetupIdentity IdentifySetup(const std::string& path) {
  SetupIdentity identity;
  SetupContents setup;
  std::string error;
  if (ReadSetup(path, &setup, &error) && setup.recordFound) {
    identity.ours = true;
    identity.version = AnsiToUtf8(setup.record.productVersion);
    return identity;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VersionInfo info;
  if (ReadImageVersion(image, &info)) identity.version = VersionString(info, "ProductVersion");
  return identity;
}

// The packager that made a setup, from the marks each leaves in its file: our
// record, NSIS's first header ("NullsoftInst" after its 0xDEADBEEF
// signature), Inno Setup's setup data ("Inno Setup Setup Data ("). The type
// (as --type names it) and how it was told; type "" when none is found.
struct DetectedPackager {
  std::string type;
  std::string how;
};

DetectedPackager DetectPackager(const std::string& path) {
  SetupContents setup;
  std::string error;
  if (ReadSetup(path, &setup, &error) && setup.recordFound) return {"ours", "a setup mksetup built (its record)"};
  // Both headers lie right behind the stub program, well inside the first megabytes.
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);
  std::vector<uint8_t> head;
  if (ec || !ReadRaw(path, 0, std::min<uint64_t>(size, 16u << 20), &head)) return {};
  std::string bytes(head.begin(), head.end());
  static const char Nsis[] = "\xEF\xBE\xAD\xDENullsoftInst";
  if (bytes.find(std::string(Nsis, sizeof Nsis - 1)) != std::string::npos)
    return {"nsis", "an NSIS setup (its NullsoftInst header)"};
  if (bytes.find("Inno Setup Setup Data (") != std::string::npos)
    return {"inno", "an Inno Setup setup (its \"Inno Setup Setup Data\" block)"};
  return {};
}

// The preset's install switches, with the log where the setup can write one.
std::vector<std::string> PresetSwitches(const SetupTestOptions& options, const std::string& log) {
  if (!options.switches.empty()) return SplitWindowsCommandLine(options.switches);
  if (options.type == "nsis") return {"/S"};
  if (options.type == "inno") return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/LOG=" + log};
  return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/LOG=" + log};
}

// The switches of the install, with the scope --scope asks for.
std::vector<std::string> InstallSwitches(const SetupTestOptions& options, const std::string& log) {
  std::vector<std::string> switches = PresetSwitches(options, log);
  if (options.scope == "user") switches.push_back("/CURRENTUSER");
  if (options.scope == "machine") switches.push_back("/ALLUSERS");
  return switches;
}

std::string DefaultUninstallSwitches(const std::string& type) {
  if (type == "nsis") return "/S";
  if (type == "inno") return "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
  return "/VERYSILENT";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SetupTest {
 public:
  SetupTest(const SetupTestOptions& options, TestReport* report, std::ostream& err)
      : options_(options), report_(*report), err_(err) {}
  // Ends what runs in the prefix and removes the run's folder unless it is kept.
  ~SetupTest();
  SetupTest(const SetupTest&) = delete;
  SetupTest& operator=(const SetupTest&) = delete;

  // Returns the exit code.
  int Run();

 private:
  bool Prepare();
  bool Snapshot(::Snapshot* snapshot);
  // Copies a setup into the prefix and runs it as phase; false when it could not start.
  bool Install(const std::string& phase, const std::string& setup, const std::string& folder,
               const ::Snapshot& before, ::Snapshot* after);
  void Uninstall(const InstalledEntry& entry, const ::Snapshot& installed);
  // Runs words as run, waits until every program of the prefix has ended,
  // reads the program's log, pictures the prefix in *after and records in
  // run what changed since before. False when the prefix cannot be read.
  bool RunAndPicture(ProgramRun* run, const std::vector<std::string>& words, const std::string& log,
                     const ::Snapshot& before, ::Snapshot* after);

  const SetupTestOptions& options_;
  TestReport& report_;
  std::ostream& err_;  // progress
  ::Snapshot baseline_;  // the machine before anything was installed
  SetupIdentity identity_;  // what the setup under test says about itself
  WineCommand wine_;
  std::string runDir_;
  bool keepRun_ = false;
  std::unique_ptr<WineSession> session_;
  VirtualDisplay display_;
  std::string screenDriver_;
  int logCount_ = 0;
};

bool SetupTest::Snapshot(::Snapshot* snapshot) {
  std::string error;
  if (TakeSnapshot(session_->Prefix(), {WorkFolder}, snapshot, &error)) return true;
  report_.problem = "cannot read the prefix: " + error;
  return false;
}

bool SetupTest::Prepare() {
  std::string problem;
  for (const std::string& setup : {options_.setup, options_.previous}) {
    if (setup.empty()) continue;
    if (!fs::is_regular_file(setup)) return (report_.problem = setup + ": no such file"), false;
    int bits = ImageBits(setup, &problem);
    if (bits == 0) return (report_.problem = problem), false;
    if (setup == options_.setup) wine_.bits = bits;
  }
  int bits = options_.bits != 0 ? options_.bits : wine_.bits;
  problem = FindWine(bits, options_.wine, &wine_);
  if (!problem.empty()) return (report_.problem = problem), false;
  report_.wine = wine_.loader[0] + " (" + std::to_string(bits) + "-bit prefix)";
  std::string cacheDir = options_.cacheDir.empty() ? DefaultCacheDir() : options_.cacheDir;
  std::string error;
  std::string templatePrefix = EnsureTemplatePrefix(wine_, cacheDir, err_, &error);
  if (templatePrefix.empty()) return (report_.problem = error), false;

  std::error_code ec;
  if (!options_.keep.empty()) {
    runDir_ = fs::absolute(options_.keep).string();
    if (fs::exists(runDir_) && !fs::is_empty(runDir_, ec))
      return (report_.problem = "--keep " + options_.keep + ": the folder is not empty"), false;
    keepRun_ = true;
  } else {
    std::string pattern = (fs::temp_directory_path() / "mksetup-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return (report_.problem = "cannot make a folder in /tmp"), false;
    runDir_ = pattern;
  }
  fs::create_directories(runDir_ + "/home", ec);
  if (!CopyPrefix(templatePrefix, runDir_ + "/prefix", &error)) return (report_.problem = error), false;
  fs::remove(runDir_ + "/prefix/.mksetup-ready", ec);
  fs::create_directories(runDir_ + "/prefix/drive_c/" + WorkFolderName, ec);

  std::string displayName;
  if (options_.interactive) {
    screenDriver_ = LocateScreenDriver(options_.programDir, wine_.bits);
    if (screenDriver_.empty())
      return (report_.problem = "--interactive needs the screen driver " + ScreenDriverName(wine_.bits) +
                                " beside mksetup or in its share folder"),
             false;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
      displayName = display;
    } else {
      problem = display_.Start("1024x768x24");
      if (!problem.empty()) return (report_.problem = problem), false;
      displayName = display_.Name();
    }
  }
  session_ = std::make_unique<WineSession>(wine_, runDir_ + "/prefix", runDir_ + "/home", displayName,
                                           runDir_ + "/wine-output.txt");
  return true;
}

bool SetupTest::Install(const std::string& phase, const std::string& setup, const std::string& folder,
                        const ::Snapshot& before, ::Snapshot* after) {
  std::error_code ec;
  std::string name = fs::path(setup).filename().string();
  std::string hostFolder = runDir_ + "/prefix/drive_c/" + WorkFolderName + "/" + folder;
  fs::create_directories(hostFolder, ec);
  fs::copy_file(setup, hostFolder + "/" + name, fs::copy_options::overwrite_existing, ec);
  std::string windowsSetup = std::string(WorkFolder) + "\\" + folder + "\\" + name;
  std::string log = std::string(WorkFolder) + "\\" + phase.substr(0, phase.find(' ')) + "-" +
                    std::to_string(++logCount_) + ".log";

  ProgramRun run;
  run.phase = phase;
  run.program = windowsSetup;
  std::vector<std::string> words = {windowsSetup};
  std::string screens = std::string(WorkFolder) + "\\screens-" + std::to_string(logCount_);
  if (options_.interactive) {
    fs::create_directories(HostPath(session_->Prefix(), screens), ec);
    std::string driver = std::string(WorkFolder) + "\\" + fs::path(screenDriver_).filename().string();
    fs::copy_file(screenDriver_, HostPath(session_->Prefix(), driver), fs::copy_options::overwrite_existing, ec);
    words = {driver, screens, windowsSetup};
  } else {
    run.arguments = InstallSwitches(options_, log);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  }
  if (!RunAndPicture(&run, words, log, before, after)) return false;
  if (options_.interactive) {
    std::string problem;
    report_.runs.back().screens = SaveScreens(HostPath(session_->Prefix(), screens),
                                              ScreensFolder(options_, runDir_), phase.substr(0, phase.find(' ')),
                                              &problem);
    if (!problem.empty()) report_.Add(phase, "screens", false, problem);
  }
  return true;
}

bool SetupTest::RunAndPicture(ProgramRun* run, const std::vector<std::string>& words, const std::string& log,
                              const ::Snapshot& before, ::Snapshot* after) {
  Clock::time_point start = Clock::now();
  RunResult result = session_->Run(words, options_.timeout);
  if (WasInterrupted()) {
    report_.problem = "interrupted; what it had started was ended";
    return false;
  }
  run->started = result.started;
  run->timedOut = result.timedOut;
  run->exitCode = result.exitCode;
  // A program may leave others running (an uninstaller the batch that
  // removes it a moment later): the run ends when every program of the prefix has.
  bool idle = session_->WaitIdle(options_.timeout);
  if (WasInterrupted()) {
    report_.problem = "interrupted; what it had started was ended";
    return false;
  }
  run->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string logPath = HostPath(session_->Prefix(), log);
  if (fs::exists(logPath)) run->log = AnsiToUtf8(ReadText(logPath));
  if (!Snapshot(after)) return false;
  run->changes = DiffSnapshots(before, *after);
  report_.runs.push_back(*run);
  CheckProgramEnd(report_, *run, idle, options_.timeout);
  return true;
}

void SetupTest::Uninstall(const InstalledEntry& entry, const ::Snapshot& installed) {
  const char* phase = "uninstall";
  std::string switches = options_.uninstallSwitches;
  if (switches.empty() && entry.Text("QuietUninstallString").empty()) switches = DefaultUninstallSwitches(options_.type);
  std::string command = switches.empty() ? entry.Text("QuietUninstallString") : entry.Text("UninstallString") + " " + switches;
  std::vector<std::string> words = SplitWindowsCommandLine(command);
  if (words.empty()) {
    report_.Add(phase, "exit code", false, "the uninstall entry names no uninstaller");
    return;
  }
  ProgramRun run;
  run.phase = phase;
  run.program = words[0];
  run.arguments.assign(words.begin() + 1, words.end());
  std::string log = std::string(WorkFolder) + "\\uninstall-" + std::to_string(++logCount_) + ".log";
  // Only uninstallers known to take /LOG get it: another might refuse it.
  if (identity_.ours || options_.type == "inno") words.push_back("/LOG=" + log);
  // The command is the entry's data: its program and arguments go to Wine as
  // an argument vector, never through a shell.
  ::Snapshot after;
  if (!RunAndPicture(&run, words, log, installed, &after)) return;
  std::vector<std::string> pending = PendingDeletions(after);
  if (!pending.empty() && PendingDeletions(baseline_).empty()) {
    // What the uninstaller could not delete while it ran (its own copy, most
    // often) goes at the next restart: restart Wine as Windows starts, so that
    // the leftovers are what stays for good.
    std::string paths;
    for (const std::string& path : pending) paths += (paths.empty() ? "" : "; ") + path;
    report_.Add(phase, "deleted at the next restart", true, paths);
    session_->Run({"wineboot.exe", "-r"}, options_.timeout);
    session_->WaitIdle(options_.timeout);
    if (!Snapshot(&after)) return;
  }
  CheckLeftovers(report_, baseline_, after);
}

int SetupTest::Run() {
  if (!Prepare()) return ExitUsage;
  if (!Snapshot(&baseline_)) return ExitUsage;
  const ::Snapshot& baseline = baseline_;
  identity_ = IdentifySetup(options_.setup);
  const SetupIdentity& identity = identity_;
  ::Snapshot installed;
  if (!options_.previous.empty()) {
    ::Snapshot old;
    if (!Install("install of the previous release", options_.previous, "previous", baseline, &old))
      return ExitUsage;
    std::vector<InstalledEntry> oldEntries = FindUninstallEntries(baseline, old);
    if (!Install("update", options_.setup, "setup", old, &installed)) return ExitUsage;
    CheckUpdate(report_, oldEntries, FindUninstallEntries(baseline, installed), identity.version,
                report_.runs.back().changes);
  } else if (!Install("install", options_.setup, "setup", baseline, &installed)) {
    return ExitUsage;
  }
  const std::string phase = options_.previous.empty() ? "install" : "update";
  std::vector<InstalledEntry> entries = FindUninstallEntries(baseline, installed);
  SnapshotDiff changes = DiffSnapshots(baseline, installed);
  if (report_.runs.back().exitCode != 0 || report_.runs.back().timedOut) {
    report_.Skip("uninstall", "leftovers", "the setup did not install");
    return ExitFailed;
  }
  if (entries.empty()) {
    report_.Add(phase, "uninstall entry", false, "the setup wrote no uninstall entry");
    report_.Skip("uninstall", "leftovers", "no uninstall entry to run");
    return ExitFailed;
  }
  CheckUninstallEntry(report_, phase, entries.front(), installed, changes, identity.version,
                      !options_.uninstallSwitches.empty());
  CheckShortcuts(report_, phase, changes, installed);
  if (!options_.scope.empty()) CheckScope(report_, phase, options_.scope == "user", entries.front(), changes);
  Uninstall(entries.front(), installed);
  return report_.Passed() ? ExitDone : ExitFailed;
}

SetupTest::~SetupTest() {
  if (session_ != nullptr) session_->Kill();
  std::error_code ec;
  if (!runDir_.empty() && !keepRun_) fs::remove_all(runDir_, ec);
}

}  // namespace

int RunSetupTest(const SetupTestOptions& options, std::ostream& out, std::ostream& err) {
  TestReport report;
  report.setup = options.setup;
  report.previous = options.previous;
  Clock::time_point start = Clock::now();
  int code = ExitUsage;
  CatchInterrupts();
  // Without --type the setup's own bytes choose the switches: a setup of
  // another packager run with ours would end at once and change nothing.
  SetupTestOptions resolved = options;
  if (resolved.type.empty()) {
    DetectedPackager found = DetectPackager(options.setup);
    resolved.type = found.type.empty() ? "ours" : found.type;
    if (!found.type.empty() && options.switches.empty())
      report.Add("install", "setup type", true, found.how + ": the switches of --type " + found.type);
    else if (found.type.empty() && options.switches.empty())
      report.Skip("install", "setup type",
                  "not recognised (neither ours, NSIS nor Inno Setup): this packager's switches; "
                  "give --type or --switches for another");
  }
  {
    SetupTest test(resolved, &report, err);
    code = test.Run();
  }
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!report.problem.empty()) code = ExitUsage;
  else if (code == ExitDone && !report.Passed()) code = ExitFailed;
  WriteTextReport(report, out);
  for (const auto& [file, writer] : {std::make_pair(options.json, &WriteJsonReport),
                                     std::make_pair(options.junit, &WriteJunitReport)}) {
    if (file.empty()) continue;
    std::ofstream stream(file, std::ios::binary);
    writer(report, stream);
    if (!stream.flush()) {
      err << "mksetup: cannot write " << file << "\n";
      code = ExitUsage;
    }
  }
  if (!report.problem.empty()) err << "mksetup: " << report.problem << "\n";
  return code;
}
