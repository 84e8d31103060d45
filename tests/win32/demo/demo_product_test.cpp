// The demo product keeps the contract the setup relies on: started as
// "cdvane.exe -unpack" it writes "Cindervane.exe" beside itself and ends at
// once without a window; started normally it shows a window of class
// "CindervaneWindow" that ends on a posted WM_QUIT or on closing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/wine_host.h"

namespace {

std::string ProductPath() {
  const char* path = std::getenv("CINDERVANE_PROGRAM");
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

std::vector<char> ReadAll(const std::string& path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(file);
  return bytes;
}

// Runs the program until it ends (at most timeoutMs); reports whether a
// window of the product's class showed meanwhile.
DWORD RunWatchingForWindow(HANDLE process, DWORD processId, DWORD timeoutMs, bool& sawWindow) {
  sawWindow = false;
  DWORD code = STILL_ACTIVE;
  for (DWORD waited = 0; code == STILL_ACTIVE && waited < timeoutMs; waited += 25) {
    sawWindow = sawWindow || WaitForWindow("CindervaneWindow", nullptr, processId, 0) != nullptr;
    code = WaitForExit(process, 25);
  }
  return code;
}

class DemoProduct : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ProductPath().empty()) << "CINDERVANE_PROGRAM is not set"; }
};

TEST_F(DemoProduct, UnpackUnderTheTemporaryNameWritesTheMainProgram) {
  struct UnpackCase {
    const char* label;
    const char* folder;
    const char* arguments;
  };
  const UnpackCase cases[] = {
      {"as the installer starts it", "Unpack", "-unpack"},
      {"folder with blanks", "Program Files\\Brenvaldt", "-unpack"},
      {"upper case, trailing blank", "Upper", "-UNPACK "},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string folder = MakeScratchFolder("demo");
    std::string nested = folder;
    for (const char* part = c.folder; *part != '\0';) {
      const char* end = part;
      while (*end != '\0' && *end != '\\') ++end;
      nested += "\\" + std::string(part, end);
      CreateDirectoryA(nested.c_str(), nullptr);
      part = *end == '\\' ? end + 1 : end;
    }
    std::string temporary = nested + "\\cdvane.exe";
    ASSERT_TRUE(CopyFileTo(ProductPath(), temporary));
    DWORD processId = 0;
    HANDLE process = StartProgram(temporary, c.arguments, &processId);
    ASSERT_NE(process, nullptr);
    bool sawWindow = false;
    DWORD code = RunWatchingForWindow(process, processId, 10000, sawWindow);
    if (code == STILL_ACTIVE) TerminateProcess(process, 1);
    CloseHandle(process);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(sawWindow);
    std::string mainProgram = nested + "\\Cindervane.exe";
    ASSERT_TRUE(FileExists(mainProgram));
    EXPECT_EQ(ReadAll(mainProgram), ReadAll(temporary)) << "the main program is not a copy";
    RemoveTree(folder);
  }
}

// Under its installed name the unpack request has nothing to write: it still
// ends at once without a window and leaves the folder as it was.
TEST_F(DemoProduct, UnpackUnderTheInstalledNameEndsAtOnce) {
  std::string folder = MakeScratchFolder("demo-installed");
  std::string program = folder + "\\Cindervane.exe";
  ASSERT_TRUE(CopyFileTo(ProductPath(), program));
  DWORD processId = 0;
  HANDLE process = StartProgram(program, "-unpack", &processId);
  ASSERT_NE(process, nullptr);
  bool sawWindow = false;
  DWORD code = RunWatchingForWindow(process, processId, 10000, sawWindow);
  if (code == STILL_ACTIVE) TerminateProcess(process, 1);
  CloseHandle(process);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(sawWindow);
  EXPECT_FALSE(FileExists(folder + "\\cdvane.exe"));
  RemoveTree(folder);
}

// The two ways the product is asked to end: WM_QUIT posted to its window (how
// the setup closes running copies) and closing the window.
TEST_F(DemoProduct, WindowEndsOnQuitAndOnClose) {
  struct EndCase {
    const char* label;
    UINT message;
  };
  for (const EndCase& c : {EndCase{"WM_QUIT posted", WM_QUIT}, EndCase{"closed", WM_CLOSE}}) {
    SCOPED_TRACE(c.label);
    std::string folder = MakeScratchFolder("demo-run");
    std::string program = folder + "\\Cindervane.exe";
    ASSERT_TRUE(CopyFileTo(ProductPath(), program));
    DWORD processId = 0;
    HANDLE process = StartProgram(program, "", &processId);
    ASSERT_NE(process, nullptr);
    HWND window = WaitForWindow("CindervaneWindow", "Cindervane", processId, 20000);
    EXPECT_NE(window, nullptr) << "no window of class CindervaneWindow";
    if (window != nullptr) PostMessageA(window, c.message, 0, 0);
    DWORD code = WaitForExit(process, 10000);
    if (code == STILL_ACTIVE) TerminateProcess(process, 1);
    CloseHandle(process);
    EXPECT_EQ(code, 0u);
    RemoveTree(folder);
  }
}

}  // namespace
