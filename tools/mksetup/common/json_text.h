// Texts quoted for the JSON and YAML that mksetup prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A JSON string: text in double quotes, with quotes, backslashes and control
// characters escaped.
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
