// `mksetup art` and init's artwork: the drawn set meets the rules `build`
// applies to images, the same inputs give the same bytes, a name too long is
// fitted or refused with its limit, nothing of the demo's brand is drawn, and
// the manifest is edited as little as it can be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "art/art_set.h"
#include "background/bitmap_check.h"
#include "commands.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "platform/byte_order.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// Bands are packed with red in the low byte, as the band bytes below show: 0x56, 0x80, 0xAA read
// as red, green, blue.
constexpr uint32_t DefaultBand = 0x00AA8056;  // #5680AA
constexpr uint32_t GreenBand = 0x00327D2E;    // #2E7D32

std::vector<ArtPicture> Draw(const std::string& name, const std::string& publisher, uint32_t band) {
  ArtInputs inputs;
  inputs.productName = name;
  inputs.publisherName = publisher;
  inputs.band = band;
  std::vector<ArtPicture> pictures;
  std::string error;
  // A refusal is recorded with its message but the pictures are still returned, so the caller
  // fails on their size.
  EXPECT_EQ(DrawArtSet(inputs, &pictures, &error), ArtStatus::Drawn) << error;
  return pictures;
}

// The pixels of an 8-bit BMP as RGB, rows top to bottom.
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& bmp) {
  BitmapLayout layout;
  // Anything that fails the packaged-image check or is not 8 bits per pixel yields an empty
  // vector, which the callers treat as a failure.
  if (CheckBitmap(bmp.data(), bmp.size(), BitmapRule::Packaged, &layout) != BitmapFault::None || layout.bitCount != 8)
    return {};
  std::vector<uint8_t> rgb;
  // BMP rows are padded to a multiple of 4 bytes: a width of 129 takes 132 bytes a row.
  size_t stride = (static_cast<size_t>(layout.width) + 3) / 4 * 4;
  // Rows are stored bottom row first, so walking y down from height - 1 gives the pixels top to
  // bottom.
  for (int32_t y = layout.height - 1; y >= 0; --y)
    for (int32_t x = 0; x < layout.width; ++x) {
      // Each pixel byte indexes the 4-byte colour table, whose entries hold blue, green, red; the
      // insert below reorders them to RGB.
      const uint8_t* colour = &bmp[layout.tableOffset + 4 * bmp[layout.rowsOffset + y * stride + x]];
      rgb.insert(rgb.end(), {colour[2], colour[1], colour[0]});
    }
  return rgb;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ArtSet, PassesTheImageRulesOfBuild) {
  struct Case {
    const char* label;
    const char* name;
    const char* publisher;
    uint32_t band;
  } cases[] = {
      {"a product and its publisher", "Tally", "Tally Works", DefaultBand},
      {"another background colour", "Tally", "Tally Works", GreenBand},
      {"the neutral set", "", "", DefaultBand},
      {"code page 1252 letters on a white band", "\xDC" "n\xEF" "code \xC4" "rt", "Caf\xE9 \x80", 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ArtPicture> pictures = Draw(c.name, c.publisher, c.band);
    // The first BackgroundImageCount pictures are the manifest's image slots in key order; the
    // rest come after them.
    ASSERT_EQ(pictures.size(), static_cast<size_t>(ArtPictureCount));
    std::vector<uint8_t> images[BackgroundImageCount];
    std::string labels[BackgroundImageCount];
    for (int slot = 0; slot < BackgroundImageCount; ++slot) {
      EXPECT_EQ(pictures[slot].key, ManifestImageKeys[slot]);
      images[slot] = pictures[slot].bmp;
      labels[slot] = pictures[slot].key;
    }
    std::vector<std::string> problems;
    // The same check build applies to images; an empty problem list means every slot passed.
    CheckImages(images, labels, &problems);
    EXPECT_TRUE(problems.empty()) << problems[0];

    // The band is an exact colour of the shared table, and BLUE is nothing else.
    const uint8_t band[3] = {static_cast<uint8_t>(c.band), static_cast<uint8_t>(c.band >> 8),
                             static_cast<uint8_t>(c.band >> 16)};
    std::vector<uint8_t> blue = Pixels(images[0]);
    // BLUE is 256 by 128 pixels, three bytes each.
    ASSERT_EQ(blue.size(), 256u * 128 * 3);
    for (size_t i = 0; i < blue.size(); i += 3)
      ASSERT_TRUE(blue[i] == band[0] && blue[i + 1] == band[1] && blue[i + 2] == band[2]) << "pixel " << i / 3;

    // The side pictures: 129 x 190 at 8 bits, 73 colours and the eight static ones.
    const struct {
      int index;
      uint32_t colours;
    } sides[] = {{8, 73}, {9, 8}};
    for (const auto& side : sides) {
      SCOPED_TRACE(pictures[side.index].key);
      BitmapLayout layout;
      const std::vector<uint8_t>& bmp = pictures[side.index].bmp;
      ASSERT_EQ(CheckBitmap(bmp.data(), bmp.size(), BitmapRule::Packaged, &layout), BitmapFault::None);
      EXPECT_EQ(layout.width, 129);
      EXPECT_EQ(layout.height, 190);
      EXPECT_EQ(layout.bitCount, 8);
      EXPECT_EQ(layout.clrUsed, side.colours);
    }
  }
}

TEST(ArtSet, TheSameInputsGiveTheSameBytes) {
  std::vector<ArtPicture> first = Draw("Tally", "Tally Works", DefaultBand);
  std::vector<ArtPicture> second = Draw("Tally", "Tally Works", DefaultBand);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i].bmp == second[i].bmp) << first[i].key;
  // And other inputs give other pictures where they show.
  std::vector<ArtPicture> other = Draw("Tallx", "Tally Works", DefaultBand);
  // Changing one letter of the name must change picture 1.
  EXPECT_FALSE(first[1].bmp == other[1].bmp) << "DIMENSION carries the product's name";
}

TEST(ArtSet, ANameTooLongIsFittedOrRefusedWithItsLimit) {
  struct Case {
    const char* label;
    std::string name, publisher;
    const char* refusal;  // null: fitted
  } cases[] = {
      {"a long name of several words", "Tally Works Professional Suite", "Tally Works Incorporated", nullptr},
      {"31 wide letters", std::string(31, 'W'), "", "the product's name \"WWWW"},
      {"a publisher longer than its wordmark", "Tally", std::string(40, 'M'), "MAKER holds 201 pixels"},
      {"one long word on the side picture", "Tallyworksprofessionalsuiteplus", "", "the side picture holds 121 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArtInputs inputs;
    inputs.productName = c.name;
    inputs.publisherName = c.publisher;
    inputs.band = DefaultBand;
    std::vector<ArtPicture> pictures;
    std::string error;
    ArtStatus status = DrawArtSet(inputs, &pictures, &error);
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, ArtStatus::Drawn) << error;
      continue;
    }
    EXPECT_EQ(status, ArtStatus::TextTooLong);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    // Every refusal also states the width it was measured against.
    EXPECT_NE(error.find("pixels wide at"), std::string::npos) << error;
  }
  std::string err;
  // The tool refuses the same over-long name as a usage error, before creating the -C directory.
  EXPECT_EQ(RunTool({"art", "-C", (fs::temp_directory_path() / "mksetup-art-refused").string(), "--name",
                     std::string(31, 'W')},
                    nullptr, &err),
            ExitUsage);
  EXPECT_NE(err.find("holds 458 pixels"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "mksetup-art-refused")) << "nothing is written";
  // A name is taken in code page 1252; the error names the first code point that has no place
  // there.
  EXPECT_EQ(RunTool({"art", "--name", "Tally \xE2\x82\xAC\xE2\x84\xA2 \xE2\x9C\x93"}, nullptr, &err), ExitUsage);
  EXPECT_NE(err.find("U+2713, which code page 1252 cannot represent"), std::string::npos) << err;
}

// The demo's artwork is its brand: its emblem, wordmarks and warm colours.
TEST(ArtSet, NoPixelOfTheDemosBrand) {
  std::vector<ArtPicture> pictures = Draw("Tally", "Tally Works", DefaultBand);
  for (const ArtPicture& picture : pictures) {
    SCOPED_TRACE(picture.key);
    std::vector<uint8_t> drawn = Pixels(picture.bmp);
    ASSERT_FALSE(drawn.empty());
    // The demo's picture of the same key is the size reference and the thing the drawn one must
    // differ from.
    std::vector<uint8_t> demo = Pixels(ReadFileBytes(std::string(SOURCE_DIR) + "/examples/cindervane/art/" + picture.key + ".bmp"));
    ASSERT_EQ(demo.size(), drawn.size()) << "the demo's picture has the same size";
    // These four are plain fills or bands that may match the demo's pixel for pixel.
    bool plain = picture.key == "BLUE" || picture.key == "TOPSHADOW" || picture.key == "BLUEWHITE" ||
                 picture.key == "WHITEBLUE";
    if (!plain) {
      EXPECT_FALSE(drawn == demo) << "the demo's picture";
    }
    // Warm pixels (the demo's flame, sweep and rule) come from no colour of the set.
    if (picture.key == "side_palette") continue;  // the static eight hold red and yellow
    // Warm means red more than 40 above blue and more than 20 above green.
    for (size_t i = 0; i < drawn.size(); i += 3)
      ASSERT_FALSE(drawn[i] > drawn[i + 2] + 40 && drawn[i] > drawn[i + 1] + 20)
          << "a warm pixel at " << i / 3 << ": " << int(drawn[i]) << "," << int(drawn[i + 1]) << "," << int(drawn[i + 2]);
  }
  // The neutral set has no text: the two text strips are white, the logo is bands.
  std::vector<ArtPicture> neutral = Draw("", "", DefaultBand);
  // With no name and no publisher, slots 1 and 3 must be white in every channel.
  for (int slot : {1, 3}) {
    std::vector<uint8_t> pixels = Pixels(neutral[slot].bmp);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 255), static_cast<long>(pixels.size())) << neutral[slot].key;
  }
  std::vector<uint8_t> logo = Pixels(neutral[2].bmp);
  // The logo is 226 pixels wide; each of its 153 rows is checked pixel by pixel against the row's
  // first pixel, so only horizontal bands pass.
  for (int y = 0; y < 153; ++y)
    for (int x = 1; x < 226; ++x)
      ASSERT_EQ(std::memcmp(&logo[(y * 226 + x) * 3], &logo[y * 226 * 3], 3), 0) << "row " << y << " is one colour";
}

TEST(ManifestEdit, SetsKeysChangingNothingElse) {
  const std::vector<std::pair<std::string, std::string>> values = {{"BLUE", "\"art/BLUE.bmp\""},
                                                                   {"side", "\"art/side.bmp\""}};
  struct Case {
    const char* label;
    std::string before, after;
  } cases[] = {
      {"a key, a comment and a commented key",
       "# top\n[product]\nname = \"T\"\n\n[images]\n# Image 0\nBLUE = \"old.bmp\"  # mine\n# side = \"x\"  (default)\n\n[[files]]\nname = \"U\"\n",
       "# top\n[product]\nname = \"T\"\n\n[images]\n# Image 0\nBLUE = \"art/BLUE.bmp\"  # mine\nside = \"art/side.bmp\"\n\n[[files]]\nname = \"U\"\n"},
      {"no images table", "[product]\nname = \"T\"\n",
       "[product]\nname = \"T\"\n\n[images]\nBLUE = \"art/BLUE.bmp\"\nside = \"art/side.bmp\"\n"},
      {"keys added at the end of the table, line ends kept", "[images]\r\nicon = \"a.ico\"\r\n\r\n[signing]\r\n",
       "[images]\r\nicon = \"a.ico\"\r\nBLUE = \"art/BLUE.bmp\"\r\nside = \"art/side.bmp\"\r\n\r\n[signing]\r\n"},
  };
  // The three cases: a key set in place keeping its trailing comment while a commented key is
  // uncommented and loses its remark; a missing table appended after a blank line; and keys added
  // after the table's last key, before the blank line, with CRLF kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = c.before, error;
    ASSERT_TRUE(SetManifestTableKeys(&text, "images", values, &error)) << error;
    EXPECT_EQ(text, c.after);
  }
  // A key given as a dotted key or inside an inline table is refused, and the text is left exactly
  // as it was.
  for (const char* elsewhere : {"images.BLUE = \"a.bmp\"\n", "images = { BLUE = \"a.bmp\" }\n"}) {
    std::string text = elsewhere, error;
    EXPECT_FALSE(SetManifestTableKeys(&text, "images", values, &error)) << elsewhere;
    EXPECT_NE(error.find("outside a [images] table"), std::string::npos) << error;
    EXPECT_EQ(text, elsewhere);
  }
}

class ArtFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per test name, removed first so that leftovers of an earlier run cannot make a
    // file look already written.
    dir_ = (fs::temp_directory_path() /
            ("mksetup-art-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/product");
    ASSERT_TRUE(WriteBytes(Path("product/Tally.exe"), TextPayload(3000, 9)));
    // A product file and a setup runtime, the inputs init and the build need.
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), MakeRuntime(200000, 70001)));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string dir_;
};

TEST_F(ArtFiles, InitDrawsTheArtNamesItAndBuilds) {
  std::string out, err;
  ASSERT_EQ(RunTool({"init", Path("product"), "-o", Path("tally.toml"), "--publisher", "Tally Works", "--url",
                     "https://tally.example/"},
                    &out, &err),
            ExitDone)
      << err;
  EXPECT_NE(out.find("artwork in"), std::string::npos) << out;
  std::string text = ReadText(Path("tally.toml"));
  Manifest m = LoadManifest(Path("tally.toml"));
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    SCOPED_TRACE(ManifestImageKeys[slot]);
    EXPECT_NE(text.find("\n" + std::string(ManifestImageKeys[slot]) + " = \"art/" + ManifestImageKeys[slot] +
                        ".bmp\"\n"),
              std::string::npos);
    EXPECT_EQ(fs::path(m.images[slot]), fs::path(Path(std::string("art/") + ManifestImageKeys[slot] + ".bmp")));
  }
  for (const char* key : {"side", "side_palette"}) EXPECT_TRUE(fs::exists(Path(std::string("art/") + key + ".bmp")));
  // The publisher's keys and the side pictures are named where the key table has them.
  const std::pair<const char*, const char*> named[] = {{"publisher.name", "name = \"Tally Works\"\n"},
                                                       {"publisher.url", "url = \"https://tally.example/\"\n"},
                                                       {"images.side", "side = \"art/side.bmp\"\n"},
                                                       {"images.side_palette", "side_palette = \"art/side_palette.bmp\"\n"}};
  for (const auto& [key, line] : named) {
    std::string full = key;
    // A line is only expected for keys the manifest key table knows.
    if (FindManifestKey(full.substr(0, full.find('.')), full.substr(full.find('.') + 1)) != nullptr) {
      EXPECT_NE(text.find("\n" + std::string(line)), std::string::npos) << key << "\n" << text;
    }
  }
  // The publisher's name is drawn: MAKER is not blank.
  std::vector<uint8_t> maker = Pixels(ReadFileBytes(Path("art/MAKER.bmp")));
  // Not every byte 255: something other than white was drawn.
  EXPECT_NE(std::count(maker.begin(), maker.end(), 255), static_cast<long>(maker.size()));

  BuildsWithTheRealRuntime(Path("tally.toml"), Path("T.exe"));

  // The same arguments again: the manifest and its artwork are as init would write them.
  std::vector<uint8_t> side = ReadFileBytes(Path("art/side.bmp"));
  ASSERT_EQ(RunTool({"init", Path("product"), "-o", Path("tally.toml"), "--publisher", "Tally Works", "--url",
                     "https://tally.example/"},
                    &out, &err),
            ExitDone)
      << err;
  // A second init with the same arguments reports the manifest as unchanged and rewrites neither
  // it nor the artwork.
  EXPECT_EQ(out.rfind("unchanged " + Path("tally.toml") + ":", 0), 0u) << out;
  EXPECT_EQ(ReadText(Path("tally.toml")), text);
  EXPECT_TRUE(ReadFileBytes(Path("art/side.bmp")) == side);

  // Artwork that differs is never overwritten; the same artwork is no conflict.
  ASSERT_EQ(RunTool({"init", Path("product"), "-o", Path("again.toml"), "--publisher", "Tally Works"}, &out, &err),
            ExitDone)
      << err;
  std::vector<uint8_t> logo = ReadFileBytes(Path("art/LOGO.bmp"));
  // Another name draws another set; init fails, writes no manifest and leaves the existing LOGO as
  // it was.
  EXPECT_EQ(RunTool({"init", Path("product"), "-o", Path("other.toml"), "--name", "Other"}, &out, &err), ExitFailed);
  EXPECT_NE(err.find("init does not overwrite artwork"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(Path("other.toml")));
  EXPECT_TRUE(ReadFileBytes(Path("art/LOGO.bmp")) == logo);
}

TEST_F(ArtFiles, ArtRedrawsForAManifestEditingOnlyItsImageLines) {
  std::string out, err;
  // With --no-art init draws nothing and leaves the image lines commented.
  ASSERT_EQ(RunTool({"init", Path("product"), "-o", Path("tally.toml"), "--no-art"}, &out, &err), ExitDone) << err;
  EXPECT_FALSE(fs::exists(Path("art")));
  std::string before = ReadText(Path("tally.toml"));
  ASSERT_EQ(RunTool({"art", Path("tally.toml"), "--publisher", "Tally Works", "--background", "#2E7D32"}, &out, &err),
            ExitDone)
      << err;
  std::string after = ReadText(Path("tally.toml"));
  // Line for line the same, but each image's commented line, which names it now.
  std::istringstream a(before), b(after);
  std::string lineA, lineB;
  int changed = 0;
  // Walks both texts in step; each differing line must be a commented line whose key is the key of
  // its replacement.
  while (std::getline(a, lineA) && std::getline(b, lineB)) {
    if (lineA == lineB) continue;
    ++changed;
    EXPECT_EQ(lineA.rfind("# ", 0), 0u) << lineA;
    EXPECT_EQ(lineA.substr(2, lineA.find(" = ") - 2), lineB.substr(0, lineB.find(" = "))) << lineB;
  }
  // Neither text has lines left over, so no line was added or removed.
  EXPECT_FALSE(std::getline(a, lineA) || std::getline(b, lineB)) << "as many lines";
  EXPECT_GE(changed, BackgroundImageCount);
  // The colour is the manifest's unless given: the band of the drawn BLUE.
  std::vector<uint8_t> blue = Pixels(ReadFileBytes(Path("art/BLUE.bmp")));
  ASSERT_FALSE(blue.empty());
  // The band asked for, #2E7D32, comes out as the first pixel's red, green and blue.
  EXPECT_EQ(std::vector<int>({blue[0], blue[1], blue[2]}), std::vector<int>({0x2E, 0x7D, 0x32}));
  BuildsWithTheRealRuntime(Path("tally.toml"), Path("T.exe"));

  // Drawing the same again changes nothing; another set needs --force.
  ASSERT_EQ(RunTool({"art", Path("tally.toml"), "--publisher", "Tally Works", "--background", "#2E7D32"}, &out, &err),
            ExitDone)
      << err;
  EXPECT_EQ(ReadText(Path("tally.toml")), after);
  // A different publisher would redraw different artwork, which is refused without --force.
  EXPECT_EQ(RunTool({"art", Path("tally.toml"), "--publisher", "Other"}, &out, &err), ExitFailed);
  EXPECT_NE(err.find("without --force"), std::string::npos) << err;
  EXPECT_EQ(RunTool({"art", Path("tally.toml"), "--publisher", "Other", "--force"}, &out, &err), ExitDone) << err;
  // With --force the pictures are redrawn, but the manifest already names them, so its text is
  // unchanged.
  EXPECT_EQ(ReadText(Path("tally.toml")), after);
}

}  // namespace
