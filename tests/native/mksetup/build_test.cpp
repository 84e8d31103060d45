// mksetup end to end, as a user runs it: build a setup from the fixture
// product, then list, extract, inspect and verify it with the same tool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "packaging/bundled_art.h"
#include "commands.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "platform/byte_order.h"
#include "manifest/record_codec.h"
#include "packaging/runtime_publisher.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// RuntimeSize and MarkerAt are shared by every test that calls MakeRuntime and must keep MarkerAt
// + RecordContainerSize within RuntimeSize, since the first test compares the bytes before
// MarkerAt and the bytes after the record container.
constexpr size_t RuntimeSize = 200000;
// The "two markers" case expects the text "at bytes 70001, 71125", so changing MarkerAt also means
// changing that expected message.
constexpr size_t MarkerAt = 70001;

// Each test gets a fresh folder holding files/, art/ and out/, the fixture product with
// manifest.toml, and setup.exe at the root. Tests then build into out/ and extract elsewhere under
// the same folder.
class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so two tests never share files.
    dir_ = (fs::temp_directory_path() /
            ("mksetup-build-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    // Clearing first removes what a crashed earlier run of the same test left, so out/ starts
    // empty for the FilesIn checks.
    fs::remove_all(dir_);
    for (const char* sub : {"files", "art", "out"}) fs::create_directories(dir_ + "/" + sub);
    // A fatal failure here stops the test before its body runs, so no test works on a half-written
    // product.
    ASSERT_TRUE(WriteFixtureProduct(dir_));
    // The default runtime has exactly one marker at MarkerAt; tests that need another runtime
    // overwrite this same path.
    ASSERT_TRUE(WriteBytes(Runtime(), MakeRuntime(RuntimeSize, MarkerAt)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins with a plain '/', so relative must not start with one.
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string Runtime() const { return Path("setup.exe"); }

  // Runs mksetup with args; out and err receive what it printed.
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    // out and err may be null when the caller ignores that stream.
    return RunTool(std::move(args), out, err);
  }

  // Builds the fixture product into out/<name> with the stand-in runtime, unless
  // extra names others; the exit code.
  int Build(const std::string& name, std::vector<std::string> extra = {}, std::string* err = nullptr) {
    // given matches whole arguments only, so {"-o", X} replaces the default output, but an option
    // written together with its value would not be seen.
    auto given = [&](const char* option) { return std::find(extra.begin(), extra.end(), option) != extra.end(); };
    // "-q" is always passed; tests that check per-file lines or warnings call Run without it.
    std::vector<std::string> args = {"build", Path("manifest.toml"), "-q"};
    if (!given("-o")) args.insert(args.end(), {"-o", Path("out/" + name)});
    if (!given("--runtime")) args.insert(args.end(), {"--runtime", Runtime()});
    // extra goes after the defaults, so options such as --set and --level are added to, not in
    // place of, -o and --runtime unless extra names those.
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, nullptr, err);
  }

  // Sorting makes the vector comparisons independent of directory order; the iterator throws if
  // the folder is missing.
  std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(BuildTest, ListExtractAndVerifyGiveBackTheInputs) {
  std::string out, err;
  // Runs with -j2 and without -q, capturing both streams for the checks below.
  ASSERT_EQ(Run({"build", Path("manifest.toml"), "-o", Path("out/Setup.exe"), "--runtime", Runtime(), "-j2"}, &out,
                &err),
            ExitDone)
      << err;
  // Because err is captured rather than a terminal, each file gets its own line; File6 is the last
  // file entry.
  EXPECT_NE(err.find("File6"), std::string::npos) << "one line per file when not on a terminal:\n" << err;
  EXPECT_NE(out.find("Setup.exe: "), std::string::npos) << "a summary at the end:\n" << out;
  // Exactly one name in out/: the build writes through a temporary file and leaves none behind.
  EXPECT_EQ(FilesIn(Path("out")), std::vector<std::string>{"Setup.exe"}) << "no temporary file stays";

  ASSERT_EQ(Run({"verify", Path("out/Setup.exe")}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("OK"), std::string::npos);

  // The rows below are in the order the JSON listing must show them, each name followed directly
  // by its kind.
  ASSERT_EQ(Run({"list", Path("out/Setup.exe"), "--json"}, &out, &err), ExitDone) << err;
  struct Row {
    const char* entry;
    const char* kind;
    const char* file;
  } rows[] = {
      {"MAIN", "stored", nullptr},
      {"File1", "compressed", "\"file\": \"Cindervane.exe\", \"folder\": \".\""},
      {"File3", "compressed", "\"file\": \"Cindervane.hlp\", \"folder\": \".\""},
      {"File4", "stored", "\"file\": \"Tiny.txt\", \"folder\": \"Samples\""},
      {"File5", "stored", "\"file\": \"Noise.bin\", \"folder\": \"Samples\""},
      {"File6", "compressed", "\"file\": \"Atlas.txt\", \"folder\": \"Samples\""},
      {"BLUE", "compressed", nullptr},
  };
  // The check is at >= lastAt, so the first row may sit at position 0 and each later row must
  // appear no earlier than the one before.
  size_t lastAt = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    // The pattern needs "name" then "kind" adjacent, so a change in key order in the JSON breaks
    // this match.
    size_t at = out.find(std::string("{\"name\": \"") + row.entry + "\", \"kind\": \"" + row.kind + "\"");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(at + 1, lastAt) << "entries in the order they were written";
    lastAt = at;
    if (row.file != nullptr) {
      // Searching from at means the file and folder pair is found in this entry or a later one,
      // never an earlier one.
      EXPECT_NE(out.find(row.file, at), std::string::npos) << out;
    }
  }
  // WHITEBLUE is only required to appear, with no check of its order or kind.
  EXPECT_NE(out.find("\"name\": \"WHITEBLUE\""), std::string::npos);

  ASSERT_EQ(Run({"extract", Path("out/Setup.exe"), "-C", Path("x")}, &out, &err), ExitDone) << err;
  // Index 0 is skipped; indexes 4 and up install under Samples, matching the folder of File4 to
  // File6 in the listing.
  for (size_t i = 1; i < sizeof FixtureFiles / sizeof FixtureFiles[0]; ++i) {
    std::string installed = (i >= 4 ? "x/Samples/" : "x/") + std::string(FixtureFiles[i].name);
    EXPECT_EQ(ReadBytes(Path(installed)), FixtureFileBytes(i)) << installed;
  }
  // All eight image slots come back as <name>.bmp in the extract root, byte for byte.
  for (int slot = 0; slot < 8; ++slot)
    EXPECT_EQ(ReadBytes(Path(std::string("x/") + ImageNames[slot] + ".bmp")), FixtureImage(slot)) << ImageNames[slot];
  // A plain extract leaves the runtime out; it comes back only when MAIN is named, as below.
  EXPECT_FALSE(fs::exists(Path("x/MAIN.exe"))) << "the runtime only on request";

  // The runtime comes back with the record sealed over the marker, and nothing else changed.
  ASSERT_EQ(Run({"extract", Path("out/Setup.exe"), "-C", Path("y"), "MAIN", "atlas.txt"}, &out, &err), ExitDone)
      << err;
  // The lowercase name "atlas.txt" on the command line still selected Atlas.txt, restored under
  // its Samples folder.
  EXPECT_EQ(ReadBytes(Path("y/Samples/Atlas.txt")), FixtureFileBytes(6));
  std::vector<uint8_t> main = ReadBytes(Path("y/MAIN.exe"));
  // Rebuilt with the same arguments as in SetUp, so it equals the runtime the build read.
  std::vector<uint8_t> runtime = MakeRuntime(RuntimeSize, MarkerAt);
  ASSERT_EQ(main.size(), runtime.size());
  // Only the RecordContainerSize bytes from MarkerAt may differ: with these constants, 70001 bytes
  // before and 200000 - 70001 - RecordContainerSize bytes after must match.
  EXPECT_EQ(std::memcmp(main.data(), runtime.data(), MarkerAt), 0);
  EXPECT_EQ(std::memcmp(main.data() + MarkerAt + RecordContainerSize, runtime.data() + MarkerAt + RecordContainerSize,
                        RuntimeSize - MarkerAt - RecordContainerSize),
            0);
  uint8_t body[RecordBodySize];
  // A false result means the bytes at the marker do not open as a record container.
  ASSERT_TRUE(OpenRecordContainer(main.data() + MarkerAt, RecordContainerSize, body));
  std::vector<std::string> problems;
  // Decoding fills problems with each complaint, so an empty list means every field read soundly.
  RecordFields f = DecodeRecordBody(body, &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(f.productName, "Cindervane");
  EXPECT_EQ(f.fileNames.size(), 7u);
  EXPECT_EQ(f.startupArgs, "-tray");
  // 30000 + 2000 + 10234 + 300000 = 342234, the same range the info test expects to see printed.
  EXPECT_EQ(f.progressRange, 30000 + 2000 + 10234 + 300000) << "the compressed files' unpacked bytes, no stored ones";
}

// Builds at -j1, at -j2 and again at -j2 for both levels, so job count and run-to-run differences
// both show up as byte differences.
TEST_F(BuildTest, SameInputsGiveTheSameBytesWithAnyJobs) {
  for (const char* level : {"fast", "best"}) {
    SCOPED_TRACE(level);
    // Each level overwrites the same three outputs, so every comparison uses only that level's
    // builds.
    ASSERT_EQ(Build("one.exe", {"--level", level, "-j1"}), ExitDone);
    ASSERT_EQ(Build("two.exe", {"--level", level, "-j2"}), ExitDone);
    ASSERT_EQ(Build("again.exe", {"--level", level, "-j2"}), ExitDone);
    std::vector<uint8_t> one = ReadBytes(Path("out/one.exe"));
    EXPECT_EQ(one, ReadBytes(Path("out/two.exe")));
    EXPECT_EQ(one, ReadBytes(Path("out/again.exe")));
  }
}

// The text info prints is a manifest: written into the folder extract filled, it must rebuild to
// exactly the same bytes.
TEST_F(BuildTest, InfoPrintsAManifestThatRebuildsTheSameSetup) {
  ASSERT_EQ(Build("Setup.exe"), ExitDone);
  std::string info, err;
  ASSERT_EQ(Run({"info", Path("out/Setup.exe")}, &info, &err), ExitDone) << err;
  EXPECT_NE(info.find("name = \"Cindervane\""), std::string::npos) << info;
  // 342234 is the sum of the compressed files' unpacked sizes checked in the first test.
  EXPECT_NE(info.find("progress range 342234"), std::string::npos) << info;
  ASSERT_EQ(Run({"extract", Path("out/Setup.exe"), "-C", Path("again")}, nullptr, &err), ExitDone) << err;
  ASSERT_TRUE(WriteText(Path("again/manifest.toml"), info));
  ASSERT_EQ(Run({"build", Path("again/manifest.toml"), "-o", Path("out/Rebuilt.exe"), "--runtime", Runtime(), "-q"},
                nullptr, &err),
            ExitDone)
      << err;
  EXPECT_EQ(ReadBytes(Path("out/Setup.exe")), ReadBytes(Path("out/Rebuilt.exe")));

  // The JSON form must carry the startup flag with its arguments and each file's index, name and
  // folder.
  ASSERT_EQ(Run({"info", Path("out/Setup.exe"), "--json"}, &info, &err), ExitDone) << err;
  EXPECT_NE(info.find("\"startup\": true, \"startup_args\": \"-tray\""), std::string::npos) << info;
  EXPECT_NE(info.find("{\"index\": 4, \"name\": \"Tiny.txt\", \"folder\": \"Samples\"}"), std::string::npos) << info;
}

// Each case swaps in a bad runtime; the build must fail, name the runtime's path, and leave the
// earlier out/Setup.exe as the only file, unchanged.
TEST_F(BuildTest, RefusesARuntimeWithoutExactlyOneMarker) {
  struct Case {
    const char* label;
    std::vector<uint8_t> runtime;
    const char* message;
  } cases[] = {
      {"no marker", MakeRuntime(RuntimeSize, MarkerAt, 0), "holds no record marker"},
      {"two markers", MakeRuntime(RuntimeSize, MarkerAt, 2),
       "holds the record marker 2 times (at bytes 70001, 71125); a runtime must hold it exactly once"},
      {"no room for the record", MakeRuntime(RuntimeSize, RuntimeSize - 100), "leaves no room for the 1060-byte record"},
      {"not a program", TextPayload(5000, 1), "is not a Windows program"},
  };
  // Written once before the loop; every case must leave this exact content in place.
  ASSERT_TRUE(WriteText(Path("out/Setup.exe"), "an earlier setup"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(WriteBytes(Runtime(), c.runtime));
    std::string err;
    EXPECT_EQ(Build("Setup.exe", {}, &err), ExitFailed);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find(Runtime()), std::string::npos) << "the message names the runtime: " << err;
    EXPECT_EQ(FilesIn(Path("out")), std::vector<std::string>{"Setup.exe"});
    EXPECT_EQ(ReadBytes(Path("out/Setup.exe")), std::vector<uint8_t>({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r',
                                                                       ' ', 's', 'e', 't', 'u', 'p'}))
        << "a failed build leaves the earlier output alone";
  }
}

// Every case fails before anything is written, so out/ stays empty; ExitUsage covers manifest and
// source errors, ExitFailed the runtime and output ones.
TEST_F(BuildTest, LeavesNothingBehindAfterAFailure) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"a manifest error", {"--set", "product.version=1.0.0.1234"}, ExitUsage},
      {"a source gone", {"--set", "files[2].source=" + Path("files/Gone.txt")}, ExitUsage},
      {"no such runtime", {"--runtime", Path("nowhere.exe")}, ExitFailed},
      {"the output over an input", {"-o", Path("files/Readme.txt")}, ExitFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string err;
    EXPECT_EQ(Build("Setup.exe", c.args, &err), c.code) << err;
    EXPECT_TRUE(FilesIn(Path("out")).empty()) << err;
  }
  EXPECT_EQ(ReadBytes(Path("files/Readme.txt")), FixtureFileBytes(2));
  std::string err;
  // A missing output folder is reported as not existing rather than created.
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "-o", Path("no/such/folder/Setup.exe"), "--runtime", Runtime(), "-q"},
                nullptr, &err),
            ExitFailed);
  EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
}

// Ctrl-C or a SIGTERM while the setup is being written removes its temporary
// file, and mksetup ends by that signal; a temporary file whose build was
// killed outright (no handler runs on SIGKILL) goes with the next build.
TEST_F(BuildTest, ASignalLeavesNothingBehindAndAStaleFileGoesWithTheNextBuild) {
  // Big enough that writing and verifying it takes a while after the file appears.
  ASSERT_TRUE(WriteBytes(Path("files/Big.txt"), TextPayload(24u << 20, 11)));
  // Each signal gets an emptied out/, so only the child's temporary file can appear there.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    // The child runs the build and exits with its code; the test expects the temporary file to be
    // named after the child's process id.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // mksetup itself, in a process of its own.
      _exit(Build("Setup.exe", {"--level", "fast", "-j", "1", "--set", "files[6].source=" + Path("files/Big.txt")}));
    }
    std::string temporary = Path("out/Setup.exe.tmp-" + std::to_string(child));
    bool seen = false;
    int status = 0;
    // Polls once per millisecond for up to 120000 tries, stopping early when the file appears or
    // the child has already exited, which the assert below reports.
    for (int waited = 0; waited < 120000 && !seen; ++waited) {
      seen = fs::exists(temporary);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!seen && waitpid(child, &status, WNOHANG) == child) break;
    }
    ASSERT_TRUE(seen) << "the build ended before it wrote its temporary file";
    // The signal goes only once the temporary file exists, so its handler has something to remove.
    kill(child, sig);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must end by the same signal, not by an exit code after cleaning up.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(FilesIn(Path("out")).empty()) << "left: " << FilesIn(Path("out")).size() << " files";
  }

  // The id of a process that has ended, and of one that runs: the one that started this test.
  pid_t gone = fork();
  ASSERT_NE(gone, -1);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = Path("out/Setup.exe.tmp-" + std::to_string(gone));
  const std::string staleUninstaller = Path("out/Setup.exe.uninst-signed-" + std::to_string(gone));
  // getppid is the test runner's parent, a process still running, so its file must be treated as a
  // live build's.
  const std::string running = Path("out/Setup.exe.tmp-" + std::to_string(getppid()));
  const std::string otherOutput = Path("out/Other.exe.tmp-" + std::to_string(gone));
  // The stale temporary and uninstaller files of the ended process must go; the running process's
  // file and another output's file must stay.
  for (const auto& file : {stale, staleUninstaller, running, otherOutput}) ASSERT_TRUE(WriteBytes(file, {1, 2, 3}));
  std::string err;
  ASSERT_EQ(Build("Setup.exe", {}, &err), ExitDone) << err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleUninstaller));
  EXPECT_TRUE(fs::exists(running)) << "a running build's file stays";
  EXPECT_TRUE(fs::exists(otherOutput)) << "another output's file stays";
}

TEST_F(BuildTest, StoresFilesThatDoNotShrinkOrAreTooSmallToFrame) {
  // An empty Tiny.txt and a 7-byte help file are too small to compress; File5's noise does not
  // shrink, so both are stored while File6 stays compressed.
  ASSERT_TRUE(WriteBytes(Path("files/Tiny.txt"), {}));
  ASSERT_TRUE(WriteBytes(Path("files/Cindervane.hlp"), {'1', '2', '3', '4', '5', '6', '7'}));
  ASSERT_EQ(Build("Setup.exe"), ExitDone);
  std::string out, err;
  ASSERT_EQ(Run({"list", Path("out/Setup.exe"), "--json"}, &out, &err), ExitDone) << err;
  for (const char* row : {"{\"name\": \"File3\", \"kind\": \"stored\"", "{\"name\": \"File4\", \"kind\": \"stored\"",
                          "{\"name\": \"File5\", \"kind\": \"stored\"", "{\"name\": \"File6\", \"kind\": \"compressed\""})
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  // An empty file gives an entry with zero stored and unpacked bytes and a null ratio rather than
  // a number.
  EXPECT_NE(out.find("\"stored\": 0, \"unpacked\": 0, \"ratio\": null"), std::string::npos) << "an empty file is an empty entry";
  EXPECT_EQ(Run({"verify", Path("out/Setup.exe")}, &out, &err), ExitDone) << err;
}

TEST_F(BuildTest, VerifyNamesTheDamage) {
  ASSERT_EQ(Build("Setup.exe"), ExitDone);
  const std::vector<uint8_t> good = ReadBytes(Path("out/Setup.exe"));
  // Where File6 lies, from the listing.
  std::string out, err;
  ASSERT_EQ(Run({"list", Path("out/Setup.exe"), "--json"}, &out, &err), ExitDone);
  size_t at = out.find("\"name\": \"File6\"");
  ASSERT_NE(at, std::string::npos);
  // The offset is the number after the 10-character key "offset": plus its space, searched from
  // File6's name so it is File6's own.
  size_t file6 = std::stoul(out.substr(out.find("\"offset\": ", at) + 10));
  // Damage in an entry is reported once (the progress range still matches what
  // the entries declare); a file that is no setup at all takes one line.
  struct Case {
    const char* label;
    size_t offset;
    const char* message;
    const char* summary;  // the last line's count, or null for a single line
  } cases[] = {
      {"a byte of a block's data", file6 + 5000, "entry \"File6\": block 1 (at byte 10 of the entry) has checksum",
       "(1 problem)"},
      {"a block's tag", file6 + 10, "entry \"File6\": block 1 (at byte 10 of the entry) does not start with \"RC\"",
       "(1 problem)"},
      {"the record's file count", MarkerAt + 1036, "record: ", "verification failed"},
      {"a byte of the runtime", 1000, "its bytes do not match its integrity entry", "(1 problem)"},
      {"the directory", good.size() - 3, "not a setup archive", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bad = good;
    // XOR with 0x5A always changes the byte, flipping four of its bits.
    bad[c.offset] ^= 0x5A;
    ASSERT_TRUE(WriteBytes(Path("out/Bad.exe"), bad));
    EXPECT_EQ(Run({"verify", Path("out/Bad.exe")}, &out, &err), ExitFailed);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.summary != nullptr)
      EXPECT_NE(err.find(c.summary), std::string::npos) << err;
    else
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(BuildTest, RecordLandsWhereverTheMarkerLies) {
  // The copy moves in 16 KB chunks: a marker may straddle two of them or end
  // a chunk, and the record may run to the end of the image.
  for (size_t markerAt : {size_t{16380}, size_t{16376}, size_t{2 * 16384 - 1}, RuntimeSize - RecordContainerSize}) {
    SCOPED_TRACE(markerAt);
    ASSERT_TRUE(WriteBytes(Runtime(), MakeRuntime(RuntimeSize, markerAt)));
    std::string err;
    ASSERT_EQ(Build("Setup.exe", {"--level", "fast"}, &err), ExitDone) << err;
    ASSERT_EQ(Run({"extract", Path("out/Setup.exe"), "-C", Path("x"), "MAIN"}, nullptr, &err), ExitDone) << err;
    std::vector<uint8_t> main = ReadBytes(Path("x/MAIN.exe"));
    // Writing the record must leave the runtime's size unchanged wherever the marker lies.
    ASSERT_EQ(main.size(), RuntimeSize);
    uint8_t body[RecordBodySize];
    EXPECT_TRUE(OpenRecordContainer(main.data() + markerAt, RecordContainerSize, body));
  }
}

TEST_F(BuildTest, BundledArtworkIsTheDefault) {
  // Skipped when any bundled image has no bytes, since the default could not be compared.
  for (const auto& image : BundledArt)
    if (image.bytes == nullptr) GTEST_SKIP() << "this build carries no bundled " << image.name;
  std::string manifest = FixtureManifest();
  // Cuts from the [images] header up to the first [[files]] table, so the manifest names no images
  // and the defaults apply.
  size_t from = manifest.find("\n[images]\n"), to = manifest.find("\n[[files]]");
  ASSERT_TRUE(WriteText(Path("plain.toml"), manifest.erase(from, to - from)));
  std::string err;
  ASSERT_EQ(Run({"build", Path("plain.toml"), "-o", Path("out/Setup.exe"), "--runtime", Runtime(), "-q"}, nullptr, &err),
            ExitDone)
      << err;
  ASSERT_EQ(Run({"extract", Path("out/Setup.exe"), "-C", Path("x")}, nullptr, &err), ExitDone) << err;
  // Each extracted image must equal its bundled bytes exactly.
  for (const auto& image : BundledArt)
    EXPECT_EQ(ReadBytes(Path(std::string("x/") + image.name + ".bmp")),
              std::vector<uint8_t>(image.bytes, image.bytes + image.size))
        << image.name;
}

TEST_F(BuildTest, CommandLineExitCodes) {
  std::string out, err;
  EXPECT_EQ(Run({}, &out, &err), ExitUsage) << "a command is required";
  EXPECT_EQ(Run({"--version"}, &out, &err), ExitDone);
  // rfind from position 0 checks that the output starts with "mksetup ".
  EXPECT_EQ(out.rfind("mksetup ", 0), 0u) << out;
  EXPECT_EQ(Run({"build", "--help"}, &out, &err), ExitDone);
  EXPECT_NE(out.find("--no-verify"), std::string::npos) << out;
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "--level", "ultra"}, &out, &err), ExitUsage);
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "-j", "0"}, &out, &err), ExitUsage);
  EXPECT_EQ(Run({"frobnicate"}, &out, &err), ExitUsage);
  EXPECT_EQ(Run({"list", Path("missing.exe")}, &out, &err), ExitFailed);
  EXPECT_NE(err.find(Path("missing.exe")), std::string::npos) << err;
  EXPECT_EQ(Run({"verify", Runtime()}, &out, &err), ExitFailed) << "a runtime alone is no archive";
  EXPECT_EQ(Run({"verify", Path("missing.exe")}, &out, &err), ExitFailed);
  // The whole error text is checked: tool name, path, reason and the system's message.
  EXPECT_EQ(err, "mksetup: " + Path("missing.exe") + ": cannot be read: No such file or directory\n");
  // Repeated --set options each apply, and a two-part version is accepted where "1.0.0.1234" gave
  // ExitUsage.
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "--set", "shortcuts.desktop=false", "--set",
                 "product.version=1.1", "-o", Path("out/S.exe"), "--runtime", Runtime(), "-q"},
                &out, &err),
            ExitDone)
      << "--set repeats: " << err;
}

}  // namespace

namespace {

// The publisher: the manifest's, or the runtime's with a warning; `info` and
// the winget fragment read it back from the setup. A runtime without a sound
// publisher block of the block's size is refused.
TEST_F(BuildTest, PublisherComesFromTheManifestOrTheRuntime) {
  std::string out, err;
  // Run directly without -q, and the manifest names no publisher, so the runtime's publisher is
  // used with a warning.
  ASSERT_EQ(Run({"build", Path("manifest.toml"), "-o", Path("out/Default.exe"), "--runtime", Runtime()}, nullptr,
                &err),
            ExitDone)
      << err;
  // The expected warning is built from the manifest path and RuntimePublisher, so this check
  // follows their values.
  EXPECT_NE(err.find(PublisherDefaultWarning(Path("manifest.toml"), RuntimePublisher)), std::string::npos) << err;
  EXPECT_NE(err.find("\"Stand-in Works\""), std::string::npos) << "the warning names the default: " << err;
  ASSERT_EQ(Run({"info", Path("out/Default.exe"), "--json"}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("\"publisher\": {\"name\": \"Stand-in Works\", \"url\": \"https://stand-in.example/\", "
                     "\"support_url\": \"\"}"),
            std::string::npos)
      << out;

  // Name, url and support_url all set from the command line replace the runtime's publisher, with
  // no warning.
  ASSERT_EQ(Build("Own.exe", {"--set", "publisher.name=Tally Works", "--set", "publisher.url=https://tally.example/",
                              "--set", "publisher.support_url=https://tally.example/help"},
                  &err),
            ExitDone)
      << err;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  ASSERT_EQ(Run({"info", Path("out/Own.exe")}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("[publisher]\nname = \"Tally Works\"\nurl = \"https://tally.example/\"\n"
                     "support_url = \"https://tally.example/help\"\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(Run({"info", Path("out/Own.exe"), "--winget"}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("        Publisher: \"Tally Works\"\n"), std::string::npos) << out;
  // Only the manifest's address goes with the manifest's name.
  ASSERT_EQ(Build("NameOnly.exe", {"--set", "publisher.name=Tally Works"}, &err), ExitDone) << err;
  ASSERT_EQ(Run({"info", Path("out/NameOnly.exe"), "--json"}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("{\"name\": \"Tally Works\", \"url\": \"\", \"support_url\": \"\"}"), std::string::npos) << out;

  struct Case {
    const char* label;
    size_t at;  // the four bytes changed in the stand-in runtime
    uint32_t value;
    std::string message;
  } cases[] = {
      {"no resource directory", 0x98 + 112, 0, "has no publisher block (RCDATA resource 401)"},
      {"another id", 0x228, 402, "has no publisher block (RCDATA resource 401)"},
      {"another size", 0x24C, 300, "publisher block is 300 bytes; this mksetup writes 512-byte blocks"},
      {"no tag", 0x260, 0, "publisher block does not start with \"PUBL\""},
  };
  // Each case patches four little-endian bytes of a fresh runtime; the build must fail naming the
  // runtime and write no output, even with a manifest publisher name given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> runtime = MakeRuntime(RuntimeSize, MarkerAt);
    PutLe32(&runtime, c.at, c.value);
    ASSERT_TRUE(WriteBytes(Runtime(), runtime));
    EXPECT_EQ(Build("Refused.exe", {"--set", "publisher.name=Tally Works"}, &err), ExitFailed);
    EXPECT_NE(err.find("runtime \"" + Runtime() + "\": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("out/Refused.exe")));
  }
}

}  // namespace
