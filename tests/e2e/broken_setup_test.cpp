// A setup whose data cannot be trusted or written never reports success: a cut
// download ends at the truncated-setup box before anything is written, a
// damaged entry and an unwritable file stop the copy, tell the user, and roll
// back what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "e2e_support.h"
#include "integrity_support.h"
#include "support/wine_host.h"

namespace {

const char TruncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";

// The box titled "Install" that is not the welcome dialog; its text.
std::string WaitInstallBox(DWORD processId, HWND* box) {
  *box = WaitDialog(processId, "Install");
  if (*box == nullptr) return "<no box>";
  return MessageText(*box);
}

// The three bands behind the box: white at the top, blue in the middle, white at the bottom.
void ExpectBands() {
  SIZE screen = ScreenSize();
  EXPECT_EQ(ScreenPixel(5, 50), RGB(255, 255, 255));
  EXPECT_EQ(ScreenPixel(5, 95), RGB(255, 255, 255));
  EXPECT_EQ(ScreenPixel(5, screen.cy / 2 + 100), RGB(86, 128, 170));
  EXPECT_EQ(ScreenPixel(5, screen.cy - 61), RGB(255, 255, 255));
  EXPECT_EQ(ScreenPixel(screen.cx - 3, screen.cy - 1), RGB(255, 255, 255));
}

TEST(BrokenSetup, CutShortShowsTheTruncatedBoxAndWritesNothing) {
  std::vector<char> whole = ReadWholeFile(FixtureSetup("CindervaneSetup.exe"));
  ASSERT_GT(whole.size(), 100000u);
  uint32_t mainOffset = 0, mainSize = 0;
  ASSERT_TRUE(EntryData(FixtureSetup("CindervaneSetup.exe"), "MAIN", &mainOffset, &mainSize));
  struct Cut {
    const char* label;
    size_t keep;
  };
  const Cut cuts[] = {
      {"last byte missing", whole.size() - 1},
      {"inside the directory", whole.size() - 100},
      {"a dozen directory records lost", whole.size() - 40 * 12},
      {"in the middle of the data", whole.size() / 2},
      {"program image only", size_t{mainOffset} + mainSize},
  };
  std::string folder = MakeScratchFolder("CutSetups");
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.label);
    PrefixGuard guard;
    std::string cutSetup = folder + "\\cut.exe";
    ASSERT_TRUE(WriteWholeFile(cutSetup, std::vector<char>(whole.begin(), whole.begin() + cut.keep)));
    RunningSetup setup = StartSetup(cutSetup, "Truncated");
    ASSERT_NE(setup.process, nullptr);
    HWND box = nullptr;
    EXPECT_EQ(WaitInstallBox(setup.processId, &box), TruncatedText);
    if (box != nullptr) {
      EXPECT_EQ(GetDlgItem(box, 108), nullptr) << "the welcome dialog opened";
      Sleep(300);
      ExpectBands();
      Press(box, IDOK);
    }
    EXPECT_EQ(FinishSetup(setup), 0u);
    EXPECT_FALSE(FileExists(DefaultInstallDir()));
    EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
  }
  RemoveTree(folder);
}

// Runs a setup through the welcome dialog into the copy, and expects the box
// it shows afterwards, then the rollback and no finish dialog.
void ExpectFailedCopy(RunningSetup& setup, const std::string& expectedText) {
  HWND welcome = WaitDialog(setup.processId, "Install");
  ASSERT_NE(welcome, nullptr);
  std::string installDir = ControlText(welcome, 115);
  Press(welcome, 6);
  ASSERT_TRUE(WaitGone(welcome));
  HWND box = nullptr;
  std::string text = WaitInstallBox(setup.processId, &box);
  EXPECT_EQ(text, expectedText);
  if (box != nullptr) Press(box, IDOK);
  EXPECT_EQ(FinishSetup(setup), 0u);
  EXPECT_FALSE(DialogSeen(setup.processId, "Finished"));
  EXPECT_EQ(FindWindowA("CindervaneWindow", nullptr), nullptr) << "the product started";
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
  EXPECT_FALSE(FileExists(installDir + "\\" + InstalledFiles[0])) << "the uninstaller stayed";
}

// A setup with the integrity entry refuses this damage before it starts
// (Integrity.*); one built before the check finds it in the copy.
TEST(BrokenSetup, DamagedCompressedEntryRollsBack) {
  PrefixGuard guard;
  std::string source = FixtureSetup("CindervaneSetup.exe");
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(EntryData(source, "File1", &offset, &size));
  ASSERT_GT(size, 64u);
  std::vector<char> bytes = WithoutIntegrityEntry(ReadWholeFile(source), source);
  bytes[offset + size / 2] ^= 0x5A;  // inside the block data: its checksum no longer holds
  std::string folder = MakeScratchFolder("Damaged");
  std::string damaged = folder + "\\damaged.exe";
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  RunningSetup setup = StartSetup(damaged, "DamagedRun");
  ASSERT_NE(setup.process, nullptr);
  ExpectFailedCopy(setup, TruncatedText);
  EXPECT_FALSE(FileExists(DefaultInstallDir()));
  RemoveTree(folder);
}

TEST(BrokenSetup, UnwritableFileIsNamedAndRolledBack) {
  PrefixGuard guard;
  std::string dir = DefaultInstallDir();
  CreateDirectoryA(dir.c_str(), nullptr);
  // A folder in the file's place: no file of that name can be created (the
  // tests run as root under Wine, where a read-only attribute would not stop it).
  std::string blocked = dir + "\\" + InstalledFiles[2];
  ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
  RunningSetup setup = StartSetup(FixtureSetup("CindervaneSetup.exe"), "Unwritable");
  ASSERT_NE(setup.process, nullptr);
  std::string expected = "This setup program could not write the file " + blocked +
                         ".  It's most likely that the disk is full or write-protected.  Please "
                         "make room and run the setup program again.";
  ExpectFailedCopy(setup, expected);
  // The files before it were removed again; the one it could not touch stays.
  EXPECT_FALSE(FileExists(dir + "\\" + InstalledFiles[1]));
  EXPECT_TRUE(FileExists(blocked));
}

}  // namespace
