// Names in any script in a product of folders: one table of names through
// build, list --json and extract (installed, or refused at build with the
// name and the rule), the build's code page warnings, and init's choice of
// format 2 for a name the record's code page lacks.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// Concatenates count copies of text; a count of 0 gives an empty string. The cases use it to build
// names of an exact length, such as 255 copies of "n" for the longest ASCII name.
std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

class UnicodeNamesTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder named after the test. The folder is emptied first, so
  // files from an earlier run cannot reach this one. It holds the eight images that the manifest's
  // [images] table names, and the runtime that every build is given with --runtime.
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("mksetup-unicode-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/art");
    for (int slot = 0; slot < 8; ++slot)
      ASSERT_TRUE(WriteBytes(Path(std::string("art/") + ImageNames[slot] + ".bmp"), FixtureImage(slot)));
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), MakeRuntime(200000, 70001)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  // A product folder of App.exe and the given files (relative paths, UTF-8 or
  // any bytes), each holding its own name.
  void MakeProduct(const std::vector<std::string>& files) {
    fs::remove_all(Path("product"));
    fs::create_directories(Path("product"));
    ASSERT_TRUE(WriteBytes(Path("product/App.exe"), TextPayload(3000, 1)));
    for (const auto& file : files) {
      fs::create_directories(fs::path(Path("product/" + file)).parent_path());
      ASSERT_TRUE(WriteText(Path("product/" + file), file));
    }
  }

  // The manifest always holds the product folder's tree and a row that gives App.exe the main
  // role. The rows argument adds further [[file]] rows after these. The default of none is used
  // where only the tree's names matter.
  static std::string Manifest(const std::string& rows = "") {
    std::string text =
        "format = 2\n"
        "[product]\nname = \"Harbour\"\nversion = \"2.0\"\nfolder = \"Harbour\"\nwindow_class = \"HarbourWindow\"\n"
        "[images]\n";
    for (const char* name : ImageNames) text += std::string(name) + " = \"art/" + name + ".bmp\"\n";
    return text + "[[tree]]\nsource = \"product\"\n[[file]]\ndest = \"App.exe\"\nrole = \"main\"\n" + rows;
  }

  // Writes the manifest to m.toml and deletes Setup.exe before running the tool. After a refused
  // build, a missing Setup.exe then shows that this build wrote nothing, rather than leaving one
  // from the case before. Standard output is not captured; err receives the tool's error text,
  // warnings included.
  int Build(const std::string& manifest, std::string* err) {
    EXPECT_TRUE(WriteText(Path("m.toml"), manifest));
    fs::remove(Path("Setup.exe"));
    return RunTool({"build", Path("m.toml"), "-q", "-o", Path("Setup.exe"), "--runtime", Path("setup.exe")}, nullptr,
                   err);
  }

  std::string dir_;
};

TEST_F(UnicodeNamesTest, EachNameIsBuiltExactlyOrRefusedNamingIt) {
  const std::string omega = "\xCE\xA9";
  struct Case {
    const char* what;
    std::vector<std::string> files;  // in the product folder
    std::string rows;                // more [[file]] rows
    std::string installed;           // the path list and extract give; empty when refused
    const char* refusal;             // a part of the build's message when refused
  };
  const std::string longName = Repeat("\xE6\x97\xA5", 251) + ".txt";  // 255 UTF-16 units in 757 bytes
  // This name enters through a [[file]] row with an image as its source, not through the product
  // folder. The tree's files are created on disk, and 757 bytes exceed a Linux file system's
  // 255-byte name limit.
  const std::string longRow = "[[file]]\ndest = \"" + longName + "\"\nsource = \"art/BLUE.bmp\"\n";
  // The 256-unit case adds one more three-byte character to the long name (252 + 4 = 256 units),
  // and it must be refused. The case-twin cases put two names in one folder that differ only in
  // letter case; the Cyrillic one matches a folder against a file. The refusal for a non-UTF-8
  // name shows the bad byte escaped as \xE9.
  const Case cases[] = {
      {"ASCII", {"plain.txt"}, "", "plain.txt", nullptr},
      {"Latin-1", {"caf\xC3\xA9.txt"}, "", "caf\xC3\xA9.txt", nullptr},
      {"Greek, in a Greek folder", {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1/" + omega + ".txt"}, "",
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1/" + omega + ".txt", nullptr},
      {"Japanese", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"}, "", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", nullptr},
      {"outside the BMP", {"\xF0\x9F\x98\x80.dat"}, "", "\xF0\x9F\x98\x80.dat", nullptr},
      {"255 ASCII characters", {Repeat("n", 255)}, "", Repeat("n", 255), nullptr},
      {"255 UTF-16 units of Japanese", {}, longRow, longName, nullptr},
      {"256 UTF-16 units", {}, "[[file]]\ndest = \"" + Repeat("\xE6\x97\xA5", 252) + ".txt\"\nsource = \"art/BLUE.bmp\"\n",
       "", "is longer than 255 UTF-16 units"},
      {"a device", {"CON.txt"}, "", "", "the name \"CON.txt\" is refused: it names a device"},
      {"a trailing dot", {"a."}, "", "", "the name \"a.\" is refused: it ends with a dot or a space"},
      {"Greek case twins", {omega + ".txt", "\xCF\x89.TXT"}, "", "", "(names are compared without case)"},
      {"Cyrillic case twins across file and folder", {"\xD0\xAF/x.txt", "\xD1\x8F"}, "", "",
       "(names are compared without case)"},
      {"not UTF-8", {"caf\xE9.txt"}, "", "", "the name \"caf\\xE9.txt\" is refused: it is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeProduct(c.files);
    std::string err;
    int code = Build(Manifest(c.rows), &err);
    // A refused case needs the usage exit code, the expected part of the message and no Setup.exe,
    // and it skips listing and extraction.
    if (c.refusal != nullptr) {
      EXPECT_EQ(code, ExitUsage);
      EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(Path("Setup.exe")));
      continue;
    }
    ASSERT_EQ(code, ExitDone) << err;
    std::string json;
    // The JSON listing is searched for the exact "path" entry, so the installed name must come out
    // byte for byte as given, folder separator included.
    ASSERT_EQ(RunTool({"list", Path("Setup.exe"), "--json"}, &json, &err), ExitDone) << err;
    EXPECT_NE(json.find("{\"path\": \"" + c.installed + "\""), std::string::npos) << json;
    EXPECT_EQ(RunTool({"verify", Path("Setup.exe")}, nullptr, &err), ExitDone) << err;
    if (c.installed == longName) continue;  // longer than a Linux file system's 255 bytes
    // Extraction goes into a fresh out folder for each case. fs::u8path makes the check read the
    // UTF-8 name as UTF-8, whatever the native narrow encoding is.
    fs::remove_all(Path("out"));
    ASSERT_EQ(RunTool({"extract", Path("Setup.exe"), "-C", Path("out")}, nullptr, &err), ExitDone) << err;
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(Path("out/" + c.installed))));
    // The content is compared with the name because MakeProduct wrote each file's relative path as
    // its text. This catches a file installed under the right name but with another file's bytes.
    std::vector<uint8_t> bytes = ReadBytes(Path("out/" + c.installed));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.installed) << "the file's own bytes";
  }
}

TEST_F(UnicodeNamesTest, BuildWarnsOfCodePagesThatLackAName) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<unsigned> warned;  // the code pages named
  };
  // Each case lists those of the four checked code pages that cannot hold its name. An ASCII-only
  // product is held by all four, so it draws no warning.
  const Case cases[] = {
      {"ASCII only", {"Readme.txt", "docs/Guide.txt"}, {}},
      {"a Western name", {"caf\xC3\xA9.txt"}, {1251, 1253}},
      {"a Greek name", {"\xCE\xA9.txt"}, {1252, 1250, 1251}},
      {"a Cyrillic folder", {"\xD0\x94\xD0\xB0/a.txt"}, {1252, 1250, 1253}},
      {"a Japanese name", {"\xE6\x97\xA5.txt"}, {1252, 1250, 1251, 1253}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeProduct(c.files);
    std::string err;
    ASSERT_EQ(Build(Manifest(), &err), ExitDone) << err;
    // Each of the four pages is checked both ways: a listed page must be named in a warning, and
    // an unlisted page must not be.
    for (unsigned page : {1252u, 1250u, 1251u, 1253u}) {
      bool warned = std::find(c.warned.begin(), c.warned.end(), page) != c.warned.end();
      EXPECT_EQ(err.find("no form in code page " + std::to_string(page)) != std::string::npos, warned)
          << page << ": " << err;
    }
    // The NT family installs every name: no warning speaks of every system.
    EXPECT_EQ(err.find("every system"), std::string::npos) << err;
    // Each warned case has one file outside ASCII, hence "1 name", and the warning starts with the
    // manifest's path. For a file under a folder, the quoted name is only the folder part up to
    // and including its first slash. In the Cyrillic case, only that folder's name lies outside
    // ASCII.
    if (!c.warned.empty()) {
      EXPECT_NE(err.find("mksetup: warning: " + Path("m.toml") + ": 1 name has no form in code page"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("on Windows 95, 98 and Me of that code page the setup refuses to install: \"" +
                         (c.files[0].find('/') != std::string::npos ? c.files[0].substr(0, c.files[0].find('/') + 1)
                                                                    : c.files[0]) +
                         "\""),
                std::string::npos)
          << err;
    }
  }
}

TEST_F(UnicodeNamesTest, InitTakesFormatTwoForANameTheRecordCannotHold) {
  // Run without --format, init must pick format 2 for this one name and say why, naming the file's
  // full path and its code point.
  MakeProduct({"\xCE\xA9.txt"});
  std::string out, err;
  ASSERT_EQ(RunTool({"init", Path("product"), "-o", Path("init.toml"), "--no-art", "--name", "Harbour"}, &out, &err),
            ExitDone)
      << err;
  EXPECT_NE(err.find("format 2 (a file table): \"" + Path("product") + "/\xCE\xA9.txt\" holds U+03A9"),
            std::string::npos)
      << err;
  fs::remove(Path("init.toml"));
  // Asking for format 1 on the same folder is a usage error, whose message explains that format 1
  // names files in that code page only.
  EXPECT_EQ(RunTool({"init", Path("product"), "-o", Path("init.toml"), "--no-art", "--format", "1"}, &out, &err),
            ExitUsage);
  EXPECT_NE(err.find("a setup of format 1 names its files in that code page only"), std::string::npos) << err;
}

}  // namespace
