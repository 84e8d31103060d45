// The command line: a table of commands, each with its options and the
// function that runs it; each has --help; --version; exit code 2 for anything
// the parser refuses.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <CLI/CLI.hpp>

#include "build_config.h"
#include "commands.h"
#include "testing/setup_test.h"
#include "packaging/version_info.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// True only when err is the process's own std::cerr and stderr is a terminal. Any other stream
// passed as err counts as no terminal, even when stderr is one.
bool ErrorsGoToTerminal(const std::ostream& err) {
  if (&err != &std::cerr) return false;
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// The folder of the running mksetup, where the default runtime sits.
std::string ProgramDir(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  // A length equal to MAX_PATH means the path was cut short, so the argv[0] fallback is used
  // instead.
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return fs::path(path).parent_path().string();
#else
  // /proc/self/exe gives the running executable with its links resolved, independent of how
  // mksetup was started.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path().string();
#endif
  // The fallback makes argv[0] absolute against the current folder. With no argv[0], "." yields
  // the current folder itself, since the parent of "cwd/." is cwd.
  return fs::absolute(fs::path(argv0 != nullptr ? argv0 : "."), ec).parent_path().string();
}

// The tool's version, then each runtime's: the version it carries and where it is.
std::string VersionText(const std::string& programDir) {
  std::string text = std::string("mksetup ") + SETUP_VERSION_TEXT;
  // One line per width, 32-bit first; a width with no runtime found prints "none found".
  for (int bits : {32, 64}) {
    std::string place = LocateRuntime(programDir, bits);
    text += "\nruntime " + std::to_string(bits) + "-bit: ";
    if (place.empty()) {
      text += "none found";
      continue;
    }
    // A file that cannot be read leaves the image empty.
    std::ifstream in(place, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VersionInfo info;
    // When ReadImageVersion fails or there is no FileVersion string, the line says "unknown
    // version" but still gives the path.
    std::string version = ReadImageVersion(image, &info) ? VersionString(info, "FileVersion") : "";
    text += (version.empty() ? std::string("unknown version") : version) + " (" + place + ")";
  }
  return text;
}

// Everything the options of every command are parsed into; a command reads
// only its own.
struct ParsedLine {
  // Every command's options are bound to fields of one ParsedLine, which lives in RunMksetup
  // across both parsing and running.
  std::string programDir;
  bool terminal = false;  // errors go to a terminal

  BuildOptions build;
  // Kept as text so CLI11's IsMember check can refuse other words; BuildRun turns it into an
  // EncodeLevel.
  std::string level = "best";
  // Stored inverted; BuildRun sets build.verify from it.
  bool noVerify = false;

  std::string setup;  // list, info, extract, verify
  bool json = false;  // list, info
  bool winget = false;
  std::string dir = ".";
  std::vector<std::string> names;

  InitOptions init;
  // Stored inverted; InitRun sets init.art from it.
  bool noArt = false;

  ArtOptions art;
  std::string artName, artPublisher, artBackground;
  // The option handles let ArtRun tell an option given on the line from one left out, since the
  // strings alone cannot show that.
  CLI::Option* artNameOption = nullptr;
  CLI::Option* artPublisherOption = nullptr;
  CLI::Option* artBackgroundOption = nullptr;

  SetupTestOptions test;
  // Folded into test.bits only when one of them is given.
  bool bits32 = false, bits64 = false;
};

// --- Each command's options and run ---------------------------------------------

void BuildOptionsOf(CLI::App* c, ParsedLine* p) {
  // A missing MANIFEST makes the parse fail, which RunMksetup turns into ExitUsage.
  c->add_option("MANIFEST", p->build.manifest, "The product's manifest (TOML)")->required();
  c->add_option("-o,--output", p->build.output,
                "The setup to write (default: the manifest's output, else <name>Setup.exe)");
  c->add_option("--runtime", p->build.runtime,
                "32 or 64: the installed runtime of that width (default: the manifest's runtime, else 32); else the runtime's path");
  c->add_option("--level", p->level, "Compression: fast or best (default best)")
      ->check(CLI::IsMember({"fast", "best"}));
  c->add_option("-j,--jobs", p->build.jobs, "Files compressed at once (default: one per core)")
      ->check(CLI::Range(1u, 256u));
  // take_all keeps the values of every --set given. allow_extra_args(false) makes each --set take
  // one value, so a MANIFEST written after it is not swallowed.
  c->add_option("--set", p->build.settings, "Override a manifest value: KEY=VALUE (repeatable)")
      ->take_all()
      ->allow_extra_args(false);
  c->add_flag("-q,--quiet", p->build.quiet, "No progress and no summary");
  c->add_flag("--json", p->build.json, "No progress; the summary as one JSON object");
  c->add_option("--sign-command", p->build.signCommand,
                "Sign the setup and its uninstaller: a command with {in} and {out}, run "
                "without a shell (overrides [signing] command)");
  c->add_flag("--no-verify", p->noVerify, "Do not read the finished setup back");
}
int BuildRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  BuildOptions& build = p->build;
  // No other value can reach here, because the IsMember check refused it during parsing.
  build.level = p->level == "fast" ? EncodeLevel::Fast : EncodeLevel::Best;
  build.verify = !p->noVerify;
  build.programDir = p->programDir;
  // --json implies --quiet, so no progress output is written along with the JSON summary.
  build.quiet = build.quiet || build.json;
  build.terminal = p->terminal;
  return RunBuild(build, out, err);
}

void ListOptionsOf(CLI::App* c, ParsedLine* p) {
  c->add_option("SETUP", p->setup, "The setup program")->required();
  c->add_flag("--json", p->json, "Print JSON");
}
int ListRun(ParsedLine* p, std::ostream& out, std::ostream& err) { return RunList(p->setup, p->json, out, err); }

void InfoOptionsOf(CLI::App* c, ParsedLine* p) {
  c->add_option("SETUP", p->setup, "The setup program")->required();
  c->add_flag("--json", p->json, "Print JSON instead of a manifest");
  c->add_flag("--winget", p->winget, "Print a winget installer-manifest fragment instead");
}
int InfoRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  // When both --winget and --json are given, --winget wins and --json is ignored.
  return p->winget ? RunWinget(p->setup, out, err) : RunInfo(p->setup, p->json, out, err);
}

void ExtractOptionsOf(CLI::App* c, ParsedLine* p) {
  c->add_option("SETUP", p->setup, "The setup program")->required();
  c->add_option("-C,--directory", p->dir, "The folder to write to (default: the current one)");
  // Optional and repeatable; names stays empty when none are given.
  c->add_option("NAME", p->names, "Only these: file names, entry names (File3, BLUE), or MAIN for the runtime");
}
int ExtractRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  return RunExtract(p->setup, p->dir, p->names, out, err);
}

void VerifyOptionsOf(CLI::App* c, ParsedLine* p) {
  c->add_option("SETUP", p->setup, "The setup program")->required();
}
int VerifyRun(ParsedLine* p, std::ostream& out, std::ostream& err) { return RunVerify(p->setup, out, err); }

void InitOptionsOf(CLI::App* c, ParsedLine* p) {
  InitOptions& init = p->init;
  c->add_option("DIR", init.dir, "The folder that holds the product's files")->required();
  c->add_option("-o,--output", init.output, "The manifest to write (default: manifest.toml)");
  c->add_option("--name", init.name, "The product's name (default: the main program's)");
  c->add_option("--version", init.version, "The product's version (default: 1.0)");
  c->add_option("--main", init.main, "The main program (default: the only .exe in DIR)");
  c->add_option("--publisher", init.publisher, "The publisher's name (publisher.name; shown in the artwork)");
  c->add_option("--url", init.url, "The publisher's web address (publisher.url)");
  c->add_option("--format", init.format, "1 or 2 (default: 1 when the folder fits it, else 2)")
      ->check(CLI::IsMember({1, 2}));
  c->add_flag("--no-art", p->noArt, "Draw no artwork: the manifest leaves the images to the bundled ones");
}
int InitRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  // Art is drawn unless --no-art was given.
  p->init.art = !p->noArt;
  return RunInit(p->init, out, err);
}

void ArtOptionsOf(CLI::App* c, ParsedLine* p) {
  c->add_option("MANIFEST", p->art.manifest,
                "Take the names and the colour from this manifest and name the pictures in it");
  c->add_option("-C,--directory", p->art.dir,
                "The folder to write to (default: art beside the manifest, else the current one)");
  p->artNameOption = c->add_option("--name", p->artName, "The product's name (default: the manifest's)");
  p->artPublisherOption =
      c->add_option("--publisher", p->artPublisher, "The publisher's name (default: the manifest's)");
  p->artBackgroundOption = c->add_option(
      "--background", p->artBackground, "The background colour, #RRGGBB (default: the manifest's, else #5680AA)");
  c->add_flag("--force", p->art.force, "Overwrite the pictures of a set that exist");
}
// Options that were not given leave the art fields unset, so RunArt can take the manifest's
// values. An explicit --name "" still has a count of 1 and overrides the manifest with an empty
// name.
int ArtRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  // Only what the command line gives wins over the manifest.
  if (p->artNameOption->count() > 0) p->art.name = p->artName;
  if (p->artPublisherOption->count() > 0) p->art.publisher = p->artPublisher;
  if (p->artBackgroundOption->count() > 0) p->art.background = p->artBackground;
  return RunArt(p->art, out, err);
}

// Used by commands that take no options; each subcommand still has its --help.
void NoOptions(CLI::App*, ParsedLine*) {}
int ManifestHelpRun(ParsedLine*, std::ostream& out, std::ostream&) { return RunManifestHelp(out); }

#ifndef _WIN32
void TestOptionsOf(CLI::App* c, ParsedLine* p) {
  SetupTestOptions& test = p->test;
  c->add_option("SETUP", test.setup, "The setup program (ours or any other packager's)")->required();
  c->add_option("--from", test.previous, "Install this previous release first, then SETUP over it");
  c->add_option("--type", test.type, "The silent switches: ours, inno or nsis (default: found from the setup's bytes)")
      ->check(CLI::IsMember({"ours", "inno", "nsis"}));
  c->add_option("--switches", test.switches, "The install switches instead of the type's");
  c->add_option("--uninstall-switches", test.uninstallSwitches,
                "Run UninstallString with these instead of QuietUninstallString");
  c->add_option("--scope", test.scope,
                "Install for the current user (/CURRENTUSER) or all users (/ALLUSERS), and check the install stayed there")
      ->check(CLI::IsMember({"user", "machine"}));
  c->add_flag("--interactive", test.interactive,
              "Run on a virtual display, press each dialog's default button, save a PNG per screen");
  c->add_option("--screens", test.screens, "Where --interactive saves its PNGs (default: screens)");
  auto* flag32 = c->add_flag("--32", p->bits32, "A 32-bit prefix (default: from the setup's PE header)");
  // Giving both --32 and --64 is a parse error, so it exits with ExitUsage.
  c->add_flag("--64", p->bits64, "A 64-bit prefix")->excludes(flag32);
  c->add_option("--wine", test.wine, "The command that runs Windows programs (default: the installed Wine)");
  c->add_option("--json", test.json, "Write the report as JSON to FILE");
  c->add_option("--junit", test.junit, "Write one JUnit test case per check to FILE");
  c->add_option("--keep", test.keep, "Run in DIR (new or empty) and keep the prefix there");
  c->add_option("--timeout", test.timeout, "Seconds each program may run (default 300)")->check(CLI::Range(1, 86400));
}
int TestRun(ParsedLine* p, std::ostream& out, std::ostream& err) {
  // With neither flag given, test.bits keeps its default, and RunSetupTest decides the width.
  if (p->bits32 || p->bits64) p->test.bits = p->bits32 ? 32 : 64;
  p->test.programDir = p->programDir;
  return RunSetupTest(p->test, out, err);
}
#endif

// One command: its name, its line in the help, its options and what runs it.
struct Command {
  // The subcommand name matched on the command line.
  const char* name;
  const char* description;
  // Registers the command's options on its subcommand, bound into ParsedLine.
  void (*options)(CLI::App* command, ParsedLine* parsed);
  // Runs only after a successful parse, and its return value becomes the exit code.
  int (*run)(ParsedLine* parsed, std::ostream& out, std::ostream& err);
};

// In the order the help lists them.
const Command Commands[] = {
    {"build", "Build a setup program from a manifest.", BuildOptionsOf, BuildRun},
    {"list", "List the entries of a setup program.", ListOptionsOf, ListRun},
    {"info", "Print a setup program's record as a manifest.", InfoOptionsOf, InfoRun},
    {"extract", "Write a setup program's files (under their installed names) and images to a folder.",
     ExtractOptionsOf, ExtractRun},
    {"verify", "Check a setup program the way the runtime reads it.", VerifyOptionsOf, VerifyRun},
    {"init", "Write a starter manifest for a folder of files.", InitOptionsOf, InitRun},
    {"art", "Draw a product's starter artwork: the eight background images and the two side pictures.",
     ArtOptionsOf, ArtRun},
    {"manifest-help", "Print every manifest key: type, limit, default, use.", NoOptions, ManifestHelpRun},
#ifndef _WIN32
    {"test", "Install, check and uninstall a setup in a private Wine prefix; report what it changed and left.",
     TestOptionsOf, TestRun},
#endif
};

}  // namespace

int RunMksetup(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Each entry of Commands becomes a subcommand. The parse fills ParsedLine, and then the run
  // function of the one subcommand chosen returns the exit code.
  CLI::App app{"Builds, inspects, verifies, extracts and tests setup programs.", "mksetup"};
  ParsedLine parsed;
  parsed.programDir = ProgramDir(argc > 0 ? argv[0] : nullptr);
  std::string programDir = parsed.programDir;
  // The lambda keeps its own copy of the folder; the runtimes are looked up only when --version is
  // actually given.
  app.set_version_flag("--version", [programDir]() { return VersionText(programDir); });
  // With 1, the parse requires exactly one subcommand: none or two is a parse error.
  app.require_subcommand(1);
  // Without fallthrough, the top-level options such as --version are not taken after the
  // subcommand's name.
  app.fallthrough(false);

  std::vector<std::pair<CLI::App*, const Command*>> registered;
  for (const Command& command : Commands) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    command.options(sub, &parsed);
    registered.emplace_back(sub, &command);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are thrown as parse errors whose exit code is 0. They print their text
    // and map to ExitDone; every other parse error maps to ExitUsage.
    int code = app.exit(e, out, err);
    return code == 0 ? ExitDone : ExitUsage;
  }

  parsed.terminal = ErrorsGoToTerminal(err);
  // The parser has required exactly one command, so one of them was chosen.
  for (const auto& [sub, command] : registered)
    if (*sub) return command->run(&parsed, out, err);
  // Reached only if no registered subcommand reports being parsed.
  err << "mksetup: no command given; `mksetup --help` lists them\n";
  return ExitUsage;
}
