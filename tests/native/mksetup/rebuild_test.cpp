// A built setup taken apart with `extract` and described with `info` builds
// again into the same bytes: the demo, and a made-up product with its own side
// pictures and icons, with each runtime this tree has built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/sha256.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "platform/byte_order.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mksetup-rebuild-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& relative) const { return (dir_ / relative).string(); }

  // Builds the manifest with the runtime into setup, extracts it, writes its
  // info as a manifest beside the extracted files and builds that; the two
  // setups must be the same file.
  void ExpectRebuildsTheSame(const std::string& runtime, const std::string& width,
                             std::vector<std::string> build) {
    std::string setup = Path(width + "/ProductSetup.exe");
    std::string src = Path(width + "/src");
    fs::create_directories(src);
    std::string out, err;
    build.insert(build.end(), {"--runtime", runtime, "-o", setup, "-q"});
    ASSERT_EQ(RunTool(build, &out, &err), 0) << err;
    ASSERT_EQ(RunTool({"extract", setup, "-C", src}, &out, &err), 0) << err;
    ASSERT_EQ(RunTool({"info", setup}, &out, &err), 0) << err;
    EXPECT_NE(out.find("runtime = \"" + width + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("output = \"ProductSetup.exe\"\n"), std::string::npos) << out;
    ASSERT_TRUE(WriteBytes(src + "/m.toml", std::vector<uint8_t>(out.begin(), out.end())));
    // The same runtime, found by the width the manifest names when installed;
    // here named by its path.
    ASSERT_EQ(RunTool({"build", src + "/m.toml", "--runtime", runtime, "-q"}, &out, &err), 0) << err;
    EXPECT_EQ(Sha256OfFile(src + "/ProductSetup.exe"), Sha256OfFile(setup));
  }

  fs::path dir_;
};

// The runtimes the Windows presets built, with their widths.
std::vector<std::pair<std::string, std::string>> BuiltRuntimes() {
  std::vector<std::pair<std::string, std::string>> runtimes;
  if (fs::exists(SETUP_RUNTIME32_PATH)) runtimes.emplace_back(SETUP_RUNTIME32_PATH, "32");
  if (fs::exists(SETUP_RUNTIME64_PATH)) runtimes.emplace_back(SETUP_RUNTIME64_PATH, "64");
  return runtimes;
}

TEST_F(RebuildTest, TheDemo) {
  auto runtimes = BuiltRuntimes();
  if (runtimes.empty()) GTEST_SKIP() << "no runtime is built";
  // The demo's program and generated samples come from build trees; stand-ins do here.
  ASSERT_TRUE(WriteBytes(Path("Cindervane.exe"), TextPayload(40000, 3)));
  ASSERT_TRUE(WriteBytes(Path("Season.vane"), TextPayload(200000, 4)));
  ASSERT_TRUE(WriteBytes(Path("Noise.dat"), RandomPayload(30000, 5)));
  for (const auto& [runtime, width] : runtimes) {
    SCOPED_TRACE(width);
    ExpectRebuildsTheSame(runtime, width,
                          {"build", std::string(SOURCE_DIR) + "/examples/cindervane/cindervane.toml", "--set",
                           "files[1].source=" + Path("Cindervane.exe"), "--set",
                           "files[7].source=" + Path("Season.vane"), "--set",
                           "files[8].source=" + Path("Noise.dat")});
  }
}

TEST_F(RebuildTest, AProductWithItsOwnPicturesAndIcons) {
  auto runtimes = BuiltRuntimes();
  if (runtimes.empty()) GTEST_SKIP() << "no runtime is built";
  // The runtime's side pictures with their colours inverted, and the demo's icon.
  fs::create_directories(Path("art"));
  for (const char* name : {"side.bmp", "side_palette.bmp"}) {
    std::vector<uint8_t> side = ReadBytes(std::string(SOURCE_DIR) + "/resources/art/" + name);
    ASSERT_GT(side.size(), 54u);
    for (size_t i = 54; i < 54 + 4 * size_t{LoadLe32(&side[46])}; ++i) side[i] = static_cast<uint8_t>(~side[i]);
    ASSERT_TRUE(WriteBytes(Path(std::string("art/") + name), side));
  }
  fs::copy_file(std::string(SOURCE_DIR) + "/examples/cindervane/cindervane.ico", Path("art/product.ico"));
  ASSERT_TRUE(WriteBytes(Path("Quill.exe"), TextPayload(50000, 7)));
  ASSERT_TRUE(WriteBytes(Path("Notes.txt"), TextPayload(900, 8)));
  std::string manifest =
      "[product]\nname = \"Quill\"\nversion = \"2.5b\"\nfolder = \"Quill\"\nwindow_class = \"QuillMain\"\n"
      "background = \"#203040\"\ncopyright = \"(c) 2026 Quill Makers\"\n"
      "[publisher]\nname = \"Quill Makers\"\nsupport_url = \"https://quill.example/help\"\n"
      "[shortcuts]\nstartup = true\nstartup_args = \"-tray\"\n"
      "[images]\nside = \"art/side.bmp\"\nside_palette = \"art/side_palette.bmp\"\n"
      "icon = \"art/product.ico\"\nuninstall_icon = \"art/product.ico\"\n"
      "[[files]]\nname = \"Uninstall.exe\"\n[[files]]\nname = \"Quill.exe\"\nsource = \"Quill.exe\"\n"
      "[[files]]\nname = \"Notes.txt\"\nsource = \"Notes.txt\"\n";
  ASSERT_TRUE(WriteBytes(Path("quill.toml"), std::vector<uint8_t>(manifest.begin(), manifest.end())));
  for (const auto& [runtime, width] : runtimes) {
    SCOPED_TRACE(width);
    ExpectRebuildsTheSame(runtime, width, {"build", Path("quill.toml")});
  }
}

}  // namespace
