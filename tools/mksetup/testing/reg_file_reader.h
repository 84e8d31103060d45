// The registry files of a Wine prefix (system.reg, user.reg): text files of
// keys in brackets, each followed by its values, strings escaped C-style and
// binary data as comma-separated hex bytes continued over lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Value types as Windows numbers them.
enum RegistryType : uint32_t {
  RegTypeNone = 0,
  RegTypeSz = 1,
  RegTypeExpandSz = 2,
  RegTypeBinary = 3,
  RegTypeDword = 4,
  RegTypeLink = 6,
  RegTypeMultiSz = 7,
  RegTypeQword = 11,
};

struct RegistryValue {
  std::string name;           // UTF-8; "" is the key's default value (@)
  uint32_t type = RegTypeNone;
  std::vector<uint8_t> data;  // as Windows stores it: strings UTF-16LE with their NUL
};

struct RegistryKey {
  std::string path;  // UTF-8, '\'-separated, below the file's root
  std::vector<RegistryValue> values;
};

struct RegistryFile {
  std::string root;  // the header's "All keys relative to" name, e.g. REGISTRY\Machine
  std::vector<RegistryKey> keys;
};

// Parses the whole text of a registry file. False, with *error naming the
// line and what is wrong, for anything that is not such a file.
bool ParseRegistryFile(const std::string& text, RegistryFile* file, std::string* error);
// Reads and parses the file at path.
bool ReadRegistryFile(const std::string& path, RegistryFile* file, std::string* error);
// The value's data as a person reads it: a string's text (a multi-string's
// parts joined with " | "), a number in decimal and hex, other types as hex bytes.
std::string RegistryValueText(const RegistryValue& value);
// A string value's text (REG_SZ, REG_EXPAND_SZ), without the NUL; "" otherwise.
std::string RegistryString(const RegistryValue& value);
// A REG_DWORD's number; false for any other value.
bool RegistryDword(const RegistryValue& value, uint32_t* number);
