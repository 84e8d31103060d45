// The command line: nine commands, each with --help; --version; exit code 2 for
// anything the parser refuses.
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
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return fs::path(path).parent_path().string();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path().string();
#endif
  return fs::absolute(fs::path(argv0 != nullptr ? argv0 : "."), ec).parent_path().string();
}

// The tool's version, then each runtime's: the version it carries and where it is.
std::string VersionText(const std::string& programDir) {
  std::string text = std::string("mksetup ") + SETUP_VERSION_TEXT;
  for (int bits : {32, 64}) {
    std::string place = LocateRuntime(programDir, bits);
    text += "\nruntime " + std::to_string(bits) + "-bit: ";
    if (place.empty()) {
      text += "none found";
      continue;
    }
    std::ifstream in(place, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VersionInfo info;
    std::string version = ReadImageVersion(image, &info) ? VersionString(info, "FileVersion") : "";
    text += (version.empty() ? std::string("unknown version") : version) + " (" + place + ")";
  }
  return text;
}

}  // namespace

int RunMksetup(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Builds, inspects, verifies, extracts and tests setup programs.", "mksetup"};
  std::string programDir = ProgramDir(argc > 0 ? argv[0] : nullptr);
  app.set_version_flag("--version", [programDir]() { return VersionText(programDir); });
  app.require_subcommand(1);
  app.fallthrough(false);

  BuildOptions build;
  std::string level = "best";
  auto* buildCommand = app.add_subcommand("build", "Build a setup program from a manifest.");
  buildCommand->add_option("MANIFEST", build.manifest, "The product's manifest (TOML)")->required();
  buildCommand->add_option("-o,--output", build.output,
                           "The setup to write (default: the manifest's output, else <name>Setup.exe)");
  buildCommand->add_option("--runtime", build.runtime,
                           "32 or 64: the installed runtime of that width (default: the manifest's runtime, else 32); else the runtime's path");
  buildCommand->add_option("--level", level, "Compression: fast or best (default best)")
      ->check(CLI::IsMember({"fast", "best"}));
  buildCommand->add_option("-j,--jobs", build.jobs, "Files compressed at once (default: one per core)")
      ->check(CLI::Range(1u, 256u));
  buildCommand->add_option("--set", build.settings, "Override a manifest value: KEY=VALUE (repeatable)")
      ->take_all()
      ->allow_extra_args(false);
  buildCommand->add_flag("-q,--quiet", build.quiet, "No progress and no summary");
  buildCommand->add_flag("--json", build.json, "No progress; the summary as one JSON object");
  buildCommand->add_option("--sign-command", build.signCommand,
                           "Sign the setup and its uninstaller: a command with {in} and {out}, run "
                           "without a shell (overrides [signing] command)");
  bool noVerify = false;
  buildCommand->add_flag("--no-verify", noVerify, "Do not read the finished setup back");

  std::string setup;
  bool json = false;
  auto* listCommand = app.add_subcommand("list", "List the entries of a setup program.");
  listCommand->add_option("SETUP", setup, "The setup program")->required();
  listCommand->add_flag("--json", json, "Print JSON");

  bool winget = false;
  auto* infoCommand = app.add_subcommand("info", "Print a setup program's record as a manifest.");
  infoCommand->add_option("SETUP", setup, "The setup program")->required();
  infoCommand->add_flag("--json", json, "Print JSON instead of a manifest");
  infoCommand->add_flag("--winget", winget, "Print a winget installer-manifest fragment instead");

  std::string dir = ".";
  std::vector<std::string> names;
  auto* extractCommand = app.add_subcommand(
      "extract", "Write a setup program's files (under their installed names) and images to a folder.");
  extractCommand->add_option("SETUP", setup, "The setup program")->required();
  extractCommand->add_option("-C,--directory", dir, "The folder to write to (default: the current one)");
  extractCommand->add_option("NAME", names,
                             "Only these: file names, entry names (File3, BLUE), or MAIN for the runtime");

  auto* verifyCommand = app.add_subcommand("verify", "Check a setup program the way the runtime reads it.");
  verifyCommand->add_option("SETUP", setup, "The setup program")->required();

  InitOptions init;
  auto* initCommand = app.add_subcommand("init", "Write a starter manifest for a folder of files.");
  initCommand->add_option("DIR", init.dir, "The folder that holds the product's files")->required();
  initCommand->add_option("-o,--output", init.output, "The manifest to write (default: manifest.toml)");
  initCommand->add_option("--name", init.name, "The product's name (default: the main program's)");
  initCommand->add_option("--version", init.version, "The product's version (default: 1.0)");
  initCommand->add_option("--main", init.main, "The main program (default: the only .exe in DIR)");
  initCommand->add_option("--publisher", init.publisher, "The publisher's name (publisher.name; shown in the artwork)");
  initCommand->add_option("--url", init.url, "The publisher's web address (publisher.url)");
  bool noArt = false;
  initCommand->add_flag("--no-art", noArt, "Draw no artwork: the manifest leaves the images to the bundled ones");

  ArtOptions art;
  std::string artName, artPublisher, artBackground;
  auto* artCommand = app.add_subcommand(
      "art", "Draw a product's starter artwork: the eight background images and the two side pictures.");
  artCommand->add_option("MANIFEST", art.manifest,
                         "Take the names and the colour from this manifest and name the pictures in it");
  artCommand->add_option("-C,--directory", art.dir,
                         "The folder to write to (default: art beside the manifest, else the current one)");
  auto* artNameOption = artCommand->add_option("--name", artName, "The product's name (default: the manifest's)");
  auto* artPublisherOption =
      artCommand->add_option("--publisher", artPublisher, "The publisher's name (default: the manifest's)");
  auto* artBackgroundOption = artCommand->add_option(
      "--background", artBackground, "The background colour, #RRGGBB (default: the manifest's, else #5680AA)");
  artCommand->add_flag("--force", art.force, "Overwrite the pictures of a set that exist");

  auto* helpCommand = app.add_subcommand("manifest-help", "Print every manifest key: type, limit, default, use.");

  SetupTestOptions test;
  CLI::App* testCommand = nullptr;
#ifndef _WIN32
  testCommand = app.add_subcommand(
      "test", "Install, check and uninstall a setup in a private Wine prefix; report what it changed and left.");
  testCommand->add_option("SETUP", test.setup, "The setup program (ours or any other packager's)")->required();
  testCommand->add_option("--from", test.previous, "Install this previous release first, then SETUP over it");
  testCommand->add_option("--type", test.type, "The silent switches: ours, inno or nsis (default: found from the setup's bytes)")
      ->check(CLI::IsMember({"ours", "inno", "nsis"}));
  testCommand->add_option("--switches", test.switches, "The install switches instead of the type's");
  testCommand->add_option("--uninstall-switches", test.uninstallSwitches,
                          "Run UninstallString with these instead of QuietUninstallString");
  testCommand->add_flag("--interactive", test.interactive,
                        "Run on a virtual display, press each dialog's default button, save a PNG per screen");
  testCommand->add_option("--screens", test.screens, "Where --interactive saves its PNGs (default: screens)");
  bool bits32 = false, bits64 = false;
  auto* flag32 = testCommand->add_flag("--32", bits32, "A 32-bit prefix (default: from the setup's PE header)");
  testCommand->add_flag("--64", bits64, "A 64-bit prefix")->excludes(flag32);
  testCommand->add_option("--wine", test.wine, "The command that runs Windows programs (default: the installed Wine)");
  testCommand->add_option("--json", test.json, "Write the report as JSON to FILE");
  testCommand->add_option("--junit", test.junit, "Write one JUnit test case per check to FILE");
  testCommand->add_option("--keep", test.keep, "Run in DIR (new or empty) and keep the prefix there");
  testCommand->add_option("--timeout", test.timeout, "Seconds each program may run (default 300)")
      ->check(CLI::Range(1, 86400));
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e, out, err);
    return code == 0 ? ExitDone : ExitUsage;
  }

  if (*buildCommand) {
    build.level = level == "fast" ? EncodeLevel::Fast : EncodeLevel::Best;
    build.verify = !noVerify;
    build.programDir = programDir;
    build.quiet = build.quiet || build.json;
    build.terminal = ErrorsGoToTerminal(err);
    return RunBuild(build, out, err);
  }
  if (*listCommand) return RunList(setup, json, out, err);
  if (*infoCommand) return winget ? RunWinget(setup, out, err) : RunInfo(setup, json, out, err);
  if (*initCommand) {
    init.art = !noArt;
    return RunInit(init, out, err);
  }
  if (*artCommand) {
    if (artNameOption->count() > 0) art.name = artName;
    if (artPublisherOption->count() > 0) art.publisher = artPublisher;
    if (artBackgroundOption->count() > 0) art.background = artBackground;
    return RunArt(art, out, err);
  }
  if (*helpCommand) return RunManifestHelp(out);
#ifndef _WIN32
  if (*testCommand) {
    if (bits32 || bits64) test.bits = bits32 ? 32 : 64;
    test.programDir = programDir;
    return RunSetupTest(test, out, err);
  }
#else
  (void)testCommand;
#endif
  if (*extractCommand) return RunExtract(setup, dir, names, out, err);
  return RunVerify(setup, out, err);
}
