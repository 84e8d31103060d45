// UTF-16 little-endian text, as Windows keeps it in registry values and shell
// links, turned into the UTF-8 that mksetup prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends one code point as UTF-8.
void AppendUtf8(uint32_t codePoint, std::string* out);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units);
// count UTF-16LE code units at bytes (or up to the first NUL when stopAtNul).
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t count, bool stopAtNul);
