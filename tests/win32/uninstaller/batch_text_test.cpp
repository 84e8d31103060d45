// The self-removal batch: its exact text, the paths the interpreter must read
// back unchanged, the paths it refuses, and the command line that runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "uninstaller/self_removal.h"

namespace {

// Where the uninstaller's batch lies: the temporary folder, a name of its own.
const char BatchPath[] = "C:\\TEMP\\DU00A3F1.bat";

// The retry bound ahead of the attempt: six levels of ten.
const char RetryBound[] =
    "set DelUS1=\r\n"
    "set DelUS2=\r\n"
    "set DelUS3=\r\n"
    "set DelUS4=\r\n"
    "set DelUS5=\r\n"
    "set DelUS6=\r\n"
    ":Repeat\r\n"
    "set DelUS1=%DelUS1%x\r\n"
    "if not \"%DelUS1%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS1=\r\n"
    "set DelUS2=%DelUS2%x\r\n"
    "if not \"%DelUS2%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS2=\r\n"
    "set DelUS3=%DelUS3%x\r\n"
    "if not \"%DelUS3%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS3=\r\n"
    "set DelUS4=%DelUS4%x\r\n"
    "if not \"%DelUS4%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS4=\r\n"
    "set DelUS5=%DelUS5%x\r\n"
    "if not \"%DelUS5%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS5=\r\n"
    "set DelUS6=%DelUS6%x\r\n"
    "if not \"%DelUS6%\"==\"xxxxxxxxxx\" goto Attempt\r\n"
    "set DelUS6=\r\n"
    "goto GiveUp\r\n"
    ":Attempt\r\n";

// The five lines of the batch, from their two formats, with the paths as the
// interpreter must see them written; the ":Repeat" label is the bound's, and the
// bound's way out lands ahead of the folder removal.
std::string ExpectedBatch(const char* program, const char* directory) {
  char folderLine[600];
  snprintf(folderLine, sizeof folderLine, "rmdir \"%s\"\r\n", directory);
  char lines[2400];
  snprintf(lines, sizeof lines,
           ":Repeat\r\ndel \"%s\"\r\nif exist \"%s\" goto Repeat\r\n%sdel \"%s\"\r\n", program,
           program, folderLine, BatchPath);
  std::string text = lines;
  text.replace(0, sizeof ":Repeat\r\n" - 1, RetryBound);
  text.insert(text.find("rmdir"), ":GiveUp\r\n");
  return text;
}

std::string Format(const char* path, unsigned codePage = 1252) {
  char text[SelfRemovalTextCapacity];
  size_t length = FormatSelfRemovalBatch(path, BatchPath, codePage, SelfRemovalRetryLevels, text, sizeof text);
  EXPECT_EQ(length, strlen(text));
  return std::string(text, length);
}

TEST(SelfRemovalBatch, TextForEachKindOfPath) {
  struct Case {
    const char* label;
    const char* path;
    unsigned codePage;
    const char* written;    // the path as the batch holds it
    const char* directory;  // its folder as the batch holds it
  };
  const Case cases[] = {
      {"path with blanks", "C:\\Program Files\\Cindervane\\Uninstall.exe", 1252,
       "C:\\Program Files\\Cindervane\\Uninstall.exe", "C:\\Program Files\\Cindervane"},
      {"no blanks", "D:\\Apps\\CDV\\UNINST.EXE", 1252, "D:\\Apps\\CDV\\UNINST.EXE",
       "D:\\Apps\\CDV"},
      {"percent doubled", "C:\\Program Files\\100% Tools\\uninst.exe", 1252,
       "C:\\Program Files\\100%% Tools\\uninst.exe", "C:\\Program Files\\100%% Tools"},
      {"variable-like name kept", "C:\\%PATH%\\%1 %%\\uninst.exe", 1252,
       "C:\\%%PATH%%\\%%1 %%%%\\uninst.exe", "C:\\%%PATH%%\\%%1 %%%%"},
      {"command separators inside quotes", "C:\\R&D (x86)^;,=\\uninst.exe", 1252,
       "C:\\R&D (x86)^;,=\\uninst.exe", "C:\\R&D (x86)^;,="},
      // Shift-JIS 0x83 0x5C is one character whose trail byte has the
      // backslash's code; 0x83 0x7C one whose trail byte has the bar's.
      {"double-byte trail like a backslash", "C:\\A\x83\x5Cuninst.exe", 932,
       "C:\\A\x83\x5Cuninst.exe", "C:"},
      {"double-byte trail like a bar", "C:\\\x83\x7C\\uninst.exe", 932, "C:\\\x83\x7C\\uninst.exe",
       "C:\\\x83\x7C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Format(c.path, c.codePage), ExpectedBatch(c.written, c.directory));
  }
}

// One case written out in full, so that the whole text is visible somewhere.
TEST(SelfRemovalBatch, FullTextOfOneBatch) {
  std::string expected = std::string(RetryBound) + "del \"C:\\100% x\\uninst.exe\"\r\n" +
                         "if exist \"C:\\100% x\\uninst.exe\" goto Repeat\r\n" +
                         ":GiveUp\r\n"
                         "rmdir \"C:\\100% x\"\r\n"
                         "del \"C:\\TEMP\\DU00A3F1.bat\"\r\n";
  // The quoted paths above carry one '%'; the batch must double it.
  for (size_t at = expected.find("100%"); at != std::string::npos;
       at = expected.find("100%", at + 5))
    expected.insert(at + 3, "%");
  EXPECT_EQ(Format("C:\\100% x\\uninst.exe"), expected);
}

TEST(SelfRemovalBatch, RefusesWhatCouldEndACommand) {
  const char* const paths[] = {
      "C:\\a\"b\\uninst.exe", "C:\\a|b\\uninst.exe",    "C:\\a<b\\uninst.exe",
      "C:\\a>b\\uninst.exe",  "C:\\a\r\nb\\uninst.exe", "C:\\a\nb\\uninst.exe",
      "C:\\a\tb\\uninst.exe", "C:\\a\\b|c.exe",         "C:\\bar\x83\x7C\\uninst.exe",
      "uninst.exe",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(testing::PrintToString(path));
    char text[SelfRemovalTextCapacity];
    text[0] = 'x';
    // 0x83 is a lead byte only in the double-byte page; in 1252 it is text,
    // so the bar that follows it is a bar.
    EXPECT_EQ(FormatSelfRemovalBatch(path, BatchPath, 1252, SelfRemovalRetryLevels, text, sizeof text), 0u);
    EXPECT_EQ(text[0], '\0');
  }
  // In the double-byte page a lead byte at the very end has lost its trail byte.
  char text[SelfRemovalTextCapacity];
  EXPECT_NE(FormatSelfRemovalBatch("C:\\a\\ends in a lead\x83", BatchPath, 1252, SelfRemovalRetryLevels, text,
                                   sizeof text),
            0u);
  EXPECT_EQ(FormatSelfRemovalBatch("C:\\a\\ends in a lead\x83", BatchPath, 932, SelfRemovalRetryLevels, text,
                                   sizeof text),
            0u);
}

TEST(SelfRemovalBatch, LongestPathFitsAndShortBufferFails) {
  // 259 characters, nearly all '%': the text still fits its buffer.
  std::string path = "C:\\" + std::string(240, '%') + "\\uninst.exe";
  path.resize(259, 'x');
  std::string text = Format(path.c_str());
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find(std::string(480, '%')), std::string::npos);

  // A buffer one byte short of the text and its NUL gives no text at all.
  std::string small = Format("C:\\P\\uninst.exe");
  std::vector<char> buffer(small.size());
  EXPECT_EQ(FormatSelfRemovalBatch("C:\\P\\uninst.exe", BatchPath, 1252, SelfRemovalRetryLevels, buffer.data(),
                                   buffer.size()),
            0u);
  EXPECT_EQ(buffer[0], '\0');
  buffer.resize(small.size() + 1);
  EXPECT_EQ(FormatSelfRemovalBatch("C:\\P\\uninst.exe", BatchPath, 1252, SelfRemovalRetryLevels, buffer.data(),
                                   buffer.size()),
            small.size());
}

TEST(SelfRemovalBatch, CommandLineByPlatform) {
  struct Case {
    const char* label;
    DWORD platformId;
    const char* comspec;
    const char* batch;
    const char* expected;  // empty: refused
  };
  const char* const profile = "C:\\Users\\Jo Ann\\Temp\\DU00A3F1.bat";
  const Case cases[] = {
      {"NT family", VER_PLATFORM_WIN32_NT, "C:\\WINDOWS\\system32\\cmd.exe", BatchPath, BatchPath},
      {"NT family without COMSPEC", VER_PLATFORM_WIN32_NT, nullptr, BatchPath, BatchPath},
      {"9x family with COMSPEC", VER_PLATFORM_WIN32_WINDOWS, "C:\\WINDOWS\\COMMAND.COM", BatchPath,
       "C:\\WINDOWS\\COMMAND.COM /C C:\\TEMP\\DU00A3F1.bat"},
      {"9x family without COMSPEC", VER_PLATFORM_WIN32_WINDOWS, nullptr, BatchPath, BatchPath},
      {"unknown platform", 0, "C:\\COMMAND.COM", BatchPath, BatchPath},
      {"blank quoted", VER_PLATFORM_WIN32_NT, nullptr, profile,
       "\"C:\\Users\\Jo Ann\\Temp\\DU00A3F1.bat\""},
      {"blank quoted after the interpreter", VER_PLATFORM_WIN32_WINDOWS, "C:\\COMMAND.COM", profile,
       "C:\\COMMAND.COM /C \"C:\\Users\\Jo Ann\\Temp\\DU00A3F1.bat\""},
      {"percent refused", VER_PLATFORM_WIN32_NT, nullptr, "C:\\Users\\100%\\Temp\\DU1.bat", ""},
      {"quote refused", VER_PLATFORM_WIN32_NT, nullptr, "C:\\a\"b\\DU1.bat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char line[300];
    size_t length = FormatBatchCommandLine(c.platformId, c.comspec, c.batch, line, sizeof line);
    EXPECT_STREQ(line, c.expected);
    EXPECT_EQ(length, strlen(c.expected));
  }
}

TEST(SelfRemovalBatch, DirectoryOfProgram) {
  char directory[8];
  EXPECT_EQ(ProgramDirectoryOf("C:\\D\\u.exe", 1252, directory, sizeof directory), 1);
  EXPECT_STREQ(directory, "C:\\D");
  EXPECT_EQ(ProgramDirectoryOf("C:\\Dir5678\\u.exe", 1252, directory, sizeof directory), 0);
  EXPECT_EQ(ProgramDirectoryOf("u.exe", 1252, directory, sizeof directory), 0);
}

}  // namespace
