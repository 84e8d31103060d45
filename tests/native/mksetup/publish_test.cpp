// The publisher's side of mksetup: the key table and the manual that carries
// it, init, the version information written into a real runtime, the places
// the runtimes are found, the SHA-256 and the winget fragment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/file_table.h"
#include "build_config.h"
#include "commands.h"
#include "packaging/execution_level.h"
#include "packaging/icon_replace.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "packaging/pe_resources.h"
#include "packaging/runtime_publisher.h"
#include "reading/setup_reader.h"
#include "platform/byte_order.h"
#include "common/sha256.h"
#include "packaging/version_info.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// Copies the file's bytes one for one into a string with no decoding, so the manual and the
// manifests compare byte for byte with what the tool wrote.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test a fresh directory of its own holding a setup.exe built by MakeRuntime. Tests
// pass it as --runtime when a build does not need the real Windows image, and the directory is
// deleted afterwards.
class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test so that tests never share files. remove_all
    // runs first to clear whatever an earlier run left behind if it stopped before TearDown.
    dir_ = (fs::temp_directory_path() /
            ("mksetup-publish-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // An ASSERT inside SetUp ends the test before its body runs, so no test starts without
    // setup.exe in place.
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), MakeRuntime(200000, 70001)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Joins with "/" under dir_. Every file a test writes or reads goes through this, so TearDown's
  // remove_all catches all of them.
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  // Runs the tool in process through RunTool and returns its exit code; out and err may be left
  // null when the test does not look at that stream.
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    return RunTool(std::move(args), out, err);
  }

  // A product folder of made-up files, each given by its path under product/.
  void MakeProduct(const std::vector<std::string>& files) {
    // Nested paths such as "Samples/a.dat" need their parent folders first. The payload's first
    // argument is 3000 plus the path's length, so "A.exe" gives 3005 and files with names of
    // different lengths differ.
    for (const auto& file : files) {
      fs::create_directories(fs::path(Path("product/" + file)).parent_path());
      ASSERT_TRUE(WriteBytes(Path("product/" + file), TextPayload(3000 + file.size(), 9)));
    }
  }

  // The absolute path of this test's directory, set in SetUp and used by Path.
  std::string dir_;
};

// Checks Sha256Hex against fixed lowercase hex digests for four inputs, among them the empty input
// and one of a million bytes.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The trace carries the input's size rather than the input itself, since printing the
    // million-byte case would flood the failure output.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.digest);
  }
}

// The table fixes NumericVersion's rules. It reads up to four dot-separated numbers and ignores
// text after a number ("2.1 beta"). A fifth part is dropped, and a text that starts with no digit
// still succeeds with zeros. 65535 is the largest accepted part and 65536 is refused.
TEST(VersionInfo, NumericVersionFromTheText) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t want[4];
  } cases[] = {
      {"1.0", true, {1, 0, 0, 0}},          {"2.1 beta", true, {2, 1, 0, 0}},
      {"1.2.3.4", true, {1, 2, 3, 4}},      {"1.2.3.4.5", true, {1, 2, 3, 4}},
      {"v1", true, {0, 0, 0, 0}},           {"65535.1", true, {65535, 1, 0, 0}},
      {"65536", false, {0, 0, 0, 0}},       {"3.", true, {3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t got[4];
    EXPECT_EQ(NumericVersion(c.text, got), c.ok);
    // After a refusal the output parts carry no promised value, so they are only compared when
    // NumericVersion succeeds.
    if (!c.ok) continue;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << "part " << i;
  }
}

// Round trip: every field written by EncodeVersionInfo must come back from DecodeVersionInfo,
// including strings with non-ASCII bytes and an empty value.
TEST(VersionInfo, EncodesAndReadsBack) {
  VersionInfo info;
  info.fileVersion[0] = 3;
  info.fileVersion[1] = 14;
  info.fileVersion[3] = 65535;
  info.strings = {{"CompanyName", "Brenvaldt"},
                  {"FileDescription", "Caf\xC3\xA9 Setup"},
                  {"LegalCopyright", "\xC2\xA9 2026 \xF0\x9F\x94\xA5"},
                  {"Empty", ""}};
  std::vector<uint8_t> bytes = EncodeVersionInfo(info);
  // The encoding is padded to a multiple of 4 bytes.
  EXPECT_EQ(bytes.size() % 4, 0u);
  // The first little-endian 16-bit word of the encoding is its total length, so a reader can bound
  // the whole block from its first two bytes.
  EXPECT_EQ(LoadLe16(bytes.data()), bytes.size()) << "the root's length is the whole";
  VersionInfo back;
  ASSERT_TRUE(DecodeVersionInfo(bytes.data(), bytes.size(), &back));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back.fileVersion[i], info.fileVersion[i]);
  EXPECT_EQ(back.strings, info.strings);
  // Cut anywhere, it is refused or read without reading past the end.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    VersionInfo part;
    DecodeVersionInfo(bytes.data(), cut, &part);
  }
}

// The runtime the Windows preset built, when this tree has one.
TEST(VersionInfo, WrittenIntoTheRealRuntime) {
  // An empty read means the Windows runtime was not built in this tree, and the test skips rather
  // than fails.
  std::vector<uint8_t> runtime = ReadBytes(SETUP_RUNTIME32_PATH);
  if (runtime.empty()) GTEST_SKIP() << SETUP_RUNTIME32_PATH << " is not built";
  VersionInfo own;
  ASSERT_TRUE(ReadImageVersion(runtime, &own)) << "the runtime carries a version resource";
  EXPECT_EQ(VersionString(own, "FileVersion"), SETUP_VERSION_TEXT);
  PeResource before;
  // Version resource id 1 is located before the rewrite so that its data offset can be compared
  // afterwards.
  ASSERT_TRUE(FindPeResource(runtime, ResourceTypeVersion, 1, &before));

  // The longest of everything still fits the room the runtime keeps.
  VersionInfo longest;
  longest.strings = {{"CompanyName", VersionString(own, "CompanyName")},
                     {"FileDescription", std::string(31, 'N') + " Setup"},
                     {"FileVersion", std::string(7, 'V')},
                     {"LegalCopyright", std::string(MaxCopyrightLength, 'C')},
                     {"OriginalFilename", std::string(255, 'F')},
                     {"ProductName", std::string(31, 'N')},
                     {"ProductVersion", std::string(7, 'V')}};
  std::vector<uint8_t> image = runtime;
  EXPECT_EQ(WriteImageVersion(&image, longest), "");
  VersionInfo back;
  ASSERT_TRUE(ReadImageVersion(image, &back));
  EXPECT_EQ(back.strings, longest.strings);
  PeResource after;
  ASSERT_TRUE(FindPeResource(image, ResourceTypeVersion, 1, &after));
  // A rewrite keeps the resource at the same offset and leaves the image the same size. The
  // version block therefore has to fit in the room the runtime was built with.
  EXPECT_EQ(after.dataOffset, before.dataOffset) << "rewritten in place";
  EXPECT_EQ(after.size, EncodeVersionInfo(longest).size());
  EXPECT_EQ(image.size(), runtime.size());

  // A 2000-byte Comments string goes beyond that room, and the refusal message names the space the
  // runtime reserves.
  longest.strings.emplace_back("Comments", std::string(2000, 'x'));
  std::string why = WriteImageVersion(&image, longest);
  EXPECT_NE(why.find("the runtime reserves"), std::string::npos) << why;
  std::vector<uint8_t> notPe = MakeRuntime(5000, 100);
  // An image from MakeRuntime has no version resource, so the write is refused with this exact
  // message.
  EXPECT_EQ(WriteImageVersion(&notPe, longest), "the runtime has no version resource");
}

// The application manifest's bytes of an image, or empty.
std::string ManifestResourceOf(const std::vector<uint8_t>& image) {
  PeResource resource;
  if (!FindPeResource(image, ResourceTypeManifest, ApplicationManifestId, &resource)) return "";
  return std::string(reinterpret_cast<const char*>(image.data() + resource.dataOffset), resource.size);
}

// The runtime asks for administrator rights; a setup that may install for the
// user alone gets the same manifest with asInvoker, in the runtime's room.
TEST(ExecutionLevel, WrittenIntoTheRealRuntime) {
  std::vector<uint8_t> runtime = ReadBytes(SETUP_RUNTIME32_PATH);
  if (runtime.empty()) GTEST_SKIP() << SETUP_RUNTIME32_PATH << " is not built";
  // The runtime as built asks for administrator rights.
  EXPECT_EQ(ReadExecutionLevel(runtime), LevelRequireAdministrator);
  std::vector<uint8_t> image = runtime;
  ASSERT_EQ(WriteExecutionLevel(&image, LevelAsInvoker), "");
  EXPECT_EQ(ReadExecutionLevel(image), LevelAsInvoker);
  std::string before = ManifestResourceOf(runtime), after = ManifestResourceOf(image);
  size_t at = before.find(LevelRequireAdministrator);
  ASSERT_NE(at, std::string::npos);
  // The expected manifest is the original with only the level text swapped; every byte before and
  // after it stays the same.
  EXPECT_EQ(after, before.substr(0, at) + LevelAsInvoker + before.substr(at + std::strlen(LevelRequireAdministrator)));
  // The image keeps its size even though the manifest resource's content becomes shorter by the
  // difference between the two level texts.
  EXPECT_EQ(image.size(), runtime.size());
  // A level longer than the runtime's room is refused, the image left as it was.
  image = runtime;
  // A level as long as the whole manifest cannot fit. The message names the reserved byte count
  // (the manifest's size), and the image must be byte-identical afterwards, so a refusal writes
  // nothing.
  std::string why = WriteExecutionLevel(&image, std::string(before.size(), 'x'));
  EXPECT_NE(why.find("the runtime reserves " + std::to_string(before.size())), std::string::npos) << why;
  EXPECT_EQ(image, runtime);

  // An image from MakeRuntime carries no manifest: reading gives an empty level and writing is
  // refused with this message.
  std::vector<uint8_t> standIn = MakeRuntime(5000, 100);
  EXPECT_EQ(ReadExecutionLevel(standIn), "");
  EXPECT_EQ(WriteExecutionLevel(&standIn, LevelAsInvoker),
            "the runtime has no application manifest with a requestedExecutionLevel");
}

// An .ico file of the given images, as icon tools write it.
std::vector<uint8_t> IconFile(const std::vector<IconImage>& images) {
  // Six header bytes plus a 16-byte directory entry per image; the image bytes are appended after
  // all the entries.
  std::vector<uint8_t> file(6 + 16 * images.size(), 0);
  // The header word at offset 2 is the file's type, written as 1; the word at offset 4 is the
  // image count.
  PutLe16(&file, 2, 1);
  PutLe16(&file, 4, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    // Each entry stores its image's byte length at offset 8 and its file offset at offset 12. The
    // offset is taken from file.size() before the insert. For images of 100 and 200 bytes the
    // directory is 38 bytes, so they land at 38 and 138.
    PutLe32(&file, 6 + 16 * i + 8, static_cast<uint32_t>(images[i].bytes.size()));
    PutLe32(&file, 6 + 16 * i + 12, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), images[i].bytes.begin(), images[i].bytes.end());
  }
  return file;
}

TEST(Icons, ReplaceTheRuntimesGroupsOnlyWhenTheSlotsMatch) {
  std::vector<uint8_t> runtime = ReadBytes(SETUP_RUNTIME32_PATH);
  if (runtime.empty()) GTEST_SKIP() << SETUP_RUNTIME32_PATH << " is not built";
  std::vector<IconImage> product;
  // The example product's icon file must hold six images, one for each slot the runtime's icon
  // groups have.
  ASSERT_EQ(ReadIconFile(ReadBytes(std::string(SOURCE_DIR) + "/examples/cindervane/cindervane.ico"), &product), "");
  ASSERT_EQ(product.size(), 6u);
  // The product's images differ from the runtime's, so the replacement shows.
  for (auto& image : product) image.bytes.back() ^= 0x5A;

  // Both the setup group and the uninstall group are replaced the same way, each starting from a
  // fresh copy of the runtime.
  for (uint16_t group : {SetupIconGroup, UninstallIconGroup}) {
    SCOPED_TRACE(group);
    std::vector<uint8_t> image = runtime;
    ASSERT_EQ(ReplaceIconGroup(&image, group, product), "");
    EXPECT_EQ(image.size(), runtime.size());
    PeResource directory;
    ASSERT_TRUE(FindPeResource(image, ResourceTypeGroupIcon, group, &directory));
    for (size_t i = 0; i < product.size(); ++i) {
      PeResource icon;
      // A group icon directory is a 6-byte header followed by 14-byte entries, each with its
      // icon's resource id at offset 12; the id leads to the icon's own resource.
      uint16_t id = LoadLe16(&image[directory.dataOffset + 6 + 14 * i + 12]);
      ASSERT_TRUE(FindPeResource(image, ResourceTypeIcon, id, &icon));
      std::vector<uint8_t> stored(image.begin() + icon.dataOffset, image.begin() + icon.dataOffset + icon.size);
      bool found = false;
      // Any product image is accepted rather than the one at index i, because images are matched
      // to the runtime's slots by size and depth, not necessarily in file order.
      for (const auto& want : product) found = found || stored == want.bytes;
      EXPECT_TRUE(found) << "icon " << id << " holds one of the product's images";
    }
  }

  struct Case {
    const char* label;
    std::vector<IconImage> images;
    const char* message;
  } cases[] = {
      {"one image", {product[0]},
       "has 48 x 48 4-bit; the icon it replaces needs exactly 48 x 48 4-bit, 32 x 32 4-bit, 16 x 16 4-bit, "
       "48 x 48 32-bit, 32 x 32 32-bit, 16 x 16 32-bit"},
      {"an image too large", product, "bytes; the one it replaces has"},
  };
  // Only the second case's copy grows by 4 bytes, in its third image, after the table is built.
  // That image then no longer fits the slot it replaces, while the other five still do.
  cases[1].images[2].bytes.resize(cases[1].images[2].bytes.size() + 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = runtime;
    std::string why = ReplaceIconGroup(&image, SetupIconGroup, c.images);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    // On every refusal the image must stay byte-identical to the runtime.
    EXPECT_EQ(image, runtime) << "nothing written";
  }
  std::vector<IconImage> back;
  // Writing the images with IconFile and reading them back must describe them the same way.
  ASSERT_EQ(ReadIconFile(IconFile(product), &back), "");
  EXPECT_EQ(DescribeIcons(back), DescribeIcons(product));
  // A six-byte header whose type word is 2, not the 1 that IconFile writes, is refused as not an
  // icon file.
  EXPECT_EQ(ReadIconFile({0, 0, 2, 0, 1, 0}, &back), "is not an icon (.ico) file");
}

// An icon that does not match the runtime's slots makes build exit with a usage error that names
// the manifest key. No setup is written in that case.
TEST_F(PublishTest, BuildRefusesAnIconThatDoesNotFitByItsKey) {
  if (!fs::exists(SETUP_RUNTIME32_PATH)) GTEST_SKIP() << SETUP_RUNTIME32_PATH << " is not built";
  fs::create_directories(Path("files"));
  fs::create_directories(Path("art"));
  ASSERT_TRUE(WriteFixtureProduct(dir_));
  std::vector<IconImage> product;
  ASSERT_EQ(ReadIconFile(ReadBytes(std::string(SOURCE_DIR) + "/examples/cindervane/cindervane.ico"), &product), "");
  // product[2] is the 16 x 16 4-bit image, as the expected message shows, so this icon file holds
  // that image alone.
  ASSERT_TRUE(WriteBytes(Path("art/small.ico"), IconFile({product[2]})));
  std::string out, err;
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "--runtime", SETUP_RUNTIME32_PATH, "-o", Path("S.exe"), "-q", "--set",
                 "images.icon=" + Path("art/small.ico")},
                &out, &err),
            ExitUsage);
  EXPECT_NE(err.find("images.icon has 16 x 16 4-bit; the icon it replaces needs exactly 48 x 48 4-bit"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(Path("S.exe")));
  // The full six-image icon fits both icon keys, and the same build then succeeds.
  ASSERT_TRUE(WriteBytes(Path("art/product.ico"), IconFile(product)));
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "--runtime", SETUP_RUNTIME32_PATH, "-o", Path("S.exe"), "-q", "--set",
                 "images.icon=" + Path("art/product.ico"), "--set", "images.uninstall_icon=" + Path("art/product.ico")},
                &out, &err),
            ExitDone)
      << err;
}

TEST_F(PublishTest, InfoShowsTheVersionInformationBuildWrote) {
  if (!fs::exists(SETUP_RUNTIME32_PATH)) GTEST_SKIP() << SETUP_RUNTIME32_PATH << " is not built";
  fs::create_directories(Path("files"));
  fs::create_directories(Path("art"));
  ASSERT_TRUE(WriteFixtureProduct(dir_));
  std::string out, err;
  ASSERT_EQ(Run({"build", Path("manifest.toml"), "--runtime", SETUP_RUNTIME32_PATH, "-o", Path("Cinder Setup.exe"), "-q",
                 "--set", "product.version=1.2.3b", "--set", "product.copyright=\xC2\xA9 2026 Brenvaldt"},
                &out, &err),
            ExitDone)
      << err;
  ASSERT_EQ(Run({"info", Path("Cinder Setup.exe")}, &out, &err), ExitDone) << err;
  for (const char* line : {"# version information 1.2.3.0:", "#   ProductName: Cindervane", "#   ProductVersion: 1.2.3b",
                           "#   FileDescription: Cindervane Setup", "#   LegalCopyright: \xC2\xA9 2026 Brenvaldt",
                           "#   OriginalFilename: Cinder Setup.exe", "copyright = \"\xC2\xA9 2026 Brenvaldt\""})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  // The JSON form carries the same version information under "version_info", with the numeric
  // version first.
  ASSERT_EQ(Run({"info", "--json", Path("Cinder Setup.exe")}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("\"version_info\": {\"version\": \"1.2.3.0\", \"CompanyName\": "), std::string::npos) << out;
  ASSERT_EQ(Run({"info", "--winget", Path("Cinder Setup.exe")}, &out, &err), ExitDone) << err;
  // The winget fragment reports x86 because this build used the 32-bit runtime.
  EXPECT_NE(out.find("Architecture: x86\n"), std::string::npos) << out;
  // Publisher comes from the runtime's publisher block, not from the manifest.
  EXPECT_NE(out.find("Publisher: \""), std::string::npos) << "the runtime's publisher: " << out;
}

// The runtime a Windows preset built: the 32-bit one, else the 64-bit one; empty when neither is.
std::vector<uint8_t> BuiltRuntime() {
  // The 32-bit runtime is preferred; the 64-bit one is read only when the 32-bit read comes back
  // empty.
  std::vector<uint8_t> runtime = ReadBytes(SETUP_RUNTIME32_PATH);
  return runtime.empty() ? ReadBytes(SETUP_RUNTIME64_PATH) : runtime;
}

// The side pictures: replaced in place by BMPs of the runtime's size and depth
// only; the runtime's publisher block carries its build-time values.
TEST(SidePictures, ReplaceTheRuntimesOnlyWithTheSameSizeAndDepth) {
  std::vector<uint8_t> runtime = BuiltRuntime();
  if (runtime.empty()) GTEST_SKIP() << "no runtime is built";
  PublisherTexts own;
  ASSERT_EQ(ReadImagePublisher(runtime, &own), "");
  // The publisher block holds the name and URL the runtime was built with.
  EXPECT_STREQ(own.name, SETUP_PUBLISHER_NAME);
  EXPECT_STREQ(own.url, SETUP_PUBLISHER_URL);

  // The plain side picture and the palette side picture are each replaced by an altered copy of
  // their own source file.
  for (auto [id, file] : {std::pair<uint16_t, const char*>{SideBitmap, "side.bmp"}, {SidePaletteBitmap, "side_palette.bmp"}}) {
    SCOPED_TRACE(file);
    // The runtime's own picture with its colours inverted.
    std::vector<uint8_t> side = ReadBytes(std::string(SOURCE_DIR) + "/resources/art/" + file);
    // 54 bytes is the 14-byte BMP file header plus the 40-byte info header. The colour count lies
    // at file offset 46, and the loop inverts that many 4-byte entries after the headers, so only
    // the colour table changes.
    ASSERT_GT(side.size(), 54u);
    for (size_t i = 54; i < 54 + 4 * size_t{LoadLe32(&side[46])}; ++i) side[i] = static_cast<uint8_t>(~side[i]);
    std::vector<uint8_t> image = runtime;
    PeResource before, after;
    ASSERT_TRUE(FindPeResource(image, ResourceTypeBitmap, id, &before));
    ASSERT_EQ(ReplaceBitmapResource(&image, id, side), "");
    ASSERT_TRUE(FindPeResource(image, ResourceTypeBitmap, id, &after));
    EXPECT_EQ(after.dataOffset, before.dataOffset) << "in place";
    // The resource stores the BMP without its 14-byte file header, so it must equal the file from
    // byte 14 on, written at the same offset.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + after.dataOffset, image.begin() + after.dataOffset + after.size),
              std::vector<uint8_t>(side.begin() + 14, side.end()));
    EXPECT_EQ(image.size(), runtime.size());
  }

  // 256 colour entries make a colour table larger than the runtime picture's, while the size and
  // depth still match.
  std::vector<uint32_t> colours(256, 0x102030);
  struct Case {
    const char* label;
    std::vector<uint8_t> bmp;
    std::string why;
  } cases[] = {
      {"24 bits", MakeBitmap(129, 190, {}, 1), "is 129 x 190 24-bit; the picture it replaces needs exactly 129 x 190 8-bit"},
      {"another size", MakeBitmap(130, 190, FixturePalette(), 1),
       "is 130 x 190 8-bit; the picture it replaces needs exactly 129 x 190 8-bit"},
      {"a larger colour table", MakeBitmap(129, 190, colours, 1), "bytes of picture (its colour table is larger)"},
      {"no BMP", {'n', 'o'}, "is not a BMP file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = runtime;
    // Every case targets SideBitmap. The image must stay unchanged whatever the reason for the
    // refusal.
    std::string why = ReplaceBitmapResource(&image, SideBitmap, c.bmp);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(image, runtime) << "left as it was";
  }
}

// The key table between the two markers in the manual must equal FormatManifestKeys exactly, so
// any change to the table fails here until the manual is updated.
TEST(ManifestKeys, TheManualCarriesTheTable) {
  std::string manual = ReadText(std::string(SOURCE_DIR) + "/docs/manual.md");
  const std::string begin = "<!-- manifest-help begin -->\n", end = "<!-- manifest-help end -->";
  size_t from = manual.find(begin), to = manual.find(end);
  ASSERT_NE(from, std::string::npos) << "docs/manual.md has no " << begin;
  ASSERT_NE(to, std::string::npos);
  // The compared text starts just after the begin marker's newline and runs up to the end marker.
  EXPECT_EQ(manual.substr(from + begin.size(), to - from - begin.size()), FormatManifestKeys())
      << "paste the output of `mksetup manifest-help` between the markers";
}

// A record text slot of N bytes holds at most N - 1 bytes of text, presumably leaving one byte for
// a terminator. A 32-byte slot must therefore be listed as "31 bytes", as product.name is.
TEST(ManifestKeys, EveryRecordTextHasItsLimitFromTheRecord) {
  for (size_t i = 0; i < RecordTextSlotCount; ++i) {
    std::string key = RecordTextSlots[i].key;
    SCOPED_TRACE(key);
    // Slot keys read "section.name" and are split at the first dot for the lookup.
    const ManifestKey* known = FindManifestKey(key.substr(0, key.find('.')), key.substr(key.find('.') + 1));
    ASSERT_NE(known, nullptr) << "the table lacks a key the record stores";
    EXPECT_EQ(ManifestKeyLimit(*known), std::to_string(RecordTextSlots[i].size - 1) + " bytes");
  }
}

// Checks that every table row points at the storage its value is read into. That kind of storage
// depends on whether the row belongs to the files section, a bracketed format-2 row, an image
// slot, or a plain typed key.
TEST(ManifestKeys, EveryKeyNamesTheMemberItsValueLivesIn) {
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    const ManifestKey& key = ManifestKeys[i];
    SCOPED_TRACE(ManifestKeyName(key));
    const ManifestKeyValue& v = key.value;
    if (std::string(key.section) == "[files]") {
      EXPECT_NE(v.file, nullptr);
      continue;
    }
    if (key.section[0] == '[') {
      // A format-2 row's key, which its row's reader fills.
      EXPECT_TRUE(v.text == nullptr && v.flag == nullptr && v.number == nullptr && v.file == nullptr);
      continue;
    }
    // Image keys are found by index, and the index must name the same key in ManifestImageKeys.
    if (v.image >= 0) {
      ASSERT_LT(v.image, BackgroundImageCount);
      EXPECT_STREQ(key.name, ManifestImageKeys[v.image]) << "the image's slot";
      continue;
    }
    switch (key.type()) {
      case ManifestKeyType::Text:
      case ManifestKeyType::Path: EXPECT_NE(v.text, nullptr); break;
      case ManifestKeyType::Bool: EXPECT_NE(v.flag, nullptr); break;
      case ManifestKeyType::Colour: EXPECT_NE(v.colour, nullptr); break;
      case ManifestKeyType::Titles: EXPECT_NE(v.titles, nullptr); break;
      case ManifestKeyType::Number: EXPECT_NE(v.number, nullptr); break;
      // A list is only valid inside a row, so a plain key of list type fails the test.
      case ManifestKeyType::List: ADD_FAILURE() << "a list outside a row"; break;
    }
  }
  // Each member has one key.
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    // ManifestKeyOf returns a single row for a text member, so this fails if two rows share one
    // member.
    if (ManifestKeys[i].value.text != nullptr) {
      EXPECT_EQ(ManifestKeyOf(ManifestKeys[i].value.text), &ManifestKeys[i]);
    }
  }
}

TEST_F(PublishTest, InitWritesAManifestThatBuildsUnchanged) {
  // Samples/b.dat is created before a.dat, so the order checked below comes from sorting and not
  // from creation order.
  MakeProduct({"Harbour.exe", "Readme.txt", "Harbour.hlp", "Samples/b.dat", "Samples/a.dat"});
  std::string out, err;
  ASSERT_EQ(Run({"init", Path("product"), "-o", Path("harbour.toml"), "--version", "2.5"}, &out, &err), ExitDone)
      << err;
  std::string text = ReadText(Path("harbour.toml"));
  // Every key of the table is there, written or shown commented with its
  // default; a format-1 manifest holds none of format 2's.
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    SCOPED_TRACE(ManifestKeyName(ManifestKeys[i]));
    // A format-1 manifest leaves out every format-2 key, so those rows are skipped.
    if (IsFormat2Key(ManifestKeys[i])) continue;
    std::string line = std::string(ManifestKeys[i].name) + " = ";
    // The leading newline anchors the match at the start of a line, either as a set key or as a
    // commented "# " line showing its default.
    EXPECT_TRUE(text.find("\n" + line) != std::string::npos || text.find("\n# " + line) != std::string::npos)
        << text;
  }
  Manifest m = LoadManifest(Path("harbour.toml"));
  EXPECT_EQ(m.productName, "Harbour");
  EXPECT_EQ(m.productVersion, "2.5");
  // The window class is the product name followed by "Window".
  EXPECT_EQ(m.windowClass, "HarbourWindow");
  std::vector<std::string> names;
  for (const auto& file : m.files) names.push_back(file.name);
  // The uninstaller the build adds comes first, then the main program, then the others in name
  // order, and samples last.
  EXPECT_EQ(names, (std::vector<std::string>{"Uninst.exe", "Harbour.exe", "Harbour.hlp", "Readme.txt", "a.dat",
                                             "b.dat"}))
      << "the program first, then the others in name order, samples last";
  EXPECT_EQ(fs::path(m.files[4].source), fs::path(Path("product/Samples/a.dat")));

  // A setup may not be produced here, so the manifest comparison that follows runs only when H.exe
  // exists.
  BuildsWithTheRealRuntime(Path("harbour.toml"), Path("H.exe"));
  // A format-1 setup asks for administrator rights with the runtime's own bytes.
  if (fs::exists(Path("H.exe"))) {
    EXPECT_EQ(ManifestResourceOf(ReadBytes(Path("H.exe"))), ManifestResourceOf(ReadBytes(SETUP_RUNTIME32_PATH)));
  }
  // Run again without --version, init would write different text, so it refuses with ExitFailed
  // and leaves the first manifest as it was.
  ASSERT_EQ(Run({"init", Path("product"), "-o", Path("harbour.toml")}, &out, &err), ExitFailed);
  EXPECT_NE(err.find("does not overwrite"), std::string::npos) << err;
  EXPECT_EQ(ReadText(Path("harbour.toml")), text);

  // The same folder gives the same manifest.
  ASSERT_EQ(Run({"init", Path("product"), "-o", Path("again.toml"), "--version", "2.5"}, &out, &err), ExitDone);
  std::string again = ReadText(Path("again.toml"));
  // Only the text from "[product]" on is compared between the two runs.
  EXPECT_EQ(again.substr(again.find("[product]")), text.substr(text.find("[product]")));
}

TEST_F(PublishTest, InitRefusesWhatHasNoPlace) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {"two programs", {"A.exe", "B.exe"}, {}, "holds 2 programs (.exe) beside each other; name the main program with --main"},
      {"no program", {"Readme.txt"}, {}, "holds 0 programs"},
      {"a main program that is not there", {"A.exe"}, {"--main", "B.exe"}, "--main \"B.exe\" is not a file right in"},
      {"three files beside the program", {"A.exe", "1.txt", "2.txt", "3.txt"}, {}, "holds 3 files beside the main program; a setup installs at most 2"},
      {"samples with too few files beside", {"A.exe", "1.txt", "Samples/s.dat"}, {}, "samples begin at file 4"},
      {"another folder", {"A.exe", "docs/x.txt"}, {}, "is a folder; a setup installs files into the product's folder and its Samples folder only"},
      {"a name too long", {"A.exe"}, {"--name", std::string(40, 'N').c_str()}, "product.name is 40 bytes; the limit is 31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Path("product"));
    MakeProduct(c.files);
    // Format 1 asked for: without it, a folder that does not fit takes format 2.
    std::vector<std::string> args = {"init", Path("product"), "-o", Path("m.toml"), "--format", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string out, err;
    EXPECT_EQ(Run(args, &out, &err), ExitUsage);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Every refusal must leave no manifest behind.
    EXPECT_FALSE(fs::exists(Path("m.toml"))) << "nothing is written";
  }
  // --main picks one of several programs.
  fs::remove_all(Path("product"));
  MakeProduct({"A.exe", "B.exe"});
  std::string err;
  // With --main naming one of two programs, init succeeds with its default format.
  EXPECT_EQ(Run({"init", Path("product"), "-o", Path("m.toml"), "--main", "B.exe", "--name", "Bee"}, nullptr, &err),
            ExitDone)
      << err;
  // The chosen program is the first file entry, with its source line directly after.
  EXPECT_NE(ReadText(Path("m.toml")).find("name = \"B.exe\"\nsource"), std::string::npos);
}

TEST_F(PublishTest, InitTakesFormat2ForAFolderFormat1CannotHold) {
  // Nested folders cannot be held by format 1, so init picks format 2 on its own and explains why
  // on stderr.
  MakeProduct({"bin/Harbour.exe", "Readme.txt", "docs/guides/Start.txt", "data/sample maps/North Sea.map"});
  std::string out, err;
  ASSERT_EQ(Run({"init", Path("product"), "-o", Path("harbour.toml"), "--no-art"}, &out, &err), ExitDone) << err;
  EXPECT_NE(err.find("format 2 (a file table): \""), std::string::npos) << "says which and why: " << err;
  EXPECT_NE(err.find("is a folder"), std::string::npos) << err;
  // Five files: the four in the folder plus the uninstaller.
  EXPECT_EQ(out, "wrote " + Path("harbour.toml") + ": 5 files, main program bin/Harbour.exe\n");
  Manifest m = LoadManifest(Path("harbour.toml"));
  EXPECT_EQ(m.format, 2);
  EXPECT_EQ(m.productName, "Harbour");
  EXPECT_EQ(m.uninstaller, "Uninst.exe");
  ASSERT_EQ(m.trees.size(), 1u);
  // The single tree is written with emptyFolders set.
  EXPECT_TRUE(m.trees[0].emptyFolders);
  BuildsWithTheRealRuntime(Path("harbour.toml"), Path("H.exe"));
  // Per machine by default: the runtime's manifest, byte for byte.
  if (fs::exists(Path("H.exe"))) {
    EXPECT_EQ(ManifestResourceOf(ReadBytes(Path("H.exe"))), ManifestResourceOf(ReadBytes(SETUP_RUNTIME32_PATH)));
    // A setup installed per machine keeps the runtime's manifest byte for byte, so it still asks
    // for administrator rights.
    EXPECT_EQ(ReadExecutionLevel(ReadBytes(Path("H.exe"))), LevelRequireAdministrator);
  }

  // --format 2 takes a flat folder as a tree too; --format 1 refuses the folder above.
  fs::remove_all(Path("product"));
  MakeProduct({"Tally.exe"});
  // An explicit --format 2 takes even a flat folder, and the message gives the option as the
  // reason.
  ASSERT_EQ(Run({"init", Path("product"), "-o", Path("flat.toml"), "--no-art", "--format", "2"}, &out, &err), ExitDone)
      << err;
  EXPECT_NE(err.find("format 2 (a file table): --format 2"), std::string::npos) << err;
  EXPECT_EQ(LoadManifest(Path("flat.toml")).format, 2);
}

TEST_F(PublishTest, InitNamesTheFolderLimitsInItsOwnWords) {
  std::vector<std::string> thirty = {"A.exe", "1.txt", "2.txt"};
  // The program, 2 files beside it and 27 samples make 30 files. The limit is 23, so the message
  // asks for 7 to be moved out.
  for (int i = 1; i <= 27; ++i) thirty.push_back("Samples/s" + std::to_string(i) + ".dat");
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"thirty files", thirty, {},
       "mksetup: init: \"" + Path("product") +
           "\" holds 30 files (the main program, 2 beside it and 27 in Samples); a setup carries at most 23 of the "
           "product's files, besides the uninstaller it builds: move 7 of them out of the folder\n"},
      {"a name too long", {"A.exe"}, {"--name", std::string(40, 'N')},
       "mksetup: product.name is 40 bytes; the limit is 31\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Path("product"));
    MakeProduct(c.files);
    std::vector<std::string> args = {"init", Path("product"), "-o", Path("m.toml"), "--no-art", "--format", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string out, err;
    EXPECT_EQ(Run(args, &out, &err), ExitUsage);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The manifest was never written, so no line of it is named.
    EXPECT_EQ(err.find(Path("m.toml")), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("m.toml")));
  }
}

TEST_F(PublishTest, InitRunAgainKeepsTheSameManifestAndRefusesAnother) {
  MakeProduct({"Harbour.exe", "Readme.txt"});
  std::vector<std::string> args = {"init", Path("product"), "-o", Path("m.toml"), "--no-art", "--version", "2.5"};
  std::string out, err;
  ASSERT_EQ(Run(args, &out, &err), ExitDone) << err;
  std::string text = ReadText(Path("m.toml"));

  // An identical rerun succeeds and reports "unchanged" on stdout with nothing on stderr. The 3
  // files are the two in the folder plus the uninstaller.
  EXPECT_EQ(Run(args, &out, &err), ExitDone) << err;
  EXPECT_EQ(out, "unchanged " + Path("m.toml") + ": 3 files, main program Harbour.exe\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadText(Path("m.toml")), text);

  // Changing only the version makes the new text differ, so init refuses with the exact message
  // and leaves the file untouched.
  args.back() = "2.6";
  EXPECT_EQ(Run(args, &out, &err), ExitFailed);
  EXPECT_EQ(err, "mksetup: init: \"" + Path("m.toml") + "\" exists; init does not overwrite a manifest\n");
  EXPECT_EQ(ReadText(Path("m.toml")), text);
}

TEST_F(PublishTest, RuntimesAreFoundWhereTheyAreInstalled) {
  fs::create_directories(Path("usr/bin"));
  fs::create_directories(Path("usr/share/mksetup"));
  std::string bin = Path("usr/bin");
  // With no runtime anywhere, an empty path is returned.
  EXPECT_EQ(LocateRuntime(bin, 32), "");
  ASSERT_TRUE(WriteBytes(Path("usr/share/mksetup/setup32.exe"), MakeRuntime(200000, 70001)));
  // From a bin folder, the runtime is found as setup32.exe under the sibling share/mksetup. Asking
  // for 64 bits does not return the 32-bit file.
  EXPECT_EQ(fs::path(LocateRuntime(bin, 32)), fs::path(Path("usr/share/mksetup/setup32.exe")));
  EXPECT_EQ(LocateRuntime(bin, 64), "");
  // Beside the program comes first.
  ASSERT_TRUE(WriteBytes(Path("usr/bin/setup32.exe"), MakeRuntime(200000, 70001)));
  // A runtime beside the program wins over the one under share/mksetup.
  EXPECT_EQ(fs::path(LocateRuntime(bin, 32)), fs::path(Path("usr/bin/setup32.exe")));

  // A build tree's layout: build/native/tools/mksetup finds build/win64/resources/setup.exe.
  fs::create_directories(Path("build/native/tools/mksetup"));
  fs::create_directories(Path("build/win64/resources"));
  ASSERT_TRUE(WriteBytes(Path("build/win64/resources/setup.exe"), MakeRuntime(1000, 10)));
  // From the build tree's tool folder the 64-bit runtime is found as setup.exe under
  // win64/resources.
  EXPECT_EQ(fs::path(LocateRuntime(Path("build/native/tools/mksetup"), 64)),
            fs::path(Path("build/win64/resources/setup.exe")));
}

TEST_F(PublishTest, BuildEndsWithTheDigestAndInfoGivesWinget) {
  fs::create_directories(Path("files"));
  fs::create_directories(Path("art"));
  ASSERT_TRUE(WriteFixtureProduct(dir_));
  std::string out, err;
  // The build uses the setup.exe that SetUp wrote as its runtime.
  ASSERT_EQ(Run({"build", Path("manifest.toml"), "--runtime", Path("setup.exe"), "-o", Path("S.exe")}, &out, &err),
            ExitDone)
      << err;
  // The digest of the bytes actually written must appear in the build's normal output as "sha256 "
  // followed by the lowercase hex digest.
  std::string digest = Sha256OfFile(Path("S.exe"));
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_NE(out.find("sha256 " + digest + "\n"), std::string::npos) << out;

  ASSERT_EQ(Run({"build", Path("manifest.toml"), "--runtime", Path("setup.exe"), "-o", Path("S.exe"), "--json"},
                &out, &err),
            ExitDone)
      << err;
  // rfind with position 0 is a starts-with check: the JSON output must begin with the setup
  // object.
  EXPECT_EQ(out.rfind("{\"setup\": ", 0), 0u) << out;
  EXPECT_NE(out.find("\"sha256\": \"" + digest + "\""), std::string::npos) << "the same bytes again: " << out;
  // --json writes no progress to stderr, and -q below silences both streams.
  EXPECT_EQ(err, "") << "no progress with --json";
  EXPECT_EQ(Run({"build", Path("manifest.toml"), "--runtime", Path("setup.exe"), "-o", Path("S.exe"), "-q"}, &out,
                &err),
            ExitDone);
  EXPECT_EQ(out + err, "") << "quiet";

  ASSERT_EQ(Run({"info", "--winget", Path("S.exe")}, &out, &err), ExitDone) << err;
  std::string upper = digest;
  // winget's InstallerSha256 is compared in uppercase hex, so the lowercase digest is raised; the
  // unsigned char cast keeps toupper's argument in its valid range.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // These are the lines the winget fragment must contain for this setup: the silent, directory and
  // log switches, return codes mapped to responses, and the product's code, name and version.
  for (const std::string& line :
       {std::string("InstallerType: exe"), "InstallerSha256: " + upper, std::string("Scope: machine"),
        std::string("ElevationRequirement: elevationRequired"),
        std::string("Silent: /VERYSILENT /SUPPRESSMSGBOXES"), std::string("SilentWithProgress: /SILENT /SUPPRESSMSGBOXES"),
        std::string("InstallLocation: /DIR=\"<INSTALLPATH>\""), std::string("Log: /LOG=\"<LOGPATH>\""),
        std::string("InstallerReturnCode: 2\n        ReturnResponse: cancelledByUser"),
        std::string("InstallerReturnCode: 5\n        ReturnResponse: cancelledByUser"),
        std::string("InstallerReturnCode: 4\n        ReturnResponse: contactSupport"),
        std::string("    ProductCode: \"Cindervane\""), std::string("DisplayName: \"Cindervane\""),
        std::string("DisplayVersion: \"1.0\"")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  }
}

TEST_F(PublishTest, ManifestHelpPrintsTheTable) {
  std::string out;
  // manifest-help prints exactly FormatManifestKeys, which the manual's table is also checked
  // against.
  ASSERT_EQ(Run({"manifest-help"}, &out), ExitDone);
  EXPECT_EQ(out, FormatManifestKeys());
  // Two sample rows fix the table's columns: key, type, limit and default.
  EXPECT_NE(out.find("| `product.name` | text | 31 bytes | (required) |"), std::string::npos) << out;
  EXPECT_NE(out.find("| `images.LOGO` | path | BMP, 226 x 153 | bundled |"), std::string::npos) << out;
}

// One winget installer per scope a setup offers, each with the switch that
// chooses it and the rights it needs.
TEST(Winget, OneInstallerPerOfferedScope) {
  // Each expected installer is written as "scope|switch|elevation", with empty fields where none
  // is given.
  struct Case {
    const char* what;
    uint16_t flags;
    std::vector<std::string> installers;  // scope, switch, elevation
  } cases[] = {
      {"machine only", MarkerScopeMachine, {"machine||elevationRequired"}},
      {"user only", MarkerScopeUser, {"user||"}},
      {"either", MarkerScopeEither, {"user|/CURRENTUSER|", "machine|/ALLUSERS|elevatesSelf"}},
      {"either, per user by default", MarkerScopeEither | MarkerDefaultPerUser,
       {"user|/CURRENTUSER|", "machine|/ALLUSERS|elevatesSelf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    for (const auto& i : WingetInstallersOf(c.flags)) got.push_back(i.scope + "|" + i.scopeSwitch + "|" + i.elevation);
    EXPECT_EQ(got, c.installers);
  }
}

}  // namespace
