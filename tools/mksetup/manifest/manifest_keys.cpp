#include "manifest/manifest_keys.h"

#include <cstring>

#include "packaging/bitmap_facts.h"
#include "manifest/record_codec.h"
#include "startup/publisher_block.h"

// The order is the order of a manifest that `mksetup init` writes.
const ManifestKey ManifestKeys[] = {
    {"", "output", ManifestKeyType::Path, false, "a path", "<name>Setup.exe",
     "The setup program `build` writes; `-o` overrides it."},
    {"", "runtime", ManifestKeyType::Text, false, "32 or 64", "32",
     "The runtime the setup is built from: the installed 32-bit or 64-bit one; `--runtime` overrides it."},
    {"product", "name", ManifestKeyType::Text, true, "", "",
     "The product's name: in the dialogs' texts, the progress line, the shortcuts, the name of the uninstall "
     "entry and the setup's version information."},
    {"product", "version", ManifestKeyType::Text, true, "", "",
     "Shown in the welcome and finish texts and in the setup's version information (as a.b.c.d from its "
     "leading numbers, zeros for the rest)."},
    {"product", "folder", ManifestKeyType::Text, true, "", "",
     "The folder under Program Files that the product installs to, and the Programs menu group."},
    {"product", "group_subfolder", ManifestKeyType::Text, false, "", "",
     "A folder inside the Programs menu group that holds the shortcuts; empty: none."},
    {"product", "window_class", ManifestKeyType::Text, true, "", "",
     "The class of the product's windows: running copies are asked to quit before files are written or "
     "removed."},
    {"product", "samples_label", ManifestKeyType::Text, false, "", "",
     "Named in the finish text as what the Samples folder holds; empty: no such sentence."},
    {"product", "background", ManifestKeyType::Colour, false, "#RRGGBB", "#5680AA",
     "The colour of the full-screen background behind the dialogs."},
    {"product", "copyright", ManifestKeyType::Text, false, "127 characters", "",
     "The copyright line of the setup's version information (Explorer's Details tab)."},
    {"shortcuts", "desktop", ManifestKeyType::Bool, false, "true or false", "false",
     "A desktop shortcut to the main program."},
    {"shortcuts", "startup", ManifestKeyType::Bool, false, "true or false", "false",
     "A Startup folder shortcut to the main program, so that it starts with Windows."},
    {"shortcuts", "startup_args", ManifestKeyType::Text, false, "", "",
     "The arguments of the Startup shortcut; not allowed to start with '|'."},
    {"shortcuts", "uninstall_name", ManifestKeyType::Text, false, "", "Uninstall %s",
     "The name of the uninstaller's shortcut in the Programs group; one %s, the product's name."},
    {"texts", "progress", ManifestKeyType::Text, false, "", "Installing %s",
     "The first line of the progress dialog; one %s, the product's name."},
    {"texts", "titles", ManifestKeyType::Titles, false, "", "[]",
     "Three title texts kept in the record; no screen shows them."},
    {"images", "BLUE", ManifestKeyType::Path, false, "", "bundled",
     "Background image 0, drawn over the background colour."},
    {"images", "DIMENSION", ManifestKeyType::Path, false, "", "bundled",
     "Background image 1, drawn over the background colour."},
    {"images", "LOGO", ManifestKeyType::Path, false, "", "bundled",
     "Background image 2, drawn over the background colour."},
    {"images", "BRENVALDT", ManifestKeyType::Path, false, "", "bundled",
     "Background image 3, drawn over the background colour."},
    {"images", "TOPSHADOW", ManifestKeyType::Path, false, "", "bundled",
     "Background image 4, drawn over the background colour."},
    {"images", "ORANGE", ManifestKeyType::Path, false, "", "bundled",
     "Background image 5, drawn over the background colour."},
    {"images", "BLUEWHITE", ManifestKeyType::Path, false, "", "bundled",
     "Background image 6, drawn over the background colour."},
    {"images", "WHITEBLUE", ManifestKeyType::Path, false, "", "bundled",
     "Background image 7, drawn over the background colour."},
    {"images", "icon", ManifestKeyType::Path, false, "the sizes and depths of the runtime's icon", "the runtime's",
     "An .ico file for the setup's icon, which Explorer shows on the setup and the uninstaller."},
    {"images", "uninstall_icon", ManifestKeyType::Path, false, "the sizes and depths of the runtime's icon",
     "the runtime's", "An .ico file for the uninstaller's shortcut and its dialogs."},
    {"images", "side", ManifestKeyType::Path, false, "BMP, the size and depth of the runtime's", "the runtime's",
     "The picture at the left of the welcome and finish dialogs."},
    {"images", "side_palette", ManifestKeyType::Path, false, "BMP, the size and depth of the runtime's",
     "the runtime's", "The same picture for displays of 256 colours or fewer."},
    {"publisher", "name", ManifestKeyType::Text, false, "", "",
     "Who makes the product: Publisher of the uninstall entry, CompanyName of the setup's version information. "
     "Empty: the runtime's publisher, with a warning."},
    {"publisher", "url", ManifestKeyType::Text, false, "", "",
     "The publisher's web address: URLInfoAbout of the uninstall entry; empty: none (without publisher.name, "
     "the runtime's)."},
    {"publisher", "support_url", ManifestKeyType::Text, false, "", "",
     "Where users get help: HelpLink of the uninstall entry; empty: none."},
    {"signing", "command", ManifestKeyType::Text, false, "{in} and {out}", "",
     "The command that signs the setup and its uninstaller at build time, {in} to {out}, run without a shell; "
     "`--sign-command` overrides it. Empty: not signed."},
    {"[files]", "name", ManifestKeyType::Text, true, "24 files; 512 bytes of names with their NULs", "",
     "The installed file name. File 0 is the uninstaller (its name holds \"uninst\"), file 1 the main "
     "program, files 4 and above go to the Samples folder."},
    {"[files]", "source", ManifestKeyType::Path, true, "2147483647 bytes in all", "",
     "The file to package; file 0, the uninstaller, has none."},
};
const size_t ManifestKeyCount = sizeof ManifestKeys / sizeof ManifestKeys[0];

std::string ManifestKeyName(const ManifestKey& key) {
  if (key.section[0] == '\0') return key.name;
  if (std::strcmp(key.section, "[files]") == 0) return std::string("files[].") + key.name;
  return std::string(key.section) + "." + key.name;
}

const ManifestKey* FindManifestKey(const std::string& section, const std::string& name) {
  std::string wanted = section == "files" ? "[files]" : section;
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (wanted == ManifestKeys[i].section && name == ManifestKeys[i].name) return &ManifestKeys[i];
  return nullptr;
}

std::string ManifestKeyLimit(const ManifestKey& key) {
  std::string full = ManifestKeyName(key);
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    if (full == RecordTextSlots[i].key) return std::to_string(RecordTextSlots[i].size - 1) + " bytes";
  if (full == "publisher.name") return std::to_string(PublisherNameLimit) + " bytes";
  if (full == "publisher.url" || full == "publisher.support_url") return std::to_string(PublisherUrlLimit) + " bytes";
  if (full == "texts.titles") return "3 texts of " + std::to_string(TitleSlotSize - 1) + " bytes";
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    if (full == std::string("images.") + BackgroundImageNames[slot])
      return "BMP, " + std::to_string(BackgroundImageWidths[slot]) + " x " +
             std::to_string(BackgroundImageHeights[slot]);
  return key.limit;
}

namespace {

const char* TypeName(ManifestKeyType type) {
  switch (type) {
    case ManifestKeyType::Text: return "text";
    case ManifestKeyType::Bool: return "bool";
    case ManifestKeyType::Path: return "path";
    case ManifestKeyType::Colour: return "colour";
    case ManifestKeyType::Titles: return "list";
  }
  return "";
}

}  // namespace

std::string FormatManifestKeys() {
  std::string text =
      "Texts are UTF-8 in the manifest and must have a code page 1252 form; limits in bytes count that form.\n"
      "Paths count from the manifest's folder.\n\n"
      "| key | type | limit | default | at install time |\n"
      "|---|---|---|---|---|\n";
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    const ManifestKey& key = ManifestKeys[i];
    std::string shown = key.required ? "(required)" : key.defaultValue[0] == '\0' ? "(empty)" : key.defaultValue;
    text += "| `" + ManifestKeyName(key) + "` | " + TypeName(key.type) + " | " + ManifestKeyLimit(key) + " | " +
            shown + " | " + key.meaning + " |\n";
  }
  return text;
}
