// The demo's manifest, built with a fixed stand-in runtime and fixed stand-ins
// for the files the build tree makes, gives one pinned setup: a format-1
// product's bytes do not move when the packager learns new things.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "commands.h"
#include "common/sha256.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

// The setup the demo's manifest gives with the inputs below. Change it only
// with a change that is meant to alter every format-1 setup.
constexpr char PinnedSha256[] = "74c5a68b89d253b6e11c38bb149aed757a3f02f9c3b47011979e88031de06149";

// The demo's manifest without its side pictures, which only a real runtime
// carries for them to replace.
std::string DemoManifestWithoutSidePictures() {
  std::vector<uint8_t> bytes = ReadBytes(std::string(SOURCE_DIR) + "/examples/cindervane/cindervane.toml");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("side = ", 0) != 0 && line.rfind("side_palette = ", 0) != 0) text += line + "\n";
  return text;
}

TEST(DemoGolden, TheDemoManifestGivesThePinnedSetup) {
  std::string dir = (fs::temp_directory_path() / "mksetup-demo-golden").string();
  fs::remove_all(dir);
  fs::create_directories(dir + "/stand-ins");
  // Beside the demo's own art/ and files/, so that its relative paths hold.
  for (const char* sub : {"art", "files"})
    fs::copy(std::string(SOURCE_DIR) + "/examples/cindervane/" + sub, dir + "/" + sub, fs::copy_options::recursive);
  ASSERT_TRUE(WriteText(dir + "/cindervane.toml", DemoManifestWithoutSidePictures()));
  ASSERT_TRUE(WriteBytes(dir + "/stand-ins/Cindervane.exe", TextPayload(30000, 1)));
  ASSERT_TRUE(WriteBytes(dir + "/stand-ins/Season.vane", TextPayload(200000, 6)));
  ASSERT_TRUE(WriteBytes(dir + "/stand-ins/Noise.dat", RandomPayload(40000, 5)));
  ASSERT_TRUE(WriteBytes(dir + "/setup.exe", MakeRuntime(200000, 70001)));
  std::string out, err;
  ASSERT_EQ(RunTool({"build", dir + "/cindervane.toml", "-q", "-o", dir + "/Setup.exe", "--runtime",
                     dir + "/setup.exe", "--set", "files[1].source=" + dir + "/stand-ins/Cindervane.exe", "--set",
                     "files[7].source=" + dir + "/stand-ins/Season.vane", "--set",
                     "files[8].source=" + dir + "/stand-ins/Noise.dat"},
                    &out, &err),
            ExitDone)
      << err;
  EXPECT_EQ(Sha256OfFile(dir + "/Setup.exe"), PinnedSha256);
  fs::remove_all(dir);
}

}  // namespace
