// The manifest: what it accepts, and one bad manifest per rule, each refused
// with a message that names the file, the line, the key and the limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "manifest/manifest.h"
#include "native/mksetup/fixtures.h"
#include "common/text_codec.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// Only the first occurrence is replaced. When the text is not found, the test records a failure
// instead of quietly running a case whose edit did nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the fixture manifest has no \"" << from << "\"";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// The [[files]] part of a manifest with count files whose names have length
// nameLength (the first always contains "Uninst"), all reading one source.
std::string FileList(size_t count, size_t nameLength) {
  // Each name is padded with x up to nameLength when there is room. For nameLength 20, "F1" gets
  // 14 x's plus ".txt" and "Uninst0" gets 9; 24 such names take 24 × 21 = 504 bytes with their
  // NULs, while length 22 gives 24 × 23 = 552.
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    std::string name = (i == 0 ? "Uninst" : "F") + std::to_string(i);
    name += std::string(nameLength > name.size() + 4 ? nameLength - name.size() - 4 : 0, 'x') + ".txt";
    text += "\n[[files]]\nname = \"" + name + "\"\n";
    // File 0 stands for the uninstaller and gets no source; every other file reads the fixture's
    // Readme.
    if (i > 0) text += "source = \"files/Readme.txt\"\n";
  }
  return text;
}

std::string WithFiles(const std::string& files) {
  std::string text = FixtureManifest();
  // This relies on the [[files]] tables coming last in FixtureManifest, so everything from the
  // first of them on is replaced.
  return text.substr(0, text.find("\n[[files]]")) + files;
}

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so each test writes and removes its own product.
    dir_ = (fs::temp_directory_path() /
            ("mksetup-manifest-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/files");
    fs::create_directories(dir_ + "/art");
    ASSERT_TRUE(WriteFixtureProduct(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string ManifestPath() const { return dir_ + "/manifest.toml"; }

  // Every problem of text read and checked as the manifest in the fixture's
  // folder, one per line; "" when it passes.
  std::string Problems(const std::string& text, const std::vector<std::string>& settings = {}) {
    try {
      // Parsing as the file at ManifestPath makes messages start with that path and resolves
      // relative sources and images against dir_. Either step may throw ManifestError, whose text
      // becomes the result.
      Manifest m = ParseManifest(text, ManifestPath(), dir_, settings);
      CheckManifest(m);
      return "";
    } catch (const ManifestError& e) {
      return e.what();
    }
  }

  std::string dir_;
};

TEST_F(ManifestTest, FixtureManifestReadsAsWritten) {
  // Reads the manifest that WriteFixtureProduct wrote in SetUp.
  Manifest m = LoadManifest(ManifestPath());
  EXPECT_EQ(m.productName, "Cindervane");
  EXPECT_EQ(m.productVersion, "1.0");
  EXPECT_EQ(m.productFolder, "Brenvaldt");
  EXPECT_EQ(m.groupSubfolder, "Cindervane");
  EXPECT_EQ(m.windowClass, "CindervaneWindow");
  // #5680AA is red 0x56, green 0x80 and blue 0xAA, stored low byte first as 0x00AA8056.
  EXPECT_EQ(m.backgroundColor, 0x00AA8056u) << "#RRGGBB becomes a COLORREF 0x00BBGGRR";
  EXPECT_TRUE(m.desktopShortcut);
  EXPECT_TRUE(m.startupShortcut);
  EXPECT_EQ(m.startupArgs, "-tray");
  // There are seven [[files]] tables, one per FixtureFiles entry.
  ASSERT_EQ(m.files.size(), 7u);
  EXPECT_TRUE(m.files[0].source.empty());
  EXPECT_EQ(fs::path(m.files[1].source), fs::path(dir_) / "files/Cindervane.exe") << "sources count from the manifest";
  EXPECT_EQ(fs::path(m.images[2]), fs::path(dir_) / "art/LOGO.bmp");
  // The fixture writes slot 3 under the key BRENVALDT, while settings and FormatManifest use
  // MAKER.
  EXPECT_EQ(fs::path(m.images[3]), fs::path(dir_) / "art/BRENVALDT.bmp") << "images.MAKER's earlier name is read";
  EXPECT_FALSE(m.unpackRun) << "only a manifest that asks for it gets the unpack run";
  CheckedInputs inputs = CheckManifest(m);
  // File 6, Atlas.txt, is the 300000-byte text payload; the size is read from the source on disk.
  EXPECT_EQ(inputs.fileSizes[6], 300000u);
  // CheckManifest hands back each image's bytes, and slot 0 matches the bitmap written in SetUp.
  EXPECT_EQ(inputs.images[0], FixtureImage(0));

  RecordFields f = RecordFieldsOf(m);
  EXPECT_EQ(f.startupArgs, "-tray");
  EXPECT_EQ(f.fileNames.size(), 7u);
  // The boolean becomes 1 in the record fields, and without unpack_run no option bit is set.
  EXPECT_EQ(f.desktopShortcut, 1);
  EXPECT_EQ(f.productOptions, 0u);
}

TEST_F(ManifestTest, SettingsOverrideValues) {
  fs::path cwd = fs::current_path();
  // Paths given in settings resolve against the current folder, not the manifest's, so the test
  // moves into dir_ for the parse and back before checking.
  fs::current_path(dir_);
  // Both index forms, files[1] and files.2, are accepted. An empty startup_args clears the value,
  // and MAKER sets slot 3 as BRENVALDT did in the fixture.
  Manifest m = ParseManifest(FixtureManifest(), ManifestPath(), dir_,
                             {"product.version=2.0", "shortcuts.startup=false", "shortcuts.startup_args=",
                              "files[1].source=files/Readme.txt", "files.2.name=ReadMe First.txt",
                              "images.LOGO=art/ORANGE.bmp", "images.MAKER=art/BLUE.bmp",
                              "product.unpack_run=true", "output=out/Setup.exe"});
  fs::current_path(cwd);
  EXPECT_EQ(m.productVersion, "2.0");
  EXPECT_FALSE(m.startupShortcut);
  EXPECT_EQ(RecordFieldsOf(m).startupArgs, "|") << "no Startup shortcut is a '|'";
  EXPECT_EQ(fs::path(m.files[1].source), fs::path(dir_) / "files/Readme.txt") << "paths count from the current folder";
  EXPECT_EQ(m.files[2].name, "ReadMe First.txt");
  EXPECT_EQ(fs::path(m.images[2]), fs::path(dir_) / "art/ORANGE.bmp");
  EXPECT_EQ(fs::path(m.images[3]), fs::path(dir_) / "art/BLUE.bmp");
  // unpack_run sets the RecordOptionUnpackRun bit, and no other option.
  EXPECT_EQ(RecordFieldsOf(m).productOptions, RecordOptionUnpackRun);
  // The output path also resolves against the current folder.
  EXPECT_EQ(fs::path(m.output), fs::path(dir_) / "out/Setup.exe");
}

// Each case edits the fixture manifest once and must leave no problem. readme.TXT among the
// samples does not clash with Readme.txt in the installation folder, because names repeat only
// within one folder. The 31- and 7-byte texts sit exactly at their limits, and 24 names of 20
// bytes take 504 of the 512 bytes.
TEST_F(ManifestTest, AcceptsWhatTheRulesAllow) {
  struct Case {
    const char* label;
    std::function<std::string(const std::string&)> edit;
  } cases[] = {
      {"the same name in both folders",
       [](const std::string& t) { return Replace(t, "name = \"Atlas.txt\"", "name = \"readme.TXT\""); }},
      {"no Startup shortcut",
       [](const std::string& t) {
         // Turning the Startup shortcut off also drops startup_args, which is refused while the
         // shortcut is off.
         return Replace(Replace(t, "startup = true", "startup = false"), "startup_args = \"-tray\"\n", "");
       }},
      {"a literal percent sign", [](const std::string& t) { return Replace(t, "\"Uninstall %s\"", "\"100%% %s\""); }},
      {"texts that fill their slots",
       [](const std::string& t) { return Replace(t, "\"Cindervane\"\nversion = \"1.0\"", "\"" + std::string(31, 'n') + "\"\nversion = \"1.2.3.4\""); }},
      {"Latin-1 letters in code page 1252",
       [](const std::string& t) { return Replace(t, "name = \"Cindervane\"", "name = \"Cindervane Caf\xC3\xA9 \xE2\x80\x94\""); }},
      {"24 files in 512 bytes of names", [](const std::string&) { return WithFiles(FileList(24, 20)); }},
      {"titles",
       [](const std::string& t) {
         // Three titles, one of them empty, is the most texts.titles takes.
         return Replace(t, "progress = \"Installing %s\"", "progress = \"Installing %s\"\ntitles = [\"Setup\", \"\", \"x\"]");
       }},
      {"the progress text left to its default",
       [](const std::string& t) { return Replace(t, "progress = \"Installing %s\"\n", ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A manifest that passes gives "", so any message shows up in the failure.
    EXPECT_EQ(Problems(c.edit(FixtureManifest())), "");
  }
}

// Each bitmap below breaks one image rule while the others hold. small.bmp is 200 wide where LOGO
// needs 226, core.bmp has a 12-byte header, and palette.bmp differs from FixturePalette in colour
// 5, and so from BLUE's table.
TEST_F(ManifestTest, RefusesEachBrokenRuleByName) {
  // Images that break one rule each.
  ASSERT_TRUE(WriteBytes(dir_ + "/art/small.bmp", MakeBitmap(200, 153, {}, 1)));
  ASSERT_TRUE(WriteBytes(dir_ + "/art/core.bmp", MakeBitmap(226, 153, {}, 1, 12)));
  ASSERT_TRUE(WriteText(dir_ + "/art/text.bmp", "not a picture"));
  std::vector<uint32_t> otherPalette = FixturePalette();
  otherPalette[5] ^= 0x00FF00;
  ASSERT_TRUE(WriteBytes(dir_ + "/art/palette.bmp", MakeBitmap(466, 80, otherPalette, 1)));
  std::vector<uint8_t> sixteen = MakeBitmap(226, 153, {}, 1);
  // Byte 28 is the bits-per-pixel field of the 40-byte header as MakeBitmap lays it out.
  PutLe16(&sixteen, 28, 16);
  ASSERT_TRUE(WriteBytes(dir_ + "/art/sixteen.bmp", sixteen));
  std::vector<uint8_t> offset = MakeBitmap(226, 153, {}, 1);
  // Byte 10 says where the rows start. A 24-bit image with a 40-byte header and no colour table
  // has them at 14 + 40 = 54, so 60 breaks the rule.
  PutLe32(&offset, 10, 60);
  ASSERT_TRUE(WriteBytes(dir_ + "/art/offset.bmp", offset));
  // Every message must begin with this path and a colon.
  const std::string path = ManifestPath();

  struct Case {
    const char* label;
    std::function<std::string(const std::string&)> edit;
    std::string message;
  } cases[] = {
      // Texts fit their slots with their NUL, in code page 1252.
      {"name too long", [](const std::string& t) { return Replace(t, "\"Cindervane\"\nversion", "\"" + std::string(40, 'N') + "\"\nversion"); },
       ":3: product.name is 40 bytes; the limit is 31"},
      {"version too long", [](const std::string& t) { return Replace(t, "\"1.0\"", "\"1.0.0.1234\""); },
       ":4: product.version is 10 bytes; the limit is 7"},
      {"window class too long", [](const std::string& t) { return Replace(t, "\"CindervaneWindow\"", "\"" + std::string(32, 'W') + "\""); },
       "product.window_class is 32 bytes; the limit is 31"},
      {"samples label too long", [](const std::string& t) { return Replace(t, "\"Cindervane samples\"", "\"" + std::string(41, 's') + "\""); },
       "product.samples_label is 41 bytes; the limit is 39"},
      {"startup arguments too long", [](const std::string& t) { return Replace(t, "\"-tray\"", "\"-tray -minimized\""); },
       ":14: shortcuts.startup_args is 16 bytes; the limit is 15"},
      {"a character outside code page 1252", [](const std::string& t) { return Replace(t, "name = \"Cindervane\"", "name = \"Cinder\xE4\xB8\xAD\""); },
       "product.name \"Cinder\xE4\xB8\xAD\" holds U+4E2D, which code page 1252 cannot represent"},
      // The file list.
      {"names beyond 512 bytes", [](const std::string&) { return WithFiles(FileList(24, 22)); },
       "files: the names take 552 bytes with their NULs; the limit is 512"},
      {"25 files", [](const std::string&) { return WithFiles(FileList(25, 8)); },
       "files holds 25 files; the limit is 24"},
      {"the uninstaller alone", [](const std::string&) { return WithFiles(FileList(1, 10)); },
       "files holds 1 file(s); a setup needs at least the uninstaller (file 0) and the main program (file 1)"},
      {"file 0 without \"uninst\"", [](const std::string& t) { return Replace(t, "\"Uninst.exe\"", "\"Remove.exe\""); },
       "files[0].name \"Remove.exe\" must contain \"uninst\" (in any case)"},
      {"a folder in a name", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"docs/Readme.txt\""); },
       ":38: files[2].name \"docs/Readme.txt\" is not a valid Windows file name: it holds '/'"},
      {"a backslash in a name", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"..\\\\Readme.txt\""); },
       "files[2].name \"..\\Readme.txt\" is not a valid Windows file name: it holds '\\'"},
      {"a device name", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"con.txt\""); },
       "files[2].name \"con.txt\" is not a valid Windows file name: it is the reserved device name CON"},
      {"a trailing dot", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"Readme.\""); },
       "files[2].name \"Readme.\" is not a valid Windows file name: it ends in a dot or a space"},
      {"an empty name", [](const std::string& t) { return Replace(t, "\"Tiny.txt\"", "\"\""); },
       "files[4].name \"\" is not a valid Windows file name: it is empty"},
      {"a name twice in one folder", [](const std::string& t) { return Replace(t, "\"Cindervane.hlp\"", "\"README.TXT\""); },
       "files[3].name \"README.TXT\" repeats files[2].name \"Readme.txt\" in the installation folder"},
      {"a name twice among the samples", [](const std::string& t) { return Replace(t, "\"Atlas.txt\"", "\"noise.BIN\""); },
       "files[6].name \"noise.BIN\" repeats files[5].name \"Noise.bin\" in the Samples folder"},
      {"a name too long to install", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"" + std::string(300, 'r') + ".txt\""); },
       "files[2].name \"" + std::string(300, 'r') + ".txt\" makes the installed path \"C:\\Program Files\\Brenvaldt\\" +
           std::string(300, 'r') + ".txt\" 331 characters long; the limit is 255"},
      {"a sample name that fits only outside Samples", [](const std::string& t) { return Replace(t, "\"Atlas.txt\"", "\"" + std::string(221, 'a') + ".txt\""); },
       "files[6].name \"" + std::string(221, 'a') + ".txt\" makes the installed path \"C:\\Program Files\\Brenvaldt\\Samples\\" +
           std::string(221, 'a') + ".txt\" 260 characters long; the limit is 255"},
      {"a file named like the Samples folder", [](const std::string& t) { return Replace(t, "\"Readme.txt\"", "\"samples\""); },
       "files[2].name \"samples\" is the name of the Samples folder"},
      // Formats.
      {"another conversion", [](const std::string& t) { return Replace(t, "\"Uninstall %s\"", "\"Uninstall %d\""); },
       "shortcuts.uninstall_name \"Uninstall %d\" must hold exactly one %s and no other conversion: it holds the conversion %d"},
      {"two %s", [](const std::string& t) { return Replace(t, "\"Installing %s\"", "\"Installing %s %s\""); },
       "texts.progress \"Installing %s %s\" must hold exactly one %s and no other conversion: it holds 2 %s"},
      {"no %s", [](const std::string& t) { return Replace(t, "\"Installing %s\"", "\"Installing\""); },
       "texts.progress \"Installing\" must hold exactly one %s and no other conversion: it holds 0 %s"},
      // Other values.
      {"startup arguments read as none", [](const std::string& t) { return Replace(t, "\"-tray\"", "\"|tray\""); },
       "shortcuts.startup_args \"|tray\" begins with '|'"},
      {"startup arguments without a shortcut", [](const std::string& t) { return Replace(t, "startup = true", "startup = false"); },
       "shortcuts.startup_args is set but shortcuts.startup is false"},
      {"no product folder", [](const std::string& t) { return Replace(t, "\"Brenvaldt\"", "\"\""); },
       "product.folder is empty; the installation folder would be Program Files itself"},
      {"a path as product folder", [](const std::string& t) { return Replace(t, "\"Brenvaldt\"", "\"..\\\\Windows\""); },
       "product.folder \"..\\Windows\" is not a valid folder name: it holds '\\'"},
      {"a colour that is not #RRGGBB", [](const std::string& t) { return Replace(t, "\"#5680AA\"", "\"blue\""); },
       ":9: product.background \"blue\" is not a colour of the form \"#RRGGBB\""},
      {"a copyright line too long", [](const std::string& t) { return Replace(t, "background", "copyright = \"" + std::string(128, 'c') + "\"\nbackground"); },
       ":9: product.copyright is 128 characters; the limit is 127"},
      {"a version part above 65535", [](const std::string& t) { return Replace(t, "\"1.0\"", "\"1.65536\""); },
       ":4: product.version \"1.65536\" has a number above 65535"},
      // Images.
      {"an image of the wrong size", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/small.bmp"); },
       "images.LOGO (" + (fs::path(dir_) / "art/small.bmp").string() + ") is 200 x 153; it must be 226 x 153"},
      {"a core header", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/core.bmp"); },
       "art/core.bmp) has a 12-byte core header, which the setup program does not draw"},
      {"not a BMP", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/text.bmp"); },
       "art/text.bmp) is not a BMP file"},
      {"16 bits per pixel", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/sixteen.bmp"); },
       "art/sixteen.bmp) has 16 bits per pixel; the setup program draws 1, 4, 8 or 24"},
      {"rows not behind the colour table", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/offset.bmp"); },
       "art/offset.bmp) has its pixel rows at byte 60, but the setup program reads them right behind the colour table, at byte 54"},
      {"a second colour table", [](const std::string& t) { return Replace(t, "art/DIMENSION.bmp", "art/palette.bmp"); },
       "art/palette.bmp) does not share the colour table of images.BLUE (colour 5 differs)"},
      {"an image that is missing", [](const std::string& t) { return Replace(t, "art/LOGO.bmp", "art/none.bmp"); },
       "art/none.bmp\" cannot be read"},
      {"an unknown image", [](const std::string& t) { return Replace(t, "LOGO = ", "LOG0 = "); },
       ":23: unknown key images.LOG0"},
      // Sources.
      {"a missing source", [](const std::string& t) { return Replace(t, "files/Readme.txt", "files/Missing.txt"); },
       ":39: files[2].source \"" + (fs::path(dir_) / "files/Missing.txt").string() + "\" cannot be read: No such file or directory"},
      {"a folder as source", [](const std::string& t) { return Replace(t, "files/Readme.txt", "files"); },
       "files[2].source \"" + (fs::path(dir_) / "files").string() + "\" is a folder, not a file"},
      {"no source", [](const std::string& t) { return Replace(t, "source = \"files/Readme.txt\"\n", ""); },
       "files[2].source is missing"},
      {"a source for the uninstaller", [](const std::string& t) { return Replace(t, "name = \"Uninst.exe\"\n", "name = \"Uninst.exe\"\nsource = \"files/Readme.txt\"\n"); },
       "files[0].source is set, but file 0 is the uninstaller"},
      // The manifest's own form.
      {"a syntax error", [](const std::string& t) { return Replace(t, "version = \"1.0\"", "version = 1.0\""); },
       path + ":4:"},
      {"an unknown key", [](const std::string& t) { return Replace(t, "window_class", "window_klass"); },
       ":7: unknown key product.window_klass"},
      {"a required key missing", [](const std::string& t) { return Replace(t, "window_class = \"CindervaneWindow\"\n", ""); },
       ":2: product.window_class is missing"},
      {"a value of the wrong type", [](const std::string& t) { return Replace(t, "desktop = true", "desktop = \"yes\""); },
       ":12: shortcuts.desktop must be true or false"},
      {"a number for a text", [](const std::string& t) { return Replace(t, "folder = \"Brenvaldt\"", "folder = 7"); },
       ":5: product.folder must be a string"},
      {"output not a path", [](const std::string& t) { return "output = 1\n" + t; }, ":1: output must be a string"},
      {"no [product]", [](const std::string& t) { return Replace(t, "[product]", "[produkt]"); },
       "[product] is missing"},
      {"product as a value", [](const std::string& t) { return "product = 1\n" + Replace(t, "[product]", "[other]"); },
       ":1: product must be a table ([product])"},
      {"an empty name", [](const std::string& t) { return Replace(t, "name = \"Cindervane\"", "name = \"\""); },
       ":3: product.name is empty"},
      {"a path as group subfolder", [](const std::string& t) { return Replace(t, "group_subfolder = \"Cindervane\"", "group_subfolder = \"a/b\""); },
       ":6: product.group_subfolder \"a/b\" is not a valid folder name: it holds '/'"},
      {"titles not a list", [](const std::string& t) { return Replace(t, "progress = \"Installing %s\"", "progress = \"Installing %s\"\ntitles = \"x\""); },
       ":19: texts.titles must be a list of at most 3 strings"},
      {"four titles", [](const std::string& t) { return Replace(t, "progress = \"Installing %s\"", "progress = \"Installing %s\"\ntitles = [\"a\", \"b\", \"c\", \"d\"]"); },
       ":19: texts.titles must be a list of at most 3 strings"},
      {"a title not a text", [](const std::string& t) { return Replace(t, "progress = \"Installing %s\"", "progress = \"Installing %s\"\ntitles = [\"a\", 2]"); },
       ":19: texts.titles[1] must be a string"},
      {"a title too long", [](const std::string& t) { return Replace(t, "progress = \"Installing %s\"", "progress = \"Installing %s\"\ntitles = [\"" + std::string(64, 't') + "\"]"); },
       ":19: texts.titles[0] is 64 bytes; the limit is 63"},
      {"an image that is no path", [](const std::string& t) { return Replace(t, "LOGO = \"art/LOGO.bmp\"", "LOGO = 3"); },
       ":23: images.LOGO must be a string (the path of a BMP file)"},
      {"an icon that is no path", [](const std::string& t) { return Replace(t, "[images]\n", "[images]\nicon = true\n"); },
       ":21: images.icon must be a string (the path of an .ico file)"},
      {"an icon that is no icon", [](const std::string& t) { return Replace(t, "[images]\n", "[images]\nicon = \"art/LOGO.bmp\"\n"); },
       ":21: images.icon \"" + (fs::path(dir_) / "art/LOGO.bmp").string() + "\" is not an icon (.ico) file"},
      // The publisher's texts fit the runtime's publisher block, in code page 1252.
      {"publisher name too long", [](const std::string& t) { return Replace(t, "[images]\n", "[publisher]\nname = \"" + std::string(64, 'P') + "\"\n\n[images]\n"); },
       ":21: publisher.name is 64 bytes; the limit is 63"},
      {"publisher address too long", [](const std::string& t) { return Replace(t, "[images]\n", "[publisher]\nname = \"P\"\nurl = \"" + std::string(200, 'u') + "\"\n\n[images]\n"); },
       ":22: publisher.url is 200 bytes; the limit is 199"},
      {"support address too long", [](const std::string& t) { return Replace(t, "[images]\n", "[publisher]\nsupport_url = \"" + std::string(200, 'u') + "\"\n\n[images]\n"); },
       ":21: publisher.support_url is 200 bytes; the limit is 199"},
      {"publisher outside code page 1252", [](const std::string& t) { return Replace(t, "[images]\n", "[publisher]\nname = \"Works\xE4\xB8\xAD\"\n\n[images]\n"); },
       ":21: publisher.name \"Works\xE4\xB8\xAD\" holds U+4E2D, which code page 1252 cannot represent"},
      {"an unknown publisher key", [](const std::string& t) { return Replace(t, "[images]\n", "[publisher]\nmail = \"a@b\"\n\n[images]\n"); },
       "publisher.mail"},
      {"a side picture that is no path", [](const std::string& t) { return Replace(t, "[images]\n", "[images]\nside = 1\n"); },
       ":21: images.side must be a string (the path of a BMP file)"},
      {"a side picture that is no BMP", [](const std::string& t) { return Replace(t, "[images]\n", "[images]\nside_palette = \"art/text.bmp\"\n"); },
       ":21: images.side_palette \"" + (fs::path(dir_) / "art/text.bmp").string() + "\" is not a BMP file"},
      {"no files", [](const std::string& t) { return t.substr(0, t.find("\n[[files]]")); },
       "files is missing: list the files as [[files]] tables, the uninstaller first"},
      {"files as a list of texts", [](const std::string& t) { return "files = [\"a\"]\n" + t.substr(0, t.find("\n[[files]]")); },
       ":1: files must be a list of tables ([[files]] with name and source)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case edits a fresh copy of the fixture manifest, so no edit carries into the next.
    std::string problems = Problems(c.edit(FixtureManifest()));
    // Only the expected message must appear; other problems in the same text do not fail the case.
    EXPECT_NE(problems.find(c.message), std::string::npos) << "problems:\n" << problems;
    // rfind from position 0 checks a prefix, so every message, even one with no line number, must
    // start with the manifest path and a colon.
    EXPECT_EQ(problems.rfind(path + ":", 0), 0u) << "every message starts with the manifest: " << problems;
  }
}

// Each bad setting is applied to the unchanged fixture manifest and reported under its --set key.
// files[9] fails because the fixture's files run from 0 to 6.
TEST_F(ManifestTest, RefusesBadSettings) {
  struct Case {
    const char* setting;
    const char* message;
  } cases[] = {
      {"product.colour=#000000", "--set product.colour: unknown key"},
      {"product.name", "--set product.name: expected KEY=VALUE"},
      {"shortcuts.desktop=yes", "--set shortcuts.desktop: expected true or false, not \"yes\""},
      {"files[9].source=x", "--set files[9].source: the manifest has no file 9"},
      {"images.LOG0=x.bmp", "--set images.LOG0: unknown image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string problems = Problems(FixtureManifest(), {c.setting});
    EXPECT_NE(problems.find(c.message), std::string::npos) << problems;
  }
}

TEST(ManifestFormat, RecordValuesPrintAsAManifestThatReadsBack) {
  RecordFields f;
  // The names carry a quote, a backslash and the code page 1252 byte 0xE9, so both the escaping
  // and the change of encoding to UTF-8 and back must survive the round trip.
  f.fileNames = {"Uninst.exe", "Cindervane.exe", "Read \"me\".txt", "A.hlp", "S\xE9.txt"};
  f.productName = "Cinder\\vane \xE9";
  f.productVersion = "1.0";
  f.titles[1] = "Title";
  f.productFolder = "Brenvaldt";
  f.groupSubfolder = "";
  f.productWindowClass = "CindervaneWindow";
  f.samplesLabel = "samples";
  // '|' stands for no Startup shortcut and must come back as '|', not as an empty value.
  f.startupArgs = "|";
  f.uninstallShortcutFormat = "Remove %s";
  // "%%" is a literal percent sign and must come back unchanged.
  f.progressTextFormat = "100%% of %s";
  f.backgroundColor = 0x00123456;
  f.desktopShortcut = 1;
  f.productOptions = RecordOptionUnpackRun;
  Manifest m = ManifestOfRecord(f);
  EXPECT_EQ(m.files[4].source, "Samples/S\xC3\xA9.txt") << "samples are sourced from Samples/, in UTF-8";
  std::string text = FormatManifest(m, {"a comment"});
  Manifest back = ParseManifest(text, "info.toml", "");
  RecordFields again = RecordFieldsOf(back);
  EXPECT_EQ(again.fileNames, f.fileNames);
  EXPECT_EQ(again.productName, f.productName);
  EXPECT_EQ(again.titles[1], "Title");
  EXPECT_EQ(again.startupArgs, "|");
  EXPECT_EQ(again.progressTextFormat, f.progressTextFormat);
  EXPECT_EQ(again.backgroundColor, f.backgroundColor);
  EXPECT_EQ(again.desktopShortcut, 1);
  EXPECT_EQ(again.productOptions, RecordOptionUnpackRun);
  // The extracted pictures keep the entries' names; the keys are the manifest's.
  EXPECT_NE(text.find("\nMAKER = \"BRENVALDT.bmp\""), std::string::npos) << text;
  // Slot 7 reads back as the bare file name that FormatManifest wrote.
  EXPECT_EQ(back.images[7], "WHITEBLUE.bmp");
}

TEST(TextCodec, CodePage1252BothWays) {
  std::string ansi, error;
  // The euro sign and the em dash are outside Latin-1 but inside code page 1252, at 0x80 and 0x97.
  ASSERT_TRUE(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94", &ansi, &error)) << error;
  EXPECT_EQ(ansi, "caf\xE9 \x80 \x97");
  EXPECT_EQ(AnsiToUtf8(ansi), "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94");
  EXPECT_FALSE(Utf8ToAnsi("\xC3", &ansi, &error)) << "a cut sequence";
  EXPECT_EQ(error, "is not valid UTF-8");
  EXPECT_FALSE(Utf8ToAnsi("\xC0\xAF", &ansi, &error)) << "an overlong form";
  // A byte that code page 1252 leaves unassigned decodes to U+FFFD, EF BF BD in UTF-8, instead of
  // failing.
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xEF\xBF\xBD") << "an unassigned byte";
}

}  // namespace
