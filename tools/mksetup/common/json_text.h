// Texts quoted for the JSON, YAML and TOML that mksetup prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// How a quoted text writes the bytes it escapes as \u00XX.
enum class QuotedTextStyle {
  Json,  // bytes below 0x20, in small hex digits
  Toml,  // bytes below 0x20 and 0x7F (a TOML basic string), in capital hex digits
};

// text in double quotes, with quotes, backslashes and control characters escaped.
inline std::string QuotedText(const std::string& text, QuotedTextStyle style) {
  const bool toml = style == QuotedTextStyle::Toml;
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || (toml && b == 0x7F)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, toml ? "\\u%04X" : "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JSON string.
inline std::string JsonString(const std::string& text) { return QuotedText(text, QuotedTextStyle::Json); }
// A TOML basic string.
inline std::string TomlString(const std::string& text) { return QuotedText(text, QuotedTextStyle::Toml); }
