// The readers under `mksetup test`: Wine's registry files and shell links,
// from text and bytes made here; cut and malformed input fails with a clear
// error and never reads outside the input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/lnk_reader.h"
#include "native/mksetup/link_fixture.h"
#include "testing/reg_file_reader.h"

using namespace mksetup_fixtures;

namespace {

// Tests the readers under `mksetup test`. The registry tests parse Hive, a Wine hive held as text,
// and check each value's name, type and rendered text. They then feed hives that break one rule
// each and check that the error begins with the expected line-numbered message. The shell link
// tests build links from LinkParts with MakeLink, and either parse each layout, truncate one link
// at every length, or overwrite one 32-bit field, expecting ParseShellLink to fail with an error.
// Hive holds one key with every value form in order, then a key with no values.
constexpr char Hive[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Brenvaldt\\\\Cinder \\[x\\]] 1797397743\n"
    "#time=1dd8d1b91a2b12e\n"
    "@=\"default text\"\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Brenvaldt\"\n"
    "\"Quote \\\"q\\\"\"=\"tab\\there\\nline\"\n"
    "\"Wide\"=\"caf\\xe9 \\x20ac\"\n"
    "\"Octal\"=\"a\\1b\"\n"
    "\"Expand\"=str(2):\"%SystemRoot%\\\\x\"\n"
    "\"Multi\"=str(7):\"one\\0two\\0\"\n"
    "\"Renames\"=str(7):\"a\\0\\0b\\0\\0\"\n"
    "\"Size\"=dword:00001b45\n"
    "\"Bytes\"=hex:01,02,03,\\\n"
    "  04,05\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\n"
    "[Software\\\\Empty] 1797397743\n"
    "#time=1dd8d1b91a2b12e\n";

TEST(RegistryFile, ReadsEveryFormWineWrites) {
  RegistryFile file;
  std::string error;
  ASSERT_TRUE(ParseRegistryFile(Hive, &file, &error)) << error;
  // The ";; All keys relative to" comment supplies the root, with its doubled backslash read as
  // one.
  EXPECT_EQ(file.root, "REGISTRY\\Machine");
  ASSERT_EQ(file.keys.size(), 2u);
  // The key path drops the escapes: "\\\\" becomes one backslash and "\\[x\\]" becomes "[x]"; the
  // trailing timestamp and the #time line are not part of the key.
  EXPECT_EQ(file.keys[0].path, "Software\\Brenvaldt\\Cinder [x]");
  EXPECT_EQ(file.keys[1].path, "Software\\Empty");
  EXPECT_TRUE(file.keys[1].values.empty());
  struct Case {
    const char* name;
    uint32_t type;
    const char* text;
  };
  // The cases follow the hive's order, so values[8] is Size and values[1] is Path below.
  // Multi-strings are joined with " | ", and the final terminator adds no piece, so "a\0\0b\0\0"
  // gives "a", "", "b". Octal is split into two literals because "\x01b" would be read as one hex
  // escape. The dword 0x1b45 is 1*4096 + 11*256 + 4*16 + 5 = 6981. Hex data continued with a
  // trailing backslash is joined across lines.
  const Case cases[] = {
      {"", RegTypeSz, "default text"},
      {"Path", RegTypeSz, "C:\\Program Files\\Brenvaldt"},
      {"Quote \"q\"", RegTypeSz, "tab\there\nline"},
      {"Wide", RegTypeSz, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"Octal", RegTypeSz, "a\x01" "b"},
      {"Expand", RegTypeExpandSz, "%SystemRoot%\\x"},
      {"Multi", RegTypeMultiSz, "one | two"},
      {"Renames", RegTypeMultiSz, "a |  | b"},
      {"Size", RegTypeDword, "6981 (0x00001b45)"},
      {"Bytes", RegTypeBinary, "01,02,03,04,05"},
      {"Qword", RegTypeQword, "01,00,00,00,00,00,00,00"},
  };
  const std::vector<RegistryValue>& values = file.keys[0].values;
  // Asserted, not expected, so that the fixed indexes used after the loop are in range.
  ASSERT_EQ(values.size(), std::size(cases));
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(values[i].name, cases[i].name);
    EXPECT_EQ(values[i].type, cases[i].type);
    EXPECT_EQ(RegistryValueText(values[i]), cases[i].text);
  }
  uint32_t size = 0;
  // RegistryDword returns the number itself, not the "6981 (0x00001b45)" text used for display.
  EXPECT_TRUE(RegistryDword(values[8], &size));
  EXPECT_EQ(size, 6981u);
  EXPECT_EQ(RegistryString(values[1]), "C:\\Program Files\\Brenvaldt");
}

TEST(RegistryFile, RefusesMalformedInputNamingTheLine) {
  struct Case {
    const char* label;
    std::string text;
    const char* error;
  };
  const std::string head = "WINE REGISTRY Version 2\n";
  // Two cases end without a newline, one after a hex continuation and one inside an escape, so the
  // reader must stop at the end of the input rather than look for the next line.
  const Case cases[] = {
      {"empty", "", "line 1: not a registry file"},
      {"other header", "REGEDIT4\n[x]\n", "line 1: not a registry file"},
      {"value before a key", head + "\"a\"=\"b\"\n", "line 2: a value before the first key"},
      {"key not closed", head + "[Software\\\\x 123\n", "line 2: the key name has no closing ']'"},
      {"string not closed", head + "[k]\n\"a\"=\"b\n", "line 3: the string has no closing quote"},
      {"name not closed", head + "[k]\n\"a=\"b\n", "line 3: '=' expected"},
      {"short dword", head + "[k]\n\"a\"=dword:123\n", "line 3: a dword needs 8 hex digits"},
      {"bad hex", head + "[k]\n\"a\"=hex:01,zz\n", "line 3: a hex byte expected"},
      {"hex cut at the end", head + "[k]\n\"a\"=hex:01,\\", "line 3: the hex data goes on past the end"},
      {"unknown data", head + "[k]\n\"a\"=float:1.0\n", "line 3: the value's data is of no known form"},
      {"stray line", head + "[k]\nnonsense\n", "line 3: neither a key"},
      {"escape at the end", head + "[k]\n\"a\"=\"b\\", "line 3: the string has no closing quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegistryFile file;
    std::string error;
    EXPECT_FALSE(ParseRegistryFile(c.text, &file, &error));
    // rfind at position 0 tests only that the error starts with the message, so the reader may add
    // detail after it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(ShellLinkReader, ReadsTheTargetArgumentsAndIconOfEachLayout) {
  struct Case {
    const char* label;
    LinkParts parts;
    std::string target;
  };
  // Each case starts from default LinkParts and changes one or two fields. The arguments and icon
  // come from those defaults and must be the same in every layout.
  std::vector<Case> cases(7);
  cases[0] = {"Unicode strings, local path", {}, "C:\\Program Files\\Brenvaldt\\Cindervane.exe"};
  cases[1].label = "ANSI strings";
  cases[1].parts.unicode = false;
  cases[1].target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
  cases[2].label = "link information with Unicode offsets";
  cases[2].parts.wideInfo = true;
  cases[2].target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
  cases[3].label = "a network share";
  // With a network share, the target is the share joined to the file name.
  cases[3].parts.share = "\\\\server\\apps";
  cases[3].target = "\\\\server\\apps\\Cindervane.exe";
  cases[4].label = "an ID list before the link information";
  cases[4].parts.idList = true;
  cases[4].target = "C:\\Program Files\\Brenvaldt\\Cindervane.exe";
  cases[5].label = "the ID list alone";
  cases[5].parts.idList = true;
  cases[5].parts.linkInfo = false;
  cases[5].target = "C:\\Apps\\Tool.exe";
  cases[6].label = "the environment block alone";
  cases[6].parts.linkInfo = false;
  cases[6].parts.environment = true;
  // The environment block's target is returned as written, with its variable not expanded.
  cases[6].target = "%ProgramFiles%\\Tool.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = MakeLink(c.parts);
    ShellLink link;
    std::string error;
    ASSERT_TRUE(ParseShellLink(bytes.data(), bytes.size(), &link, &error)) << error;
    EXPECT_EQ(link.target, c.target);
    EXPECT_EQ(link.arguments, "-open \"x y\"");
    EXPECT_EQ(link.iconLocation, "C:\\Program Files\\Brenvaldt\\Uninst.exe");
    EXPECT_EQ(link.iconIndex, 1);
  }
}

TEST(ShellLinkReader, EveryCutBeforeTheStringsEndIsRefused) {
  LinkParts parts;
  parts.idList = true;
  parts.wideInfo = true;
  std::vector<uint8_t> bytes = MakeLink(parts);
  size_t stringsEnd = bytes.size() - 4;  // before the terminal block, which a link may lack
  // Every length from empty up to one byte short of the strings' end is tried, so each field and
  // each string in the link is cut at every byte.
  for (size_t size = 0; size < stringsEnd; ++size) {
    SCOPED_TRACE(size);
    // A copy of exactly that size, so that a read past it is a read past the buffer.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    ShellLink link;
    std::string error;
    EXPECT_FALSE(ParseShellLink(cut.data(), cut.size(), &link, &error));
    // A failure must also explain itself; a false result with an empty error would not pass.
    EXPECT_FALSE(error.empty());
  }
}

TEST(ShellLinkReader, RefusesMalformedParts) {
  std::vector<uint8_t> good = MakeLink(LinkParts{});
  constexpr size_t Info = 0x4C;  // the link information follows the header
  struct Case {
    const char* label;
    size_t at;
    uint32_t value;
    const char* error;
  };
  const Case cases[] = {
      {"header size", 0, 0x50, "not a shell link"},
      {"class id", 4, 0x12345678, "not a shell link"},
      {"link information larger than the file", Info, 0x7FFFFFF0, "the link information's size runs past the end"},
      {"header larger than the information", Info + 4, 0x400, "the link information's header size is wrong"},
      {"local path outside the information", Info + 16, 0x7FFF, "the link information's local path is malformed"},
      {"suffix outside the information", Info + 24, 0x7FFF, "the link information's path suffix is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = good;
    // The value is written little-endian over four bytes, so 0x50 at offset 0 becomes 50 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    ShellLink link;
    std::string error;
    EXPECT_FALSE(ParseShellLink(bytes.data(), bytes.size(), &link, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // A string count larger than what follows.
  std::vector<uint8_t> bytes = good;
  // The icon location is the last string before the 4-byte terminal block. It is stored as a
  // 2-byte count followed by 2 bytes per character, so its count sits 4 + 2*size + 2 bytes before
  // the end.
  size_t count = bytes.size() - 4 - 2 * LinkParts{}.icon.size() - 2;
  // Setting the count's low byte to 0xFF makes it at least 255 characters, more than the bytes
  // that follow.
  bytes[count] = 0xFF;
  ShellLink link;
  std::string error;
  EXPECT_FALSE(ParseShellLink(bytes.data(), bytes.size(), &link, &error));
  EXPECT_EQ(error, "the icon location runs past the end");
}

}  // namespace
