// SHA-256 of a file or of bytes, as lowercase hex: what `build` prints and
// what `info --winget` gives as InstallerSha256 (in capitals there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string Sha256Hex(const uint8_t* bytes, size_t size);
// The digest of the file at path, or "" when it cannot be read.
std::string Sha256OfFile(const std::string& path);
