// The default installation directory against the Wine prefix's registry and
// Program Files folder; every test puts back what it changed.
#include <gtest/gtest.h>

#include "engine/default_dir.h"
#include "engine/shell_fixture.h"
#include "support/wine_host.h"

namespace {

// The CurrentVersion key whose ProgramFilesDir value both tests change; each test takes a
// RegistrySnapshot of it first, so whatever they write or delete is put back when the snapshot is
// destroyed.
const char CurrentVersionKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion";

TEST_F(ShellTest, DefaultInstallDirFollowsProgramFilesDir) {
  RegistrySnapshot currentVersion(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath);
  // The REG_EXPAND_SZ case refers to this variable, so "%ENGINE_TEST_ROOT%\Programs" expands to
  // "D:\Tools\Programs" and the expected directory is "D:\Tools\Programs\Brenvaldt"; the variable
  // is cleared again after the loop.
  SetEnvironmentVariableA("ENGINE_TEST_ROOT", "D:\\Tools");
  struct Case {
    const char* label;
    const char* value;  // null: no value
    DWORD type;
    const char* productFolder;
    const char* expected;
  } cases[] = {
      {"REG_SZ", "E:\\Apps", REG_SZ, "Brenvaldt", "E:\\Apps\\Brenvaldt"},
      {"REG_EXPAND_SZ", "%ENGINE_TEST_ROOT%\\Programs", REG_EXPAND_SZ, "Brenvaldt",
       "D:\\Tools\\Programs\\Brenvaldt"},
      {"empty product folder", "E:\\Apps", REG_SZ, "", "E:\\Apps"},
      {"empty value", "", REG_SZ, "Brenvaldt", "C:\\Program Files\\Brenvaldt"},
      {"not a string", nullptr, REG_DWORD, "Brenvaldt", "C:\\Program Files\\Brenvaldt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordValues values;
    values.productFolder = c.productFolder;
    FillRecord(values);
    // The non-string case needs a four-byte number, which WriteRegistryString's text data cannot
    // give, so the key is opened and the DWORD 7 is set directly; its expected result is the same
    // fallback as an empty value.
    if (c.type == REG_DWORD) {
      HKEY key;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, 0, KEY_SET_VALUE, &key),
                ERROR_SUCCESS);
      DWORD number = 7;
      RegSetValueExA(key, "ProgramFilesDir", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number),
                     sizeof number);
      RegCloseKey(key);
    } else {
      WriteRegistryString(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, "ProgramFilesDir", c.value,
                          c.type);
    }
    // FillRecord ran first in this iteration, so the directory ends in this case's product folder;
    // with an empty folder nothing is appended, e.g. "E:\Apps" stays "E:\Apps".
    SetDefaultInstallDir();
    EXPECT_STREQ(InstallDir(), c.expected);
  }
  SetEnvironmentVariableA("ENGINE_TEST_ROOT", nullptr);
}

// Without the value the fallback folder is used and made; the test moves the
// prefix's own Program Files aside for that and puts it back.
TEST_F(ShellTest, MissingProgramFilesDirCreatesTheFallback) {
  RegistrySnapshot currentVersion(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath);
  // Only the value goes; the snapshot above brings it back when the test ends.
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, CurrentVersionKeyPath, "ProgramFilesDir");
  const char aside[] = "C:\\Program Files.engine-test";
  // If the move fails, the ASSERT returns before SetDefaultInstallDir, so nothing in the prefix is
  // created or removed.
  ASSERT_TRUE(MoveFileA("C:\\Program Files", aside)) << "cannot move Program Files aside";
  SetDefaultInstallDir();
  // Both checks are taken before the original folder is moved back, because that move needs the
  // name to be free; RemoveDirectoryA succeeds only on an empty folder, so success shows no
  // product subfolder was made inside it.
  bool created = FolderExists("C:\\Program Files");
  bool empty = RemoveDirectoryA("C:\\Program Files") != 0;
  ASSERT_TRUE(MoveFileA(aside, "C:\\Program Files")) << "Program Files is still at " << aside;
  EXPECT_STREQ(InstallDir(), "C:\\Program Files\\Brenvaldt");
  EXPECT_TRUE(created);
  EXPECT_TRUE(empty) << "only the folder itself is made, not the product's folder";
}

}  // namespace
