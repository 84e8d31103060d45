// Changing a few keys of a manifest the publisher keeps: the text stays as it
// was, comments and order included, but for the lines of those keys.
#include <filesystem>
#include <sstream>

#include <toml++/toml.h>

#include "manifest/manifest.h"

namespace {

std::string Trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

// Whether the line is the header of table: "[images]", spaces and a comment allowed.
bool IsHeaderOf(const std::string& line, const std::string& table) {
  std::string t = Trimmed(line);
  if (t.empty() || t[0] != '[' || (t.size() > 1 && t[1] == '[')) return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  std::string rest = Trimmed(t.substr(close + 1));
  return Trimmed(t.substr(1, close - 1)) == table && (rest.empty() || rest[0] == '#');
}

bool IsAnyHeader(const std::string& line) {
  std::string t = Trimmed(line);
  return !t.empty() && t[0] == '[';
}

// Whether the line sets key ("key =", "key="), after an optional "#" when commented.
bool SetsKey(const std::string& line, const std::string& key, bool commented) {
  std::string t = Trimmed(line);
  if (commented) {
    if (t.empty() || t[0] != '#') return false;
    t = Trimmed(t.substr(1));
  }
  if (t.compare(0, key.size(), key) != 0) return false;
  std::string rest = Trimmed(t.substr(key.size()));
  return !rest.empty() && rest[0] == '=';
}

// The comment at the end of a line that sets a key, with the spaces before it;
// "" when there is none. Strings are skipped, so a '#' inside one is no comment.
std::string TrailingComment(const std::string& line) {
  char quote = 0;
  for (size_t i = line.find('=') + 1; i < line.size(); ++i) {
    char c = line[i];
    if (quote != 0) {
      if (c == '\\' && quote == '"') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      size_t start = line.find_last_not_of(" \t", i - 1) + 1;
      return line.substr(start);
    }
  }
  return "";
}

}  // namespace

std::string PathFromManifest(const std::string& path, const std::string& manifestDir) {
  namespace fs = std::filesystem;
  fs::path full = fs::absolute(path).lexically_normal();
  fs::path shown = full.lexically_relative(fs::absolute(manifestDir).lexically_normal());
  return (shown.empty() ? full : shown).generic_string();
}

bool SetManifestTableKeys(std::string* text, const std::string& table,
                          const std::vector<std::pair<std::string, std::string>>& values, std::string* error) {
  toml::table before;
  try {
    before = toml::parse(*text);
  } catch (const toml::parse_error& e) {
    *error = std::string("is not TOML: ") + std::string(e.description());
    return false;
  }
  // Lines without their ends; the text's own line end is kept.
  std::string newline = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); ++i)
    if (IsHeaderOf(lines[i], table)) header = i;
  if (header == lines.size()) {
    if (before.contains(table)) {
      *error = "sets " + table + " keys outside a [" + table + "] table; write them as one to let mksetup name them";
      return false;
    }
    if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + table + "]");
    header = lines.size() - 1;
  }
  auto sectionEnd = [&]() {
    size_t end = header + 1;
    while (end < lines.size() && !IsAnyHeader(lines[end])) ++end;
    return end;
  };

  for (const auto& [key, value] : values) {
    size_t end = sectionEnd(), found = end;
    for (size_t i = header + 1; i < end && found == end; ++i)
      if (SetsKey(lines[i], key, false)) found = i;
    if (found != end) {
      size_t indent = lines[found].find_first_not_of(" \t");
      lines[found] = lines[found].substr(0, indent) + key + " = " + value + TrailingComment(lines[found]);
      continue;
    }
    for (size_t i = header + 1; i < end && found == end; ++i)
      if (SetsKey(lines[i], key, true)) found = i;
    if (found != end) {
      lines[found] = key + " = " + value;
      continue;
    }
    // After the table's last line that is not blank.
    size_t at = end;
    while (at > header + 1 && Trimmed(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), key + " = " + value);
  }

  std::string after;
  for (const auto& line : lines) after += line + newline;
  try {
    (void)toml::parse(after);
  } catch (const toml::parse_error& e) {
    *error = std::string("would not be TOML with the new keys: ") + std::string(e.description());
    return false;
  }
  *text = after;
  return true;
}
