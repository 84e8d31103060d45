// The log of an unattended run: where it goes by default, what a line looks
// like, and a log that cannot be made.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "startup/setup_log.h"
#include "support/wine_host.h"

namespace {

// Opens with read and write sharing so the file reads even while another handle has it open; an
// unopenable file reads as "<missing>", and only the bytes ReadFile reported are kept.
std::string ReadText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::vector<char> bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return std::string(bytes.data(), read);
}

// The temporary folder of this process, for the length of one test.
class TempFolder {
 public:
  // folder_ is set before the body runs, so MakeScratchFolder still sees the real TMP; only then
  // does TMP point at the scratch folder, where GetTempPath, and so a log opened without a path,
  // will look.
  explicit TempFolder(const char* name) : folder_(MakeScratchFolder(name)) {
    GetEnvironmentVariableA("TMP", saved_, sizeof saved_);
    SetEnvironmentVariableA("TMP", folder_.c_str());
  }
  ~TempFolder() {
    // An empty saved value means TMP had none, and null removes the variable rather than leaving
    // it empty.
    SetEnvironmentVariableA("TMP", saved_[0] != '\0' ? saved_ : nullptr);
    RemoveTree(folder_);
  }
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
  char saved_[MAX_PATH] = "";
};

TEST(SetupLog, DefaultNamesTakeTheFirstFreeNumber) {
  TempFolder temp("LogNames");
  SYSTEMTIME today;
  GetLocalTime(&today);
  char expected[LogPathSize];
  // Number 2 is taken already: the runs get 1, then 3.
  ASSERT_EQ(DefaultLogPath(temp.path().c_str(), "Cindervane", today, 2, expected), 1);
  CloseHandle(CreateFileA(expected, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  for (int number : {1, 3}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(OpenSetupLog(nullptr, "Cindervane"), 1);
    // The temporary path ends in a backslash; the comparison below shows it is not doubled.
    ASSERT_EQ(DefaultLogPath((temp.path() + "\\").c_str(), "Cindervane", today, number, expected), 1);
    EXPECT_STREQ(SetupLogPath(), expected);
    char date[16];
    snprintf(date, sizeof date, "%04u-%02u-%02u", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(std::string(expected),
              temp.path() + "\\Cindervane Setup Log " + date + " #00" + std::to_string(number) + ".txt");
    // Closing lets the next open see file 1 as taken, so the second round gets 3.
    CloseSetupLog();
  }
}

TEST(SetupLog, LinesAreStampedBoundedAndReplaceTheFile) {
  TempFolder temp("LogLines");
  std::string path = temp.path() + "\\given.log";
  {
    HANDLE old = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    WriteFile(old, "old text", 8, &written, nullptr);
    CloseHandle(old);
  }
  ASSERT_EQ(OpenSetupLog(path.c_str(), "Cindervane"), 1);
  LogLine("Installed %s (%lu bytes)", "C:\\Apps\\x.txt", 42ul);
  // 3000 characters exceed a line: LogLineSize - 28 remain, so stamp, text and CR LF fill all but
  // one byte of LogLineSize.
  LogLine("%s", std::string(3000, 'w').c_str());
  LogFailure("Could not write", "C:\\Apps\\y.txt", ERROR_ACCESS_DENIED);
  LogFailure("Damaged or missing data for", "C:\\Apps\\z.txt", ERROR_SUCCESS);
  CloseSetupLog();
  LogLine("after the close: nowhere");

  std::string text = ReadText(path);
  EXPECT_EQ(text.find("old text"), std::string::npos);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  for (const std::string& line : lines) {
    // "YYYY-MM-DD HH:MM:SS.mmm  " before the text.
    ASSERT_GT(line.size(), 25u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[13], ':');
    EXPECT_EQ(line[19], '.');
    EXPECT_LE(line.size() + 2, static_cast<size_t>(LogLineSize));
  }
  EXPECT_EQ(lines[0].substr(25), "Installed C:\\Apps\\x.txt (42 bytes)");
  EXPECT_EQ(lines[1].substr(25), std::string(LogLineSize - 25 - 3, 'w'));
  // Only 45 characters are compared, up to the error number; the system's wording after it goes
  // unchecked.
  EXPECT_EQ(lines[2].substr(25, 45), "Could not write: C:\\Apps\\y.txt (Win32 error 5");
  EXPECT_EQ(lines[3].substr(25), "Damaged or missing data for: C:\\Apps\\z.txt");
}

TEST(SetupLog, ALogThatCannotBeMadeIsRefused) {
  TempFolder temp("LogRefused");
  EXPECT_EQ(OpenSetupLog((temp.path() + "\\no such folder\\x.log").c_str(), "Cindervane"), 0);
  EXPECT_EQ(SetupLogIsOpen(), 0);
  EXPECT_STREQ(SetupLogPath(), "");
}

}  // namespace
