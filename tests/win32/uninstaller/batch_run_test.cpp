// The self-removal batch run by the system's command interpreter, the way the
// uninstaller starts it: from the temporary folder, hidden.
#include <gtest/gtest.h>

#include <string>

#include "support/wine_host.h"
#include "uninstaller/self_removal.h"
#include "uninstaller/uninstall_driver.h"

namespace {

// The batch's path in the temporary folder, as the uninstaller names one.
std::string BatchPath() {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof folder, folder);
  EXPECT_TRUE(length != 0 && length < sizeof folder);
  return std::string(folder) + (folder[length - 1] == '\\' ? "" : "\\") + "DUBATRUN.bat";
}

// Writes the batch for program into the temporary folder and runs it as the
// uninstaller does; true when the interpreter ended within the bound.
bool RunBatchFor(const std::string& program, int retryLevels) {
  std::string batch = BatchPath();
  char text[SelfRemovalTextCapacity];
  size_t length =
      FormatSelfRemovalBatch(program.c_str(), batch.c_str(), CP_ACP, retryLevels, text, sizeof text);
  EXPECT_NE(length, 0u);
  HANDLE file = CreateFileA(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);

  char commandLine[MAX_PATH + 8];
  EXPECT_NE(FormatBatchCommandLine(VER_PLATFORM_WIN32_NT, nullptr, batch.c_str(), commandLine,
                                   sizeof commandLine),
            0u);
  std::string folder = batch.substr(0, batch.find_last_of('\\'));
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS,
                                nullptr, folder.c_str(), &startup, &process);
  EXPECT_TRUE(started);
  if (!started) return false;
  CloseHandle(process.hThread);
  bool ended = WaitForExit(process.hProcess, 120000) != STILL_ACTIVE;
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  return ended;
}

class BatchRun : public testing::Test {
 protected:
  void SetUp() override {
    DeleteFileA(BatchPath().c_str());
    root_ = MakeScratchFolder("batch run");
  }
  void TearDown() override {
    EXPECT_FALSE(FileExists(BatchPath())) << "the batch did not delete itself";
    DeleteFileA(BatchPath().c_str());
    RemoveTree(root_);
    RemoveScratchParent(root_);
  }
  std::string root_;
};

// Folder names that an unquoted or unescaped path would turn into other paths or
// other commands. Beside the "%" folder lies the folder its name would become if
// the percent sign were eaten by the interpreter; it must survive.
TEST_F(BatchRun, DeletesProgramAndFolderWhateverTheirNames) {
  const char* const names[] = {"100% Tools", "a %PATH% b", "R&D ^(x86)",
                               "semi;comma,eq=", "x & del y"};
  std::string decoy = root_ + "\\100 Tools";
  CreateDirectoryA(decoy.c_str(), nullptr);
  ASSERT_TRUE(WriteSmallFile(decoy + "\\uninst.exe"));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string folder = root_ + "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteSmallFile(folder + "\\uninst.exe"));
    ASSERT_TRUE(RunBatchFor(folder + "\\uninst.exe", SelfRemovalRetryLevels));
    EXPECT_FALSE(FileExists(folder + "\\uninst.exe"));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_FALSE(FileExists(BatchPath()));
  }
  EXPECT_TRUE(FileExists(decoy + "\\uninst.exe"));
}

TEST_F(BatchRun, FolderWithTheUsersFileStays) {
  std::string folder = root_ + "\\Cindervane";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteSmallFile(folder + "\\uninst.exe"));
  ASSERT_TRUE(WriteSmallFile(folder + "\\my notes.txt"));
  ASSERT_TRUE(RunBatchFor(folder + "\\uninst.exe", SelfRemovalRetryLevels));
  EXPECT_FALSE(FileExists(folder + "\\uninst.exe"));
  EXPECT_TRUE(FileExists(folder + "\\my notes.txt"));
}

// A file that "del" can never remove: with two levels the batch gives up after a
// hundred attempts, leaves file and folder, and still deletes itself.
TEST_F(BatchRun, GivesUpOnAFileThatCannotBeDeleted) {
  std::string folder = root_ + "\\Locked";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string program = folder + "\\uninst.exe";
  ASSERT_TRUE(WriteSmallFile(program));
  SetFileAttributesA(program.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(RunBatchFor(program, 2));
  EXPECT_TRUE(FileExists(program));
  SetFileAttributesA(program.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
