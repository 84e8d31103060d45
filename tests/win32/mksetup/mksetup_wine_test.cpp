// mksetup.exe builds a setup from the 64-bit runtime under Wine; the runtime's
// own archive code, running as a Windows program, then finds every entry of it
// with the bytes that went in, and its record unlocks to the manifest's values.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_table_io.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "native/mksetup/fixtures.h"
#include "packaging/pe_resources.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"
#include "support/wide_paths.h"
#include "support/wine_host.h"
#include "packaging/version_info.h"

using namespace mksetup_fixtures;

namespace {

std::string HostPath(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

// How long one run of mksetup.exe may take.
constexpr DWORD MksetupWait = 120000;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

class MksetupUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(HostPath("MKSETUP").empty()) << "MKSETUP is not set";
    ASSERT_FALSE(HostPath("SETUP_RUNTIME").empty()) << "SETUP_RUNTIME is not set";
    folder_ = MakeScratchFolder("Packager");
    ASSERT_TRUE(CreateDirectoryA((folder_ + "\\files").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((folder_ + "\\art").c_str(), nullptr));
    ASSERT_TRUE(WriteFixtureProduct(folder_, "\\"));
    setup_ = folder_ + "\\CindervaneSetup64.exe";
  }
  void TearDown() override {
    CloseArchive(*archive_);
    RemoveTree(folder_);
  }

  std::string folder_;
  std::string setup_;
  std::unique_ptr<ArchiveReader> archive_ = std::make_unique<ArchiveReader>();
};

TEST_F(MksetupUnderWine, RuntimeFindsEveryEntryAndUnlocksTheRecord) {
  ASSERT_EQ(RunMksetup("build " + Quoted(folder_ + "\\manifest.toml") + " -o " + Quoted(setup_) + " --runtime " +
                           Quoted(HostPath("SETUP_RUNTIME")) + " -q -j2",
                       MksetupWait),
            0u);
  EXPECT_EQ(RunMksetup("verify " + Quoted(setup_), MksetupWait), 0u);

  ArchiveReader& archive = *archive_;
  ASSERT_TRUE(OpenInputArchive(archive, setup_.c_str())) << "the runtime finds the directory";
  EXPECT_EQ(InputEntryCount(archive), 1 + 6 + 8 + 1);  // MAIN, the files, the images, the integrity entry
  EXPECT_TRUE(CheckInputIntegrity(archive, nullptr));

  // Every file and image, read as the runtime reads it, is what went in.
  for (size_t i = 1; i < sizeof FixtureFiles / sizeof FixtureFiles[0]; ++i) {
    std::string name = FileEntryName(static_cast<int>(i)).text;
    SCOPED_TRACE(name);
    std::vector<uint8_t> want = FixtureFileBytes(i);
    ASSERT_NE(FindEntry(archive, name.c_str(), FindData), nullptr);
    ASSERT_EQ(GetEntryUnpackedSize(archive, name.c_str()), static_cast<int32_t>(want.size()));
    std::vector<uint8_t> got(want.size() + 1);
    ASSERT_EQ(ReadEntryToMemory(archive, name.c_str(), got.data(), static_cast<uint32_t>(want.size())).status, TransferStatus::Done);
    got.resize(want.size());
    EXPECT_TRUE(got == want);
  }
  for (int slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE(ImageNames[slot]);
    std::vector<uint8_t> want = FixtureImage(slot);
    ASSERT_EQ(GetEntryUnpackedSize(archive, ImageNames[slot]), static_cast<int32_t>(want.size()));
    std::vector<uint8_t> got(want.size());
    ASSERT_EQ(ReadEntryToMemory(archive, ImageNames[slot], got.data(), static_cast<uint32_t>(got.size())).status, TransferStatus::Done);
    EXPECT_TRUE(got == want);
  }

  // MAIN is the runtime; where the runtime holds its marker, it now holds the
  // record container, which the runtime's own unlock turns into the manifest.
  std::vector<uint8_t> runtime = ReadBytes(HostPath("SETUP_RUNTIME"));
  size_t markerAt = 0;
  while (markerAt + 8 <= runtime.size() && !IsRecordMarker(&runtime[markerAt])) ++markerAt;
  ASSERT_LT(markerAt + sizeof(SetupRecord), runtime.size()) << "the runtime holds the marker";
  const ArchiveEntry* main = FindEntry(archive, "main", FindData);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(EntryDataOffset(*main), 0u);
  EXPECT_EQ(EntryKindOf(*main), Stored);
  std::vector<uint8_t> image(runtime.size());
  ASSERT_EQ(GetEntryUnpackedSize(archive, "MAIN"), static_cast<int32_t>(runtime.size()));
  ASSERT_EQ(ReadEntryToMemory(archive, "MAIN", image.data(), static_cast<uint32_t>(image.size())).status, TransferStatus::Done);
  // Beside the record, only the version resource and its size in its data
  // entry may differ: the product's version information, written in place.
  PeResource version;
  ASSERT_TRUE(FindPeResource(runtime, ResourceTypeVersion, 1, &version));
  std::vector<std::pair<size_t, size_t>> written = {{markerAt, sizeof(SetupRecord)},
                                                    {version.dataOffset, version.size},
                                                    {version.entryOffset + 4, 4}};
  for (size_t at = 0; at < runtime.size(); ++at) {
    bool inside = false;
    for (const auto& [from, length] : written) inside = inside || (at >= from && at < from + length);
    if (!inside && image[at] != runtime[at]) {
      ADD_FAILURE() << "MAIN differs from the runtime at byte " << at;
      break;
    }
  }
  VersionInfo info;
  ASSERT_TRUE(ReadImageVersion(image, &info));
  EXPECT_EQ(VersionString(info, "ProductName"), "Cindervane");
  EXPECT_EQ(VersionString(info, "OriginalFilename"), "CindervaneSetup64.exe");
  CloseArchive(archive);

  SetupRecord record;
  std::memcpy(&record, image.data() + markerAt, sizeof record);
  ASSERT_TRUE(UnlockSetupRecord(&record));
  EXPECT_EQ(std::memcmp(record.FileNames,
                        "Uninst.exe\0Cindervane.exe\0Readme.txt\0Cindervane.hlp\0Tiny.txt\0Noise.bin\0Atlas.txt\0",
                        77),
            0);
  EXPECT_EQ(record.FileCount, 7);
  EXPECT_STREQ(record.ProductName, "Cindervane");
  EXPECT_STREQ(record.ProductVersion, "1.0");
  EXPECT_STREQ(record.ProductFolder, "Brenvaldt");
  EXPECT_STREQ(record.GroupSubfolder, "Cindervane");
  EXPECT_STREQ(record.ProductWindowClass, "CindervaneWindow");
  EXPECT_STREQ(record.SamplesLabel, "Cindervane samples");
  EXPECT_STREQ(record.StartupArgs, "-tray");
  EXPECT_STREQ(record.UninstallShortcutFormat, "Uninstall %s");
  EXPECT_STREQ(record.ProgressTextFormat, "Installing %s");
  EXPECT_EQ(record.BackgroundColor, static_cast<uint32_t>(RGB(0x56, 0x80, 0xAA)));
  EXPECT_EQ(record.DesktopShortcut, 1);
  EXPECT_EQ(record.ProgressRange, 30000 + 2000 + 10234 + 300000) << "the stored Tiny.txt and Noise.bin do not count";
}

TEST_F(MksetupUnderWine, RefusesABrokenManifestWithCodeTwo) {
  ASSERT_TRUE(WriteText(folder_ + "\\bad.toml", "[product]\nname = \"Cindervane\"\n"));
  EXPECT_EQ(RunMksetup("build " + Quoted(folder_ + "\\bad.toml") + " -o " + Quoted(setup_) + " --runtime " +
                           Quoted(HostPath("SETUP_RUNTIME")),
                       MksetupWait),
            2u);
  EXPECT_FALSE(FileExists(setup_));
}

// A tree whose names are in Greek, Japanese, outside the BMP and in code page
// 1252, none of which one ANSI code page holds together: mksetup.exe reads
// it through the wide calls, and every row carries its name as it is and the
// bytes of its source.
TEST_F(MksetupUnderWine, BuildsATreeOfNamesOutsideTheCodePage) {
  const std::map<std::string, std::string> files = {{u8"Ελληνικά/άλφα.txt", "alpha"},
                                                    {u8"日本語.txt", "nihongo"},
                                                    {u8"🎉.dat", "party"},
                                                    {u8"café.txt", "cafe"}};
  const std::string tree = folder_ + "\\tree";
  ASSERT_TRUE(CreateDirectoryW(WideOf(tree).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(WideOf(tree + u8"\\Ελληνικά").c_str(), nullptr));
  for (const auto& [path, text] : files) {
    std::string windows = path;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    HANDLE file = CreateFileW(WideOf(tree + "\\" + windows).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  ASSERT_TRUE(WriteText(folder_ + "\\tree.toml",
                        "format = 2\n\n[product]\nname = \"Names\"\nversion = \"1.0\"\nfolder = \"Names\"\n"
                        "window_class = \"NamesWindow\"\nuninstaller = \"Uninst.exe\"\n\n[[tree]]\nsource = \"tree\"\n"));
  std::string output;
  ASSERT_EQ(RunMksetup("build " + Quoted(folder_ + "\\tree.toml") + " -o " + Quoted(setup_) + " --runtime " +
                           Quoted(HostPath("SETUP_RUNTIME")) + " -q",
                       MksetupWait, &output),
            0u)
      << output;

  ASSERT_TRUE(OpenInputArchive(*archive_, setup_.c_str()));
  static LoadedFileTable table;
  ASSERT_EQ(LoadFileTable(*archive_, nullptr, &table), TableStatus::Ok);
  std::map<std::string, std::string> found;
  for (uint32_t i = 0; i < table.view.fileCount; ++i) {
    TableFile row = TableFileAt(table.view, i);
    std::string path = row.name;
    for (uint32_t folder = row.folder; folder != 0 && folder != NoIndex;) {
      TableFolder parent = TableFolderAt(table.view, folder);
      path = std::string(parent.name) + "/" + path;
      folder = parent.parent;
    }
    std::string bytes(row.size, '\0');
    EXPECT_EQ(ReadTableRowToMemory(*archive_, row, &bytes[0], row.size).status, TransferStatus::Done) << path;
    found[path] = bytes;
  }
  FreeFileTable(&table);
  EXPECT_EQ(found, files);
}

}  // namespace
