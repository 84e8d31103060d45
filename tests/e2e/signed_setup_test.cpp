// The whole-file check and signed setups, run as a person would: a changed
// byte anywhere the integrity entry covers ends the setup at the truncated box
// before anything is written; a setup signed by mksetup installs its signed
// uninstaller, which then uninstalls; one signed afterwards still installs and
// builds an uninstaller without a security directory entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signature.h"
#include "e2e_support.h"
#include "integrity_support.h"
#include "platform/byte_order.h"
#include "support/wine_host.h"

namespace {

constexpr int FinishButton = 6;
constexpr int CancelButton = 7;
constexpr int MainText = 108;
constexpr int DirectoryLine = 115;

const char TruncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";

// Where the optional header of the program image at the start of bytes begins.
uint32_t OptionalHeaderAt(const std::vector<char>& bytes) {
  return LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 0x3C) + 24;
}

// The PE checksum and the security directory entry of a program file.
struct SigningFields {
  uint32_t checksum = 0xFFFFFFFF, tableOffset = 0xFFFFFFFF, tableSize = 0xFFFFFFFF;
};
SigningFields FieldsOf(const std::string& path) {
  SigningFields fields;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fields;
  PeSignatureFields pe;
  if (ReadPeSignatureFields(file, 0, GetFileSize(file, nullptr), &pe)) {
    uint8_t checksum[4] = {};
    DWORD read = 0;
    SetFilePointer(file, static_cast<LONG>(pe.checksumAt), nullptr, FILE_BEGIN);
    ReadFile(file, checksum, 4, &read, nullptr);
    fields.checksum = LoadLe32(checksum);
    fields.tableOffset = pe.tableOffset;
    fields.tableSize = pe.tableSize;
  }
  CloseHandle(file);
  return fields;
}

// Runs a setup and expects the truncated box before any other dialog, and
// nothing on the disk or in the registry afterwards.
void ExpectRefusedBeforeAnyWrite(const std::string& path) {
  PrefixGuard guard;
  RunningSetup setup = StartSetup(path, "Refused");
  ASSERT_NE(setup.process, nullptr);
  HWND box = WaitDialog(setup.processId, "Install");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(MessageText(box), TruncatedText);
  EXPECT_EQ(GetDlgItem(box, MainText), nullptr) << "the welcome dialog opened";
  Press(box, IDOK);
  EXPECT_EQ(FinishSetup(setup), 0u);
  EXPECT_FALSE(FileExists(DefaultInstallDir())) << "a folder was created";
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
}

// Runs a setup to its welcome dialog and leaves it there by Cancel.
void ExpectWelcome(const std::string& path) {
  PrefixGuard guard;
  RunningSetup setup = StartSetup(path, "Accepted");
  ASSERT_NE(setup.process, nullptr);
  HWND welcome = WaitDialog(setup.processId, "Install");
  ASSERT_NE(welcome, nullptr);
  EXPECT_NE(GetDlgItem(welcome, MainText), nullptr) << "not the welcome dialog: " << MessageText(welcome);
  Press(welcome, CancelButton);
  HWND confirm = WaitDialog(setup.processId, "Confirm");
  if (confirm != nullptr) Press(confirm, IDYES);
  EXPECT_EQ(FinishSetup(setup), 0u);
  EXPECT_FALSE(FileExists(DefaultInstallDir()));
}

TEST(Integrity, ChangedByteIsRefusedBeforeAnyWrite) {
  std::string source = FixtureSetup("CindervaneSetup.exe");
  std::vector<char> whole = ReadWholeFile(source);
  ASSERT_GT(whole.size(), 100000u);
  struct Case {
    const char* label;
    const char* entry;  // the byte in the middle of its data changes
  } cases[] = {
      {"MAIN", "MAIN"},
      {"stored file", "File8"},
      {"compressed file's block", "File7"},
      {"image", "BLUE"},
  };
  std::string folder = MakeScratchFolder("Integrity");
  std::string path = folder + "\\changed.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(EntryData(source, c.entry, &offset, &size));
    std::vector<char> changed = whole;
    changed[offset + size / 2] ^= 0x20;
    ASSERT_TRUE(WriteWholeFile(path, changed));
    ExpectRefusedBeforeAnyWrite(path);
  }
  {
    SCOPED_TRACE("cut by one byte");
    ASSERT_TRUE(WriteWholeFile(path, std::vector<char>(whole.begin(), whole.end() - 1)));
    ExpectRefusedBeforeAnyWrite(path);
  }
  RemoveTree(folder);
}

TEST(Integrity, SigningFieldsAloneAreAccepted) {
  std::vector<char> whole = ReadWholeFile(FixtureSetup("CindervaneSetup.exe"));
  uint32_t optional = OptionalHeaderAt(whole);
  bool plus = LoadLe16(reinterpret_cast<const uint8_t*>(whole.data()) + optional) == 0x20B;
  uint32_t security = optional + (plus ? 112 : 96) + 4 * 8;
  struct Case {
    const char* label;
    uint32_t at;
    uint32_t length;
  } cases[] = {
      {"checksum field", optional + 64, 4},
      {"security directory entry", security, 8},
  };
  std::string folder = MakeScratchFolder("IntegrityFields");
  std::string path = folder + "\\fields.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<char> changed = whole;
    for (uint32_t i = 0; i < c.length; ++i) changed[c.at + i] ^= static_cast<char>(0x5A + i);
    ASSERT_TRUE(WriteWholeFile(path, changed));
    ExpectWelcome(path);
  }
  RemoveTree(folder);
}

// Installs through the welcome dialog; the installation directory.
std::string Install(RunningSetup& setup) {
  HWND welcome = WaitDialog(setup.processId, "Install");
  if (welcome == nullptr || GetDlgItem(welcome, MainText) == nullptr) return "";
  std::string dir = ControlText(welcome, DirectoryLine);
  Press(welcome, FinishButton);
  HWND finish = WaitDialog(setup.processId, "Finished", 300000);
  if (finish == nullptr) return "";
  // Leave the product unstarted.
  HWND run = GetDlgItem(finish, 1001);
  if (SendMessageA(run, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    Press(finish, 1001);
    for (int i = 0; i < 100 && SendMessageA(run, BM_GETCHECK, 0, 0) != BST_UNCHECKED; ++i) Sleep(20);
  }
  Press(finish, FinishButton);
  return FinishSetup(setup) == 0 ? dir : "";
}

TEST(SignedSetup, InstallsItsSignedUninstallerWhichUninstalls) {
  PrefixGuard guard;
  std::string source = FixtureSetup("CindervaneSigned.exe");
  auto archive = std::make_unique<ArchiveReader>();
  ASSERT_TRUE(OpenInputArchive(*archive, source.c_str())) << "a signed setup must be found";
  uint32_t tableAt = 0, tableSize = 0, end = 0;
  InputCertificateTable(*archive, &tableAt, &tableSize, &end);
  EXPECT_GT(tableSize, 0u);
  CloseArchive(*archive);
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(EntryData(source, PresignedUninstallerEntryName, &offset, &size));
  std::vector<char> whole = ReadWholeFile(source);
  std::vector<char> presigned(whole.begin() + offset, whole.begin() + offset + size);

  RunningSetup setup = StartSetup(source, "Signed");
  ASSERT_NE(setup.process, nullptr);
  std::string dir = Install(setup);
  ASSERT_FALSE(dir.empty()) << "the signed setup did not install";
  std::string uninstaller = dir + "\\" + InstalledFiles[0];
  // Byte for byte the uninstaller that osslsigncode accepted when the fixture was made.
  EXPECT_TRUE(ReadWholeFile(uninstaller) == presigned);
  EXPECT_GT(FieldsOf(uninstaller).tableSize, 0u);

  char command[MAX_PATH + 4];
  snprintf(command, sizeof command, "\"%s\"", uninstaller.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &process));
  CloseHandle(process.hThread);
  HWND confirm = WaitDialog(process.dwProcessId, "Uninstall");
  ASSERT_NE(confirm, nullptr) << "the signed uninstaller showed no confirmation";
  Press(confirm, 1);
  HWND done = WaitDialog(process.dwProcessId, "Finished");
  ASSERT_NE(done, nullptr);
  Press(done, 1);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(process.hProcess);
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
  // The batch removes the uninstaller and the folder after it ended.
  DWORD start = GetTickCount();
  while (FileExists(dir) && GetTickCount() - start < 60000) Sleep(100);
  EXPECT_FALSE(FileExists(dir)) << "the installation folder stayed";
}

TEST(SignedSetup, SignedAfterPackagingInstallsWithAnUnsignedUninstaller) {
  PrefixGuard guard;
  std::string source = FixtureSetup("CindervaneSignedAfter.exe");
  EXPECT_GT(FieldsOf(source).tableSize, 0u);
  RunningSetup setup = StartSetup(source, "SignedAfter");
  ASSERT_NE(setup.process, nullptr);
  std::string dir = Install(setup);
  ASSERT_FALSE(dir.empty()) << "the signed setup did not install";
  SigningFields fields = FieldsOf(dir + "\\" + InstalledFiles[0]);
  EXPECT_EQ(fields.tableOffset, 0u);
  EXPECT_EQ(fields.tableSize, 0u);
  EXPECT_EQ(fields.checksum, 0u);
  for (const char* name : InstalledFiles) EXPECT_TRUE(FileExists(dir + "\\" + name)) << name;
}

}  // namespace
