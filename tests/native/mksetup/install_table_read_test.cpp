// What a built setup installs, read back: the record of an installed copy read
// from its uninstaller as the setup reads it before an update (and the same file
// cut, with another record layout, or with no record at all), and the files and
// shortcuts `mksetup list` shows by the runtime's own table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "platform/byte_order.h"
#include "startup/install_table.h"
#include "startup/installed_record.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

constexpr size_t RuntimeSize = 120000;
constexpr size_t MarkerAt = 40001;

class InstalledRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / "mksetup-installed-record").string();
    fs::remove_all(dir_);
    // WriteFixtureProduct writes into files/ and art/ but does not create them, so both folders
    // must exist first.
    for (const char* sub : {"files", "art"}) fs::create_directories(dir_ + "/" + sub);
    ASSERT_TRUE(WriteFixtureProduct(dir_));
    ASSERT_TRUE(WriteBytes(dir_ + "/setup.exe", MakeRuntime(RuntimeSize, MarkerAt)));
    std::string err;
    // Only the error text is kept, and a failed build prints it with the failure.
    ASSERT_EQ(RunTool({"build", dir_ + "/manifest.toml", "-q", "-o", Setup(), "--runtime", dir_ + "/setup.exe"},
                      nullptr, &err),
              ExitDone)
        << err;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Setup() const { return dir_ + "/Setup.exe"; }
  std::string dir_;
};

TEST_F(InstalledRecordTest, ReadsTheRecordThatListsTheInstalledFiles) {
  static SetupRecord record;
  ASSERT_EQ(ReadInstalledRecord(Setup().c_str(), &record), InstalledRecordStatus::Read);
  // The record has one entry per fixture file, seven in all, the uninstaller included.
  EXPECT_EQ(record.FileCount, static_cast<int32_t>(sizeof FixtureFiles / sizeof FixtureFiles[0]));
  static InstallTable table;
  BuildInstallTable(record, "C:\\Apps\\Cinder", &table);
  ASSERT_EQ(table.fileCount, record.FileCount);
  for (int i = 0; i < table.fileCount; ++i) {
    SCOPED_TRACE(i);
    // The expected path joins the folder given to BuildInstallTable, a Samples subfolder for
    // entries from SamplesFirstIndex on, and the file's name. For the last file this gives
    // C:\Apps\Cinder\Samples\Atlas.txt.
    std::string expected = std::string("C:\\Apps\\Cinder\\") + (i >= SamplesFirstIndex ? "Samples\\" : "") +
                           FixtureFiles[i].name;
    EXPECT_EQ(std::string(table.files[i].path), expected);
  }
}

TEST_F(InstalledRecordTest, RefusesWhatIsNoRecordOfThisLayout) {
  std::vector<uint8_t> good = ReadBytes(Setup());
  // The container lies where the marker was, in MAIN at the head of the file.
  ASSERT_EQ(LoadLe32(&good[MarkerAt]), SetupRecordTag);
  // Each case damages a copy of the good setup in one way and names the status ReadInstalledRecord
  // must give for it.
  struct Case {
    const char* label;
    void (*change)(std::vector<uint8_t>&);
    InstalledRecordStatus status;
  } cases[] = {
      {"the file cut before its directory", [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); },
       InstalledRecordStatus::NotASetup},
      {"a container of a later, longer layout",
       [](std::vector<uint8_t>& b) { StoreLe32(&b[MarkerAt + 4], SetupRecordBodySize + 40); },
       InstalledRecordStatus::UnknownLayout},
      {"no container", [](std::vector<uint8_t>& b) { StoreLe32(&b[MarkerAt], 0); }, InstalledRecordStatus::NoRecord},
      {"a damaged body", [](std::vector<uint8_t>& b) { for (size_t i = 8; i < 600; ++i) b[MarkerAt + i] ^= 0x5A; },
       InstalledRecordStatus::UnknownLayout},
  };
  static SetupRecord record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts again from the good bytes, so no damage carries over to the next case; all
    // cases reuse one file path.
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    std::string path = dir_ + "/changed.exe";
    ASSERT_TRUE(WriteBytes(path, bytes));
    EXPECT_EQ(ReadInstalledRecord(path.c_str(), &record), c.status);
  }
  // A path with no file at all is told apart from a file that holds no record.
  EXPECT_EQ(ReadInstalledRecord((dir_ + "/missing.exe").c_str(), &record), InstalledRecordStatus::CannotOpen);
}

TEST_F(InstalledRecordTest, ListShowsWhereFilesAndShortcutsGo) {
  std::string out, err;
  // Shortcut lines are matched with their line end, so a longer target or extra arguments would
  // fail. The Startup line carries startup_args after the target, and the uninstall shortcut's
  // name comes from the "Uninstall %s" format.
  ASSERT_EQ(RunTool({"list", Setup()}, &out, &err), ExitDone) << err;
  for (const char* line : {"Samples/Atlas.txt", "shortcut Programs\\Brenvaldt\\Cindervane\\Uninstall Cindervane -> Uninst.exe\n",
                           "shortcut Programs\\Brenvaldt\\Cindervane\\Cindervane -> Cindervane.exe\n",
                           "shortcut Desktop\\Cindervane -> Cindervane.exe\n",
                           "shortcut Programs\\Brenvaldt\\Cindervane\\Cindervane Help -> Cindervane.hlp\n",
                           "shortcut Startup\\Cindervane -> Cindervane.exe -tray\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  ASSERT_EQ(RunTool({"list", Setup(), "--json"}, &out, &err), ExitDone) << err;
  // In the JSON form the link names the .lnk file and backslashes are escaped. The four
  // backslashes of the C++ literal give two in the output, and the arguments stand apart from the
  // target.
  EXPECT_NE(out.find("{\"folder\": \"Startup\", \"link\": \"Startup\\\\Cindervane.lnk\", \"target\": "
                     "\"Cindervane.exe\", \"arguments\": \"-tray\", \"icon\": 0}"),
            std::string::npos)
      << out;
}

}  // namespace
