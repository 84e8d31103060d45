// Signing with --sign-command and [signing] command: the template split
// without a shell, the uninstaller signed and stored, the setup signed last,
// failures reported with the tool's output but never its arguments, and a
// signed setup read back by list and verify.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "archive/archive.h"
#include "archive/signature.h"
#include "commands.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "packaging/signing.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// The test signing program; the word after it picks a mode, and sign, fail, nothing, copy and
// tamper each drive one outcome below.
constexpr char Signer[] = TEST_SIGNER;

// SplitSignCommand returns the empty string on success and otherwise the reason. Single quotes
// keep everything literal, double quotes honour a backslash before a quote or a backslash, a
// backslash outside quotes joins a blank into the word, and shell characters such as ; ` $( and |
// are plain text because no shell runs. {in} and {out} stay as words, also inside --in={in}; a
// template lacking either is refused.
TEST(SignCommand, SplitsLikeAShellButMeansNothingElse) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"tool sign -in {in} -out {out}", {"tool", "sign", "-in", "{in}", "-out", "{out}"}},
      {"  tool\t{in}   {out}  ", {"tool", "{in}", "{out}"}},
      {"'my tool' -pass 'a b$c' {in} {out}", {"my tool", "-pass", "a b$c", "{in}", "{out}"}},
      {"tool \"x \\\"y\\\" \\\\z\" {in} {out}", {"tool", "x \"y\" \\z", "{in}", "{out}"}},
      {"tool a\\ b --in={in} --out={out}", {"tool", "a b", "--in={in}", "--out={out}"}},
      {"tool ;rm -rf / {in} {out} `x` $(y) |z", {"tool", ";rm", "-rf", "/", "{in}", "{out}", "`x`", "$(y)", "|z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words;
    EXPECT_EQ(SplitSignCommand(c.text, &words), "");
    EXPECT_EQ(words, c.words);
  }
  struct Bad {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "it is empty"},
      {"tool {in}", "it must name {in} and {out}"},
      {"tool 'open {in} {out}", "a ' is not closed"},
      {"tool \"open {in} {out}", "a \" is not closed"},
      {"tool {in} {out} \\", "it ends in a \\"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    std::vector<std::string> words;
    EXPECT_EQ(SplitSignCommand(b.text, &words), b.why);
  }
}

// The stand-in runtime with the PE headers a signing tool writes into.
std::vector<uint8_t> RuntimeWithPeHeaders() { return MakeRuntime(200000, 70001); }

class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("mksetup-sign-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    // Clears whatever an earlier aborted run of the same test left, so the checks on out see only
    // this run's files.
    fs::remove_all(dir_);
    for (const char* sub : {"files", "art", "out"}) fs::create_directories(dir_ + "/" + sub);
    ASSERT_TRUE(WriteFixtureProduct(dir_));
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), RuntimeWithPeHeaders()));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    return RunTool(std::move(args), out, err);
  }
  // The defaults come first and extra after them, so a test can add --sign-command or --set to the
  // same build.
  int Build(const std::string& output, std::vector<std::string> extra, std::string* err = nullptr) {
    std::vector<std::string> args = {"build", Path("manifest.toml"), "-q", "-o", output, "--runtime",
                                     Path("setup.exe")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, nullptr, err);
  }
  // The signer path is single-quoted so a path with blanks stays one word; the password after the
  // placeholders lets the tests check that it never reaches the output.
  static std::string Command(const char* mode) {
    return std::string("'") + Signer + "' " + mode + " {in} {out} -pass hunter2";
  }

  std::string dir_;
};

// What the runtime sees of a file: found, signed, and its check passing.
struct Seen {
  bool found = false;
  uint32_t tableSize = 0;
  uint32_t archiveEnd = 0;
  bool intact = false;
  bool presigned = false;
};
// Reads a file the way the runtime does; when it does not open, every other field stays false or
// zero. intact needs both a passing check and an inline integrity entry, so a file with no entry
// is not intact; presigned means the stored uninstaller entry was found with FindData.
Seen Open(const std::string& path) {
  Seen seen;
  auto archive = std::make_unique<ArchiveReader>();
  seen.found = OpenInputArchive(*archive, path.c_str());
  if (!seen.found) return seen;
  uint32_t offset = 0;
  // The table's offset is not needed here and is dropped; a table size of 0 means the file is
  // unsigned.
  InputCertificateTable(*archive, &offset, &seen.tableSize, &seen.archiveEnd);
  seen.intact =
      CheckInputIntegrity(*archive, nullptr) && FindEntry(*archive, IntegrityEntryName, FindInline) != nullptr;
  seen.presigned = FindEntry(*archive, PresignedUninstallerEntryName, FindData) != nullptr;
  CloseArchive(*archive);
  return seen;
}

TEST_F(SigningTest, SignsTheUninstallerAndThenTheSetup) {
  // Blanks, quotes and a dollar in the output name reach the tool as they are.
  std::string output = Path("out/My \"Setup\" $HOME 'x'.exe");
  std::string err;
  ASSERT_EQ(Build(output, {"--sign-command", Command("sign")}, &err), ExitDone) << err;
  EXPECT_EQ(err.find("hunter2"), std::string::npos);
  Seen setup = Open(output);
  EXPECT_TRUE(setup.found);
  EXPECT_GT(setup.tableSize, 0u);
  EXPECT_TRUE(setup.intact);
  // The setup passes its own check after the signer wrote its table, and it carries a presigned
  // uninstaller.
  EXPECT_TRUE(setup.presigned);
  // Only the setup is left in the folder: no temporary files.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Path("out"))) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"My \"Setup\" $HOME 'x'.exe"});

  // The stored uninstaller: signed, with its own check, MAIN and the images.
  ASSERT_EQ(Run({"extract", output, "-C", Path("x"), "UNINSTALLER"}), ExitDone);
  Seen uninstaller = Open(Path("x/UNINSTALLER.exe"));
  EXPECT_GT(uninstaller.tableSize, 0u);
  EXPECT_TRUE(uninstaller.intact);
  // The stored uninstaller is signed itself but holds no presigned uninstaller of its own.
  EXPECT_FALSE(uninstaller.presigned);
  auto archive = std::make_unique<ArchiveReader>();
  ASSERT_TRUE(OpenInputArchive(*archive, Path("x/UNINSTALLER.exe").c_str()));
  EXPECT_EQ(InputEntryCount(*archive), 10);  // MAIN, eight images, the check
  CloseArchive(*archive);

  std::string out;
  ASSERT_EQ(Run({"list", output}, &out, &err), ExitDone) << err;
  // 312 bytes is the table the test signer writes; the archive end that list prints must match
  // what the reader above found.
  EXPECT_NE(out.find("signed: certificate table of 312 bytes at offset "), std::string::npos) << out;
  EXPECT_NE(out.find("the archive ends at " + std::to_string(setup.archiveEnd)), std::string::npos) << out;
  EXPECT_NE(out.find("the signed entry UNINSTALLER"), std::string::npos) << out;
  ASSERT_EQ(Run({"verify", output}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("signed: certificate table of 312 bytes"), std::string::npos) << out;

  // Bytes after the table: not a signed setup any more, and verify says why.
  std::vector<uint8_t> bytes = ReadBytes(output);
  // Sixteen zero bytes after the table make verify fail and name that count.
  bytes.insert(bytes.end(), 16, 0);
  ASSERT_TRUE(WriteBytes(Path("out/after.exe"), bytes));
  EXPECT_EQ(Run({"verify", Path("out/after.exe")}, &out, &err), ExitFailed);
  EXPECT_NE(err.find("16 bytes follow the certificate table"), std::string::npos) << err;
}

TEST_F(SigningTest, ManifestKeyAndTheCommandLineWins) {
  {
    std::ofstream manifest(Path("manifest.toml"), std::ios::app);
    // The key names the signer without quotes, so its path must hold no blanks for the split to
    // keep it as one word.
    manifest << "\n[signing]\ncommand = \"" << Signer << " sign {in} {out}\"\n";
  }
  ASSERT_EQ(Build(Path("out/a.exe"), {}), ExitDone);
  EXPECT_GT(Open(Path("out/a.exe")).tableSize, 0u);
  // The command line's command is used instead: this one fails.
  std::string err;
  // --sign-command wins over the manifest's key: fail mode makes the build fail, and no b.exe is
  // written.
  EXPECT_EQ(Build(Path("out/b.exe"), {"--sign-command", Command("fail")}, &err), ExitFailed);
  EXPECT_FALSE(fs::exists(Path("out/b.exe")));
  // Without a command, an unsigned setup with its check.
  ASSERT_EQ(Build(Path("out/c.exe"), {"--set", "signing.command="}, &err), ExitDone) << err;
  Seen plain = Open(Path("out/c.exe"));
  EXPECT_EQ(plain.tableSize, 0u);
  EXPECT_TRUE(plain.intact);
  EXPECT_FALSE(plain.presigned);
}

TEST_F(SigningTest, FailuresShowTheToolsOutputButNoArguments) {
  struct Case {
    const char* label;
    std::string command;
    const char* message;
  } cases[] = {
      {"exit status", Command("fail"), "exited with status 3; its output:"},
      {"nothing written", Command("nothing"), "exited with status 0 but did not write {out}"},
      {"no table", Command("copy"), "without a certificate table"},
      {"more than the signature changed", Command("tamper"), "the integrity check fails"},
      {"no such program", "'" + Path("no-such-tool") + "' {in} {out} -pass hunter2", "cannot start it"},
  };
  // Every case writes to the same output and must leave out empty, so one failure cannot hide
  // behind a file left by another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string err;
    EXPECT_EQ(Build(Path("out/Setup.exe"), {"--sign-command", c.command}, &err), ExitFailed);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(Path("out"))) << "a failed build left files behind";
  }
  std::string err;
  EXPECT_EQ(Build(Path("out/Setup.exe"), {"--sign-command", Command("fail")}, &err), ExitFailed);
  // Lines the signer printed reach err, while the password argument never does.
  EXPECT_NE(err.find("test_signer: wrong password"), std::string::npos) << err;
  EXPECT_NE(err.find("test_signer: cannot open the key store"), std::string::npos) << err;
  // A template without both placeholders is a usage error, named by its option.
  EXPECT_EQ(Build(Path("out/Setup.exe"), {"--sign-command", "tool {in}"}, &err), ExitUsage);
  EXPECT_NE(err.find("--sign-command: it must name {in} and {out}"), std::string::npos) << err;
}

// The directory holds 32 entries: with 23 files a signed setup still has room
// for its uninstaller (but not for the check); with 24 it cannot be signed, and
// the unsigned setup is built without the check, saying so.
TEST_F(SigningTest, FullDirectoryLeavesOutTheCheckAndRefusesSigning) {
  // The loop starts at 7 so that total counts the fixture's own files; each call rewrites the
  // manifest from the fixture, so the 24-file build is not added on top of the 23.
  auto addFiles = [&](size_t total) {
    std::string text = FixtureManifest();
    for (size_t i = 7; i < total; ++i) {
      std::string name = "Extra" + std::to_string(i) + ".txt";
      ASSERT_TRUE(WriteText(Path("files/" + name), "extra file " + std::to_string(i)));
      text += "\n[[files]]\nname = \"" + name + "\"\nsource = \"files/" + name + "\"\n";
    }
    ASSERT_TRUE(WriteText(Path("manifest.toml"), text));
  };
  addFiles(23);
  std::string err;
  ASSERT_EQ(Build(Path("out/23.exe"), {"--sign-command", Command("sign")}, &err), ExitDone) << err;
  Seen signed23 = Open(Path("out/23.exe"));
  EXPECT_GT(signed23.tableSize, 0u);
  EXPECT_TRUE(signed23.presigned);
  EXPECT_FALSE(signed23.intact) << "no room was left for the integrity entry";

  addFiles(24);
  // One more file makes signing fail and states the limit; the same manifest without
  // --sign-command then builds, warns on err that the check was left out, and verify accepts it.
  EXPECT_EQ(Build(Path("out/24s.exe"), {"--sign-command", Command("sign")}, &err), ExitFailed);
  EXPECT_NE(err.find("package at most 23 files to sign it"), std::string::npos) << err;
  std::string out;
  ASSERT_EQ(Run({"build", Path("manifest.toml"), "-o", Path("out/24.exe"), "--runtime", Path("setup.exe")}, &out,
                &err),
            ExitDone)
      << err;
  EXPECT_NE(err.find("no room for its integrity entry"), std::string::npos) << err;
  Seen plain24 = Open(Path("out/24.exe"));
  EXPECT_TRUE(plain24.found);
  EXPECT_FALSE(plain24.intact);
  EXPECT_EQ(Run({"verify", Path("out/24.exe")}, &out, &err), ExitDone) << err;
}

}  // namespace
