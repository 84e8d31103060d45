/*
 * Parses the text registry files Wine keeps in a prefix into keys and typed values, and turns
 * values into readable text. SplitLines cuts the file into lines. Parser then walks them with one
 * index: it checks the signature, takes the root comment, opens a key at each "[...]" line and
 * adds each following "@=" or "\"name\"=" line to that key. ParseEscaped decodes key names, value
 * names and strings into UTF-16 code units. String data is stored as NUL-terminated UTF-16LE,
 * dwords as 4 little-endian bytes and hex forms as their raw bytes.
 */
#include "testing/reg_file_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/wide_text.h"

namespace {

// The first line must equal this exactly, after SplitLines has removed any '\r'.
constexpr char Signature[] = "WINE REGISTRY Version 2";
constexpr char RootComment[] = ";; All keys relative to ";

// Returns -1 for anything other than a hex digit, so callers test for < 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an escaped text from line[*at] up to the closing `end` (']' for a key,
// '"' for a name or string), which is consumed. The server writes every code
// unit above 127 and below 32 as an escape; \xHHHH and octal \NNN carry them.
bool ParseEscaped(const std::string& line, size_t* at, char end, std::vector<uint16_t>* units) {
  // On success *at points just past the closing character. On failure *at is unchanged and units
  // may already hold part of the text.
  size_t i = *at;
  while (i < line.size()) {
    char c = line[i];
    if (c == end) {
      *at = i + 1;
      return true;
    }
    if (c != '\\') {
      // Goes through uint8_t so a byte of 128 or more becomes a unit from 128 to 255, not a
      // sign-extended value.
      units->push_back(static_cast<uint8_t>(c));
      ++i;
      continue;
    }
    if (++i >= line.size()) return false;
    char e = line[i++];
    switch (e) {
      case 'a': units->push_back(7); break;
      case 'b': units->push_back(8); break;
      case 'e': units->push_back(27); break;
      case 'f': units->push_back(12); break;
      case 'n': units->push_back(10); break;
      case 'r': units->push_back(13); break;
      case 't': units->push_back(9); break;
      case 'v': units->push_back(11); break;
      // Reads up to 4 hex digits: "\x41" gives 0x41, and "\x263Ab" gives 0x263A followed by 'b'.
      case 'x': {
        uint32_t v = 0;
        int digits = 0;
        while (digits < 4 && i < line.size() && HexDigit(line[i]) >= 0) v = v * 16 + HexDigit(line[i++]), ++digits;
        if (digits == 0) return false;
        units->push_back(static_cast<uint16_t>(v));
        break;
      }
      default:
        // Reads up to three octal digits: "\101" gives 65, and "\0" gives 0.
        if (e >= '0' && e <= '7') {
          uint32_t v = static_cast<uint32_t>(e - '0');
          for (int digits = 1; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digits)
            v = v * 8 + static_cast<uint32_t>(line[i++] - '0');
          units->push_back(static_cast<uint16_t>(v));
        } else {
          units->push_back(static_cast<uint8_t>(e));  // \\ \" \[ \] and any other: the character itself
        }
    }
  }
  return false;
}

// Each unit is written low byte first. withNul appends one two-byte terminator.
std::vector<uint8_t> Utf16LeBytes(const std::vector<uint16_t>& units, bool withNul) {
  std::vector<uint8_t> bytes;
  for (uint16_t u : units) {
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The lines of the text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= comparison makes text ending in '\n' yield a final empty line. For example, "a\r\nb\n"
  // gives "a", "b" and "". Empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// index is shared between Run and ParseHex. ParseHex moves it over continuation lines, and Run's
// loop then resumes after the last line consumed.
struct Parser {
  std::vector<std::string> lines;
  size_t index = 0;  // the line being read
  std::string* error;

  // index is zero-based, so the message counts lines from 1.
  bool Fail(const std::string& what) {
    *error = "line " + std::to_string(index + 1) + ": " + what;
    return false;
  }

  // hex bytes from *at on, over continuation lines ending in '\'.
  bool ParseHex(size_t at, std::vector<uint8_t>* data) {
    // A copy rather than a reference, because it is reassigned to each continuation line.
    std::string line = lines[index];
    while (true) {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      if (at >= line.size()) return true;
      // A backslash is a continuation only as the last character of a line.
      if (line[at] == '\\' && at + 1 == line.size()) {
        if (index + 1 >= lines.size()) return Fail("the hex data goes on past the end of the file");
        line = lines[++index];
        at = 0;
        continue;
      }
      // Each byte must be exactly two hex digits. A single digit fails with its 1-based column.
      if (at + 1 >= line.size() || HexDigit(line[at]) < 0 || HexDigit(line[at + 1]) < 0)
        return Fail("a hex byte expected at column " + std::to_string(at + 1));
      data->push_back(static_cast<uint8_t>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1])));
      at += 2;
      // The comma between bytes is optional, so "01,02" and "0102" both give two bytes.
      if (at < line.size() && line[at] == ',') ++at;
    }
  }

  bool ParseValue(RegistryValue* value) {
    const std::string& line = lines[index];
    size_t at = 0;
    // '@' names the default value, whose name stays "".
    if (line[0] == '@') {
      at = 1;
    } else {
      std::vector<uint16_t> name;
      at = 1;
      if (!ParseEscaped(line, &at, '"', &name)) return Fail("the value name has no closing quote");
      value->name = Utf16ToUtf8(name);
    }
    if (at >= line.size() || line[at] != '=') return Fail("'=' expected after the value name");
    ++at;
    std::string rest = line.substr(at);
    uint32_t type = RegTypeSz;
    // "str(N):" sets the type to N, read as hex, for the quoted string that follows. Without it, a
    // quoted string is RegTypeSz.
    if (rest.compare(0, 4, "str(") == 0) {
      unsigned parsed = 0;
      int used = 0;
      // %n sets used only once the ':' has matched. Because %n is not counted, the return is 1
      // either way, and used == 0 is what catches a missing ':'.
      if (std::sscanf(rest.c_str(), "str(%x):%n", &parsed, &used) != 1 || used == 0)
        return Fail("a str(N): type is malformed");
      type = parsed;
      at += static_cast<size_t>(used);
      rest = line.substr(at);
    }
    if (!rest.empty() && rest[0] == '"') {
      std::vector<uint16_t> text;
      ++at;
      if (!ParseEscaped(line, &at, '"', &text)) return Fail("the string has no closing quote");
      value->type = type;
      // Strings keep their terminating NUL.
      value->data = Utf16LeBytes(text, true);
      return true;
    }
    if (rest.compare(0, 6, "dword:") == 0) {
      // "dword:0000000a" is exactly 14 characters. It gives 10, stored as the bytes 0a,00,00,00.
      if (rest.size() != 14) return Fail("a dword needs 8 hex digits");
      uint32_t v = 0;
      for (size_t i = 6; i < 14; ++i) {
        if (HexDigit(rest[i]) < 0) return Fail("a dword needs 8 hex digits");
        v = v * 16 + static_cast<uint32_t>(HexDigit(rest[i]));
      }
      value->type = RegTypeDword;
      value->data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)};
      return true;
    }
    if (rest.compare(0, 4, "hex:") == 0) {
      value->type = RegTypeBinary;
      return ParseHex(at + 4, &value->data);
    }
    // hex(N) keeps N as the type whatever it is, and the data stays raw bytes.
    if (rest.compare(0, 4, "hex(") == 0) {
      unsigned parsed = 0;
      int used = 0;
      if (std::sscanf(rest.c_str(), "hex(%x):%n", &parsed, &used) != 1 || used == 0)
        return Fail("a hex(N): type is malformed");
      value->type = parsed;
      return ParseHex(at + static_cast<size_t>(used), &value->data);
    }
    return Fail("the value's data is of no known form");
  }

  bool Run(RegistryFile* file) {
    if (lines.empty() || lines[0] != Signature) {
      index = 0;
      return Fail(std::string("not a registry file (no \"") + Signature + "\")");
    }
    RegistryKey* key = nullptr;
    for (index = 1; index < lines.size(); ++index) {
      const std::string& line = lines[index];
      if (line.empty()) continue;
      if (line.compare(0, sizeof RootComment - 1, RootComment) == 0) {
        std::vector<uint16_t> root;
        // The appended '\n' gives ParseEscaped a terminator to stop at, since the root name runs
        // to the end of the line.
        std::string escaped = line.substr(sizeof RootComment - 1) + '\n';
        size_t at = 0;
        if (!ParseEscaped(escaped, &at, '\n', &root)) return Fail("the root name is malformed");
        file->root = Utf16ToUtf8(root);
        continue;
      }
      // Checked after the root comment, which also starts with ';'.
      if (line[0] == ';' || line[0] == '#') continue;  // comments; #time, #class, #link, #arch
      if (line[0] == '[') {
        std::vector<uint16_t> path;
        size_t at = 1;
        if (!ParseEscaped(line, &at, ']', &path)) return Fail("the key name has no closing ']'");
        file->keys.push_back(RegistryKey{Utf16ToUtf8(path), {}});
        // Re-pointed after every push_back, because growing the vector may move the keys already
        // in it.
        key = &file->keys.back();
        continue;
      }
      if (line[0] == '@' || line[0] == '"') {
        if (key == nullptr) return Fail("a value before the first key");
        RegistryValue value;
        if (!ParseValue(&value)) return false;
        // Values are kept in file order, duplicates included. The snapshot's map keeps only the
        // last of a set of duplicates.
        key->values.push_back(value);
        continue;
      }
      return Fail("neither a key, a value nor a comment");
    }
    return true;
  }
};

}  // namespace

bool ParseRegistryFile(const std::string& text, RegistryFile* file, std::string* error) {
  Parser parser;
  parser.lines = SplitLines(text);
  parser.error = error;
  *file = RegistryFile{};
  return parser.Run(file);
}

bool ReadRegistryFile(const std::string& path, RegistryFile* file, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open it";
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseRegistryFile(text, file, error);
}

// Returns "" for any type other than the two string types.
std::string RegistryString(const RegistryValue& value) {
  if (value.type != RegTypeSz && value.type != RegTypeExpandSz) return "";
  return Utf16LeToUtf8(value.data.data(), value.data.size() / 2, true);
}

// data[3] is widened before the shift by 24, because a value of 128 or more shifted as an int
// would overflow.
bool RegistryDword(const RegistryValue& value, uint32_t* number) {
  if (value.type != RegTypeDword || value.data.size() != 4) return false;
  *number = static_cast<uint32_t>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16)) |
            (static_cast<uint32_t>(value.data[3]) << 24);
  return true;
}

// Dwords show as decimal with hex, for example "10 (0x0000000a)". String types show as text,
// multi-strings are joined, and anything else shows as comma-separated hex bytes.
std::string RegistryValueText(const RegistryValue& value) {
  uint32_t number = 0;
  if (RegistryDword(value, &number)) {
    char text[32];
    std::snprintf(text, sizeof text, "%u (0x%08x)", number, number);
    return text;
  }
  if (value.type == RegTypeSz || value.type == RegTypeExpandSz) return RegistryString(value);
  // Units "a\0b\0\0" give "a", "b" and "", and the trailing "" is dropped, so the result is "a |
  // b". Units "a\0\0b\0" keep the middle empty part: "a |  | b".
  if (value.type == RegTypeMultiSz) {
    // Every string to its NUL; the empty ones at the end close the list, the
    // ones between count (a pending rename's empty target means "delete").
    std::vector<std::string> parts;
    size_t count = value.data.size() / 2;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
      if (value.data[2 * i] != 0 || value.data[2 * i + 1] != 0) continue;
      parts.push_back(Utf16LeToUtf8(value.data.data() + 2 * start, i - start, false));
      start = i + 1;
    }
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? " | " : "") + parts[i];
    return joined;
  }
  // For example, the bytes 01 and ff give "01,ff". Empty data gives "".
  std::string hex;
  char byte[4];
  for (size_t i = 0; i < value.data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", value.data[i]);
    hex += byte;
  }
  return hex;
}
