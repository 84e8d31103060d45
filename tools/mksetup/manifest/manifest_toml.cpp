// Writing a manifest back as TOML text that the reader accepts.
#include <cstdio>
#include <sstream>

#include "common/json_text.h"
#include "manifest/manifest.h"

namespace {

std::string FormatColour(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

}  // namespace

std::string FormatManifest(const Manifest& m, const std::vector<std::string>& comments) {
  std::ostringstream out;
  for (const auto& line : comments) out << "# " << line << "\n";
  if (!comments.empty()) out << "\n";
  if (!m.output.empty()) out << "output = " << TomlString(m.output) << "\n";
  if (!m.runtime.empty()) out << "runtime = " << TomlString(m.runtime) << "\n";
  if (!m.output.empty() || !m.runtime.empty()) out << "\n";
  out << "[product]\n"
      << "name = " << TomlString(m.productName) << "\n"
      << "version = " << TomlString(m.productVersion) << "\n"
      << "folder = " << TomlString(m.productFolder) << "\n"
      << "group_subfolder = " << TomlString(m.groupSubfolder) << "\n"
      << "window_class = " << TomlString(m.windowClass) << "\n"
      << "samples_label = " << TomlString(m.samplesLabel) << "\n"
      << "background = " << TomlString(FormatColour(m.backgroundColor)) << "\n";
  if (!m.copyright.empty()) out << "copyright = " << TomlString(m.copyright) << "\n";
  out << "\n";
  out << "[shortcuts]\n"
      << "desktop = " << (m.desktopShortcut ? "true" : "false") << "\n"
      << "startup = " << (m.startupShortcut ? "true" : "false") << "\n";
  if (m.startupShortcut) out << "startup_args = " << TomlString(m.startupArgs) << "\n";
  out << "uninstall_name = " << TomlString(m.uninstallName) << "\n\n";
  out << "[texts]\n"
      << "progress = " << TomlString(m.progressText) << "\n";
  if (!m.titles[0].empty() || !m.titles[1].empty() || !m.titles[2].empty())
    out << "titles = [" << TomlString(m.titles[0]) << ", " << TomlString(m.titles[1]) << ", "
        << TomlString(m.titles[2]) << "]\n";
  if (!m.publisherName.empty() || !m.publisherUrl.empty() || !m.publisherSupportUrl.empty()) {
    out << "\n[publisher]\n";
    if (!m.publisherName.empty()) out << "name = " << TomlString(m.publisherName) << "\n";
    if (!m.publisherUrl.empty()) out << "url = " << TomlString(m.publisherUrl) << "\n";
    if (!m.publisherSupportUrl.empty()) out << "support_url = " << TomlString(m.publisherSupportUrl) << "\n";
  }
  const std::pair<const char*, const std::string*> pictures[] = {{"icon", &m.icon},
                                                                 {"uninstall_icon", &m.uninstallIcon},
                                                                 {"side", &m.sideImage},
                                                                 {"side_palette", &m.sidePaletteImage}};
  bool anyImage = false;
  for (const auto& image : m.images) anyImage = anyImage || !image.empty();
  for (const auto& [name, path] : pictures) anyImage = anyImage || !path->empty();
  if (anyImage) {
    out << "\n[images]\n";
    for (int slot = 0; slot < BackgroundImageCount; ++slot)
      if (!m.images[slot].empty()) out << BackgroundImageNames[slot] << " = " << TomlString(m.images[slot]) << "\n";
    for (const auto& [name, path] : pictures)
      if (!path->empty()) out << name << " = " << TomlString(*path) << "\n";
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
