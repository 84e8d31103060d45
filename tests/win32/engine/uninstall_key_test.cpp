// The product's uninstall key against the Wine prefix's registry; every test
// puts back the keys and values it touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "build_config.h"
#include "engine/shell_fixture.h"
#include "engine/uninstall_key.h"
#include "support/wine_host.h"

namespace {

TEST_F(ShellTest, UninstallKeyHoldsItsFourValues) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  // Taken before anything is written, so what it restores is the registry as it stood before this
  // test.
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  SetInstallDir("C:\\Program Files\\Brenvaldt");
  char built[UninstallKeyPathSize];
  ASSERT_TRUE(UninstallKeyPath(built));
  EXPECT_STREQ(built, keyPath);
  WriteUninstallKey(RecordTable());
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "DisplayName"), "Cindervane");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "UninstallString"),
            "\"C:\\Program Files\\Brenvaldt\\Uninst.exe\"");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Publisher"), SETUP_PUBLISHER_NAME);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "URLInfoAbout"), SETUP_PUBLISHER_URL);
  // Pins the configured publisher to a literal, so a build with another publisher fails here
  // instead of passing with whatever value it was built with.
  EXPECT_EQ(std::string(SETUP_PUBLISHER_NAME), "Brenvaldt");
}

TEST_F(ShellTest, UninstallKeyHoldsWhatDeploymentToolsRead) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  RecordValues values;
  values.fileNames = {"Uninst.exe", "Cindervane.exe", "Readme.txt", "Missing.hlp", "Sample.vane"};
  FillRecord(values);
  // "2.10" is 4 characters plus its terminating NUL, so 5 bytes.
  memcpy(WritableProgramRecord().ProductVersion, "2.10", 5);
  // The space in "Cinder vane" tests that every command and icon path below keeps its quotes.
  std::string dir = MakeScratchFolder("EstimatedSize") + "\\Cinder vane";
  CreateDirectoryA(dir.c_str(), nullptr);
  // The sample file is expected inside Samples, which must exist before its file can be created.
  CreateDirectoryA((dir + "\\Samples").c_str(), nullptr);
  // 1 + 1024 + 1025 + 0 + 1 bytes: 2051, three kilobytes once rounded up; the
  // missing file counts nothing.
  const std::pair<const char*, size_t> files[] = {
      {"Uninst.exe", 1}, {"Cindervane.exe", 1024}, {"Readme.txt", 1025}, {"Samples\\Sample.vane", 1}};
  for (const auto& [name, size] : files) {
    HANDLE file = CreateFileA((dir + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    std::string bytes(size, 'b');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
  }
  SetInstallDir(dir.c_str());
  // Checked on its own first, so a wrong sum can be told apart from a wrong registry value.
  EXPECT_EQ(EstimatedKilobytes(RecordTable()), 3u);
  WriteUninstallKey(RecordTable());

  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  // InstallDate is expected as a four-digit year followed by a two-digit month and a two-digit day
  // of local time.
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  struct Text {
    const char* name;
    std::string value;
  };
  // DisplayIcon adds the icon index 0 after the quoted program path, and QuietUninstallString adds
  // /VERYSILENT after the quoted uninstaller.
  const Text texts[] = {
      {"DisplayName", "Cindervane"},
      {"DisplayVersion", "2.10"},
      {"DisplayIcon", "\"" + dir + "\\Cindervane.exe\",0"},
      {"InstallLocation", dir},
      {"InstallDate", date},
      {"UninstallString", "\"" + dir + "\\Uninst.exe\""},
      {"QuietUninstallString", "\"" + dir + "\\Uninst.exe\" /VERYSILENT"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, t.name), t.value);
  }
  // These three values are REG_DWORD, so they are read with the raw registry calls rather than
  // ReadRegistryString. EstimatedSize must equal the 3 kilobytes computed above.
  const std::pair<const char*, DWORD> numbers[] = {{"EstimatedSize", 3}, {"NoModify", 1}, {"NoRepair", 1}};
  for (const auto& [name, expected] : numbers) {
    SCOPED_TRACE(name);
    DWORD value = 0, type = 0, size = sizeof value;
    HKEY opened;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // The key is closed before the checks, so a failed EXPECT does not leave it open.
    RegCloseKey(opened);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, expected);
  }
  // Removes the whole scratch folder, one level above "Cinder vane", and the Samples folder with
  // it.
  RemoveTree(dir.substr(0, dir.find_last_of('\\')));
}

TEST_F(ShellTest, UninstallCommandIsNeverCut) {
  const char keyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Cindervane";
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, keyPath);
  // A long but valid installation directory: the quoted command is over 127 characters.
  std::string dir = "C:\\" + std::string(200, 'p');
  SetInstallDir(dir.c_str());
  WriteUninstallKey(RecordTable());
  // The expected value is 1 + 203 + 11 + 1 = 216 characters, all of which must survive the write.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "UninstallString"),
            "\"" + dir + "\\Uninst.exe\"");
}

TEST_F(ShellTest, NamelessProductWritesNoKey) {
  const char uninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall";
  // No product key can be built for an empty name, so the parent UnInstall key is the one
  // snapshotted.
  RegistrySnapshot key(HKEY_LOCAL_MACHINE, uninstallKey);
  RecordValues values;
  values.productName = "";
  FillRecord(values);
  char built[UninstallKeyPathSize];
  EXPECT_FALSE(UninstallKeyPath(built));
  WriteUninstallKey(RecordTable());
  // No DisplayName may land directly under UnInstall when the path cannot be built.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName"), "<missing>");
}

TEST_F(ShellTest, SetMachineStringCreatesTheKey) {
  const char keyPath[] = "SOFTWARE\\BrenvaldtEngineTest\\Nested";
  // A return of 1 means the value was written, and the test shows that missing parent keys are
  // created on the way.
  EXPECT_EQ(SetMachineString(keyPath, "Value", "text"), 1);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Value"), "text");
  // Child first: RegDeleteKeyA does not delete a key that still has subkeys.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\BrenvaldtEngineTest");
}

}  // namespace
