// Helpers that the manifest's reader, rules, record conversion and TOML
// writer share; not for other callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// text in double quotes, for messages.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads the file at path whole; false, with *error saying why, when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
