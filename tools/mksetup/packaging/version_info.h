// The version information of a setup: the VERSIONINFO resource Explorer's
// Details tab and inventory tools read. The runtime carries one of a fixed,
// generous size; `mksetup build` writes the product's over it in place, so the
// build needs no resource compiler and gives the same bytes every time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionInfo {
  uint16_t fileVersion[4] = {0, 0, 0, 0};     // also the product version
  std::vector<std::pair<std::string, std::string>> strings;  // name and value, UTF-8, in order
};

// The longest copyright line, in UTF-16 code units.
inline constexpr size_t MaxCopyrightLength = 127;

// a.b.c.d from the leading numbers of text, zeros for the parts it lacks:
// "1.2" is 1.2.0.0, "2.1 beta" 2.1.0.0. False when a number passes 65535.
bool NumericVersion(const std::string& text, uint16_t version[4]);
// UTF-16 code units of a UTF-8 text (invalid bytes count one each).
size_t Utf16Length(const std::string& utf8);

// The VS_VERSIONINFO structure: the fixed part, then a StringFileInfo table
// for US English in code page 1252 and the VarFileInfo that names it.
std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& info);
// Reads one back; false when bytes are not a version resource.
bool DecodeVersionInfo(const uint8_t* bytes, size_t size, VersionInfo* info);
// The value of a string, or "".
std::string VersionString(const VersionInfo& info, const std::string& name);

// The version resource of a program image, or false when it has none.
bool ReadImageVersion(const std::vector<uint8_t>& image, VersionInfo* info);
// Replaces the version resource of a runtime image with info. Returns "" or
// why it cannot ("the runtime has no version resource", "needs N bytes, the
// runtime reserves M").
std::string WriteImageVersion(std::vector<uint8_t>* image, const VersionInfo& info);
