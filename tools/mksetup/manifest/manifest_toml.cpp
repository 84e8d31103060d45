// Writing a manifest back as TOML text that the reader accepts.
#include <cstring>
#include <sstream>

#include "common/json_text.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"

namespace {

// Whether the manifest writes the key: the record's own values always (a text
// the record holds, a flag, the colour); the rest (the output, the copyright,
// the titles, the publisher, the pictures, the unpack run) only when set. The Startup
// shortcut's arguments mean nothing without the shortcut.
bool Written(const Manifest& m, const ManifestKey& key) {
  const ManifestKeyValue& v = key.value;
  if (v.text == &Manifest::startupArgs) return m.startupShortcut;
  // The unpack run is the demo's own step: written only where it is asked for.
  if (v.flag == &Manifest::unpackRun) return m.unpackRun;
  switch (v.type) {
    case ManifestKeyType::Bool:
    case ManifestKeyType::Colour: return true;
    case ManifestKeyType::Titles: {
      const std::string(&titles)[3] = m.*v.titles;
      return !titles[0].empty() || !titles[1].empty() || !titles[2].empty();
    }
    case ManifestKeyType::Number: return m.*v.number != 1;  // the format: 1 goes without saying
    case ManifestKeyType::List: return false;
    case ManifestKeyType::Text:
    case ManifestKeyType::Path: break;
  }
  if (v.image >= 0) return !m.images[v.image].empty();
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    if (ManifestMemberOf(RecordTextSlots[i]) == v.text) return true;
  return !(m.*v.text).empty();
}

}  // namespace

std::string FormatManifest(const Manifest& m, const std::vector<std::string>& comments) {
  std::ostringstream out;
  for (const auto& line : comments) out << "# " << line << "\n";
  if (!comments.empty()) out << "\n";
  // The tables in the order a reader meets them: the product first, the pictures last.
  bool first = true;
  for (const char* section : {"", "product", "install", "shortcuts", "texts", "publisher", "images", "signing"}) {
    std::ostringstream keys;
    for (size_t i = 0; i < ManifestKeyCount; ++i) {
      const ManifestKey& key = ManifestKeys[i];
      if (std::strcmp(key.section, section) == 0 && Written(m, key))
        keys << key.name << " = " << ManifestValueToml(m, key) << "\n";
    }
    if (keys.str().empty()) continue;
    if (!first) out << "\n";
    first = false;
    if (section[0] != '\0') out << "[" << section << "]\n";
    out << keys.str();
  }
  for (size_t i = 0; i < m.files.size(); ++i) {
    out << "\n[[files]]";
    if (i == 0) out << "  # the uninstaller, built at install time";
    if (i == 1) out << "  # the main program";
    if (i == SamplesFirstIndex) out << "  # files from here on install to Samples";
    out << "\nname = " << TomlString(m.files[i].name) << "\n";
    if (!m.files[i].source.empty()) out << "source = " << TomlString(m.files[i].source) << "\n";
  }
  return out.str();
}
