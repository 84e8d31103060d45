/*
 * Holds the table of every manifest key, with its place, its value in a Manifest, whether it is
 * required, its limit, default and meaning, and the lookups and text built from it. Other code
 * finds a key by section and name, by its full dotted name or by the Manifest string member it
 * fills. FormatManifestKeys turns the table into a Markdown reference table. ManifestValueToml
 * writes one top-level key's current value as TOML. The limits of record texts, publisher texts,
 * titles and background images are computed from the record codec's and publisher block's
 * constants instead of the table's own limit text.
 */
#include "manifest/manifest_keys.h"

#include <cstdio>
#include <cstring>

#include "common/json_text.h"
#include "packaging/bitmap_facts.h"
#include "manifest/record_codec.h"
#include "startup/publisher_block.h"

// The order is the order of a manifest that `mksetup init` writes.
const ManifestKey ManifestKeys[] = {
    {"", "output", PathKey(&Manifest::output), false, "a path", "<name>Setup.exe",
     "The setup program `build` writes; `-o` overrides it."},
    {"", "runtime", TextKey(&Manifest::runtime), false, "32 or 64", "32",
     "The runtime the setup is built from: the installed 32-bit or 64-bit one; `--runtime` overrides it."},
    {"product", "name", TextKey(&Manifest::productName), true, "", "",
     "The product's name: in the dialogs' texts, the progress line, the shortcuts, the name of the uninstall "
     "entry and the setup's version information."},
    {"product", "version", TextKey(&Manifest::productVersion), true, "", "",
     "Shown in the welcome and finish texts and in the setup's version information (as a.b.c.d from its "
     "leading numbers, zeros for the rest)."},
    {"product", "folder", TextKey(&Manifest::productFolder), true, "", "",
     "The folder under Program Files that the product installs to, and the Programs menu group."},
    {"product", "group_subfolder", TextKey(&Manifest::groupSubfolder), false, "", "",
     "A folder inside the Programs menu group that holds the shortcuts; empty: none."},
    {"product", "window_class", TextKey(&Manifest::windowClass), true, "", "",
     "The class of the product's windows: running copies are asked to quit before files are written or "
     "removed."},
    {"product", "samples_label", TextKey(&Manifest::samplesLabel), false, "", "",
     "Named in the finish text as what the Samples folder holds; empty: no such sentence."},
    {"product", "background", ColourKey(&Manifest::backgroundColor), false, "#RRGGBB", "#5680AA",
     "The colour of the full-screen background behind the dialogs."},
    {"product", "copyright", TextKey(&Manifest::copyright), false, "127 characters", "",
     "The copyright line of the setup's version information (Explorer's Details tab)."},
    {"product", "unpack_run", BoolKey(&Manifest::unpackRun), false, "true or false", "false",
     "The demo's own step: once the files are in place, its main program `Cindervane.exe` is renamed "
     "`cdvane.exe` and run once with `-unpack`. Leave it false for any other product."},
    {"shortcuts", "desktop", BoolKey(&Manifest::desktopShortcut), false, "true or false", "false",
     "A desktop shortcut to the main program."},
    {"shortcuts", "startup", BoolKey(&Manifest::startupShortcut), false, "true or false", "false",
     "A Startup folder shortcut to the main program, so that it starts with Windows."},
    {"shortcuts", "startup_args", TextKey(&Manifest::startupArgs), false, "", "",
     "The arguments of the Startup shortcut; not allowed to start with '|'."},
    {"shortcuts", "uninstall_name", TextKey(&Manifest::uninstallName), false, "", "Uninstall %s",
     "The name of the uninstaller's shortcut in the Programs group; one %s, the product's name."},
    {"texts", "progress", TextKey(&Manifest::progressText), false, "", "Installing %s",
     "The first line of the progress dialog; one %s, the product's name."},
    {"texts", "titles", TitlesKey(&Manifest::titles), false, "", "[]",
     "Three title texts kept in the record; no screen shows them."},
    {"images", "BLUE", ImageKey(0), false, "", "bundled",
     "Background image 0, drawn over the background colour."},
    {"images", "DIMENSION", ImageKey(1), false, "", "bundled",
     "Background image 1, drawn over the background colour."},
    {"images", "LOGO", ImageKey(2), false, "", "bundled",
     "Background image 2, drawn over the background colour."},
    {"images", "MAKER", ImageKey(3), false, "", "bundled",
     "Background image 3, drawn over the background colour: the publisher's name. The older name "
     "`images.BRENVALDT` is still read."},
    {"images", "TOPSHADOW", ImageKey(4), false, "", "bundled",
     "Background image 4, drawn over the background colour."},
    {"images", "ORANGE", ImageKey(5), false, "", "bundled",
     "Background image 5, drawn over the background colour."},
    {"images", "BLUEWHITE", ImageKey(6), false, "", "bundled",
     "Background image 6, drawn over the background colour."},
    {"images", "WHITEBLUE", ImageKey(7), false, "", "bundled",
     "Background image 7, drawn over the background colour."},
    {"images", "icon", PathKey(&Manifest::icon), false, "the sizes and depths of the runtime's icon", "the runtime's",
     "An .ico file for the setup's icon, which Explorer shows on the setup and the uninstaller."},
    {"images", "uninstall_icon", PathKey(&Manifest::uninstallIcon), false, "the sizes and depths of the runtime's icon",
     "the runtime's", "An .ico file for the uninstaller's shortcut and its dialogs."},
    {"images", "side", PathKey(&Manifest::sideImage), false, "BMP, the size and depth of the runtime's", "the runtime's",
     "The picture at the left of the welcome and finish dialogs."},
    {"images", "side_palette", PathKey(&Manifest::sidePaletteImage), false, "BMP, the size and depth of the runtime's",
     "the runtime's", "The same picture for displays of 256 colours or fewer."},
    {"publisher", "name", TextKey(&Manifest::publisherName), false, "", "",
     "Who makes the product: Publisher of the uninstall entry, CompanyName of the setup's version information. "
     "Empty: the runtime's publisher, with a warning."},
    {"publisher", "url", TextKey(&Manifest::publisherUrl), false, "", "",
     "The publisher's web address: URLInfoAbout of the uninstall entry; empty: none (without publisher.name, "
     "the runtime's)."},
    {"publisher", "support_url", TextKey(&Manifest::publisherSupportUrl), false, "", "",
     "Where users get help: HelpLink of the uninstall entry; empty: none."},
    {"signing", "command", TextKey(&Manifest::signCommand), false, "{in} and {out}", "",
     "The command that signs the setup and its uninstaller at build time, {in} to {out}, run without a shell; "
     "`--sign-command` overrides it. Empty: not signed."},
    {"[files]", "name", FileKey(ManifestKeyType::Text, &ManifestFile::name), true, "24 files; 512 bytes of names with their NULs", "",
     "The installed file name. File 0 is the uninstaller (its name holds \"uninst\"), file 1 the main "
     "program, files 4 and above go to the Samples folder."},
    {"[files]", "source", FileKey(ManifestKeyType::Path, &ManifestFile::source), true, "2147483647 bytes in all", "",
     "The file to package; file 0, the uninstaller, has none."},
    // Format 2: a product of folders. None of these keys is read without `format = 2`.
    {"", "format", NumberKey(&Manifest::format), false, "1 or 2", "1",
     "1: the files of `[[files]]`, at most 24 in the product's folder and its Samples folder. 2: folder trees "
     "(`[[tree]]`, `[[file]]`, `[[shortcut]]`) in a file table, with a CRC-32 check of every file."},
    {"", "compression", TextKey(&Manifest::compression), false, "lzhuf or deflate", "deflate",
     "Format 2: how each file is compressed (a file that would not shrink is stored). deflate: smaller and "
     "faster to install; lzhuf: the coder of format 1. Format 1 is always lzhuf."},
    {"install", "scope", TextKey(&Manifest::scope), false, "machine, user or either", "machine",
     "Format 2: whom the setup installs for. machine: all users (Program Files, HKLM; the setup asks for "
     "administrator rights); user: the current user (the user's Programs folder, HKCU; no rights needed); either: "
     "the user chooses, or /CURRENTUSER and /ALLUSERS do."},
    {"install", "default_scope", TextKey(&Manifest::defaultScope), false, "machine or user", "machine",
     "Format 2, scope either: the scope of a run that no switch, installed copy or person decides."},
    {"product", "uninstaller", TextKey(&Manifest::uninstaller), false, "a file name holding \"uninst\"",
     "Uninst.exe", "Format 2: the uninstaller's name in the installation folder (format 1 names it in files[0])."},
    {"[tree]", "source", RowKey(ManifestKeyType::Path), true, "a folder", "",
     "A folder whose files install, its subfolders with them."},
    {"[tree]", "dest", RowKey(ManifestKeyType::Text), false, "a folder path", "",
     "Where the folder's files go, under the installation folder; empty: the installation folder itself."},
    {"[tree]", "include", RowKey(ManifestKeyType::List), false, "globs", "[\"**\"]",
     "The files taken: `*` and `?` stand for characters within a name, `**` for any folders; a glob without "
     "`/` matches a file's name in any folder."},
    {"[tree]", "exclude", RowKey(ManifestKeyType::List), false, "globs", "[]",
     "Files and folders left out (a folder with all it holds), as include's globs."},
    {"[tree]", "empty_folders", RowKey(ManifestKeyType::Bool), false, "true or false", "false",
     "The empty folders of the source are made too; otherwise only folders that get files are."},
    {"[file]", "dest", RowKey(ManifestKeyType::Text), true, "a path", "",
     "The installed path of a file, `/` or `\\` between folders: a tree's file this row changes, or the "
     "place of its source."},
    {"[file]", "source", RowKey(ManifestKeyType::Path), false, "a file", "",
     "A single file that no tree gives; empty: a tree must give dest."},
    {"[file]", "role", RowKey(ManifestKeyType::Text), false, "main, help or none", "none (help for .hlp)",
     "main: the main program, started at the end and by the shortcuts; one at most. help: a help file, with a "
     "Programs link \"<product> Help\"."},
    {"[file]", "attributes", RowKey(ManifestKeyType::List), false, "readonly, hidden, system", "[]",
     "The installed file's attributes."},
    {"[file]", "shortcuts", RowKey(ManifestKeyType::List), false, "programs, desktop, startup", "the role's",
     "The links to this file, named by the product (the main program) or by the file's name."},
    {"[shortcut]", "name", RowKey(ManifestKeyType::Text), true, "a file name", "",
     "The link's name, without .lnk."},
    {"[shortcut]", "target", RowKey(ManifestKeyType::Text), true, "an installed path or \"uninstaller\"", "",
     "The file the link starts."},
    {"[shortcut]", "where", RowKey(ManifestKeyType::Text), false, "programs, desktop or startup", "programs",
     "The product's Programs group, the desktop or the Startup folder."},
    {"[shortcut]", "arguments", RowKey(ManifestKeyType::Text), false, "", "", "The link's arguments."},
    {"[shortcut]", "icon", RowKey(ManifestKeyType::Number), false, "an index", "0",
     "The index of the link's icon in the target."},
};
// The table's row count, fixed at compile time from the array's size, so adding a row needs no
// other change.
const size_t ManifestKeyCount = sizeof ManifestKeys / sizeof ManifestKeys[0];

// Decides by member pointer for the top-level and "product" keys that only format 2 reads, and by
// section for the three row tables; product.uninstaller shares the "product" section with format-1
// keys, so its section alone cannot tell.
bool IsFormat2Key(const ManifestKey& key) {
  const ManifestKeyValue& v = key.value;
  return v.number == &Manifest::format || v.text == &Manifest::uninstaller || v.text == &Manifest::compression ||
         v.text == &Manifest::scope || v.text == &Manifest::defaultScope || std::strcmp(key.section, "[tree]") == 0 ||
         std::strcmp(key.section, "[file]") == 0 || std::strcmp(key.section, "[shortcut]") == 0;
}

// The name a user writes and messages use: "output" for a top-level key, "product.name" for a
// table key, "tree[].dest" for a row key.
std::string ManifestKeyName(const ManifestKey& key) {
  if (key.section[0] == '\0') return key.name;
  // Strips the brackets: "[files]" has 7 characters, so the 5 after the '[' give "files", then
  // "[].name" makes "files[].name".
  if (key.section[0] == '[') return std::string(key.section + 1, std::strlen(key.section) - 2) + "[]." + key.name;
  return std::string(key.section) + "." + key.name;
}

// section is the table's name as written in TOML, without brackets, even for arrays of tables; the
// first row with that section and name wins, or null when none matches.
const ManifestKey* FindManifestKey(const std::string& section, const std::string& name) {
  std::string wanted = section;
  // Maps the four array-of-tables names onto the table's bracketed form, so ("tree", "dest") finds
  // the row stored as "[tree]" and "dest". The match is exact, so "file" and "files" stay apart.
  for (const char* list : {"files", "tree", "file", "shortcut"})
    if (section == list) wanted = std::string("[") + list + "]";
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (wanted == ManifestKeys[i].section && name == ManifestKeys[i].name) return &ManifestKeys[i];
  return nullptr;
}

// Compares every row's ManifestKeyName with fullName, for example "product.window_class" or
// "shortcut[].icon"; null when none matches.
const ManifestKey* FindManifestKeyNamed(const std::string& fullName) {
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (ManifestKeyName(ManifestKeys[i]) == fullName) return &ManifestKeys[i];
  return nullptr;
}

// Finds the row whose value's text member is member, in table order, or null; only rows built with
// a string member of Manifest can match.
const ManifestKey* ManifestKeyOf(std::string Manifest::*member) {
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (ManifestKeys[i].value.text == member) return &ManifestKeys[i];
  return nullptr;
}

// Goes from a record text slot to the Manifest member that fills it through the slot's key name,
// for example a slot keyed "product.name" gives &Manifest::productName.
std::string Manifest::*ManifestMemberOf(const RecordTextSlot& slot) {
  return FindManifestKeyNamed(slot.key)->value.text;
}

// The limit shown for a key: computed ones are tried first, and the table's own limit text is the
// fallback.
std::string ManifestKeyLimit(const ManifestKey& key) {
  std::string full = ManifestKeyName(key);
  // A key that fills a record text slot gets one byte less than the slot's size; a slot of 64
  // bytes shows "63 bytes".
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    if (full == RecordTextSlots[i].key) return std::to_string(RecordTextSlots[i].size - 1) + " bytes";
  // The [publisher] texts are not record slots; their limits come from the publisher block's
  // constants.
  if (full == "publisher.name") return std::to_string(PublisherNameLimit) + " bytes";
  if (full == "publisher.url" || full == "publisher.support_url") return std::to_string(PublisherUrlLimit) + " bytes";
  // The three titles share one slot size, shown as one less than TitleSlotSize for each of the
  // three texts.
  if (full == "texts.titles") return "3 texts of " + std::to_string(TitleSlotSize - 1) + " bytes";
  // Each background image key is "images." plus its slot's name, so "images.BLUE" for slot 0 shows
  // "BMP, W x H" from that slot's width and height.
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    if (full == std::string("images.") + ManifestImageKeys[slot])
      return "BMP, " + std::to_string(BackgroundImageWidths[slot]) + " x " +
             std::to_string(BackgroundImageHeights[slot]);
  return key.limit;
}

namespace {

// The type column's word; Titles and List both show "list", since both are TOML arrays.
const char* TypeName(ManifestKeyType type) {
  switch (type) {
    case ManifestKeyType::Text: return "text";
    case ManifestKeyType::Bool: return "bool";
    case ManifestKeyType::Path: return "path";
    case ManifestKeyType::Colour: return "colour";
    case ManifestKeyType::Titles: return "list";
    case ManifestKeyType::Number: return "number";
    case ManifestKeyType::List: return "list";
  }
  // Only reached for a value outside the enum, which the switch above lists in full.
  return "";
}

}  // namespace

// Builds the Markdown reference: two lines of notes, a header row, then one row per key in table
// order.
std::string FormatManifestKeys() {
  std::string text =
      "Texts are UTF-8 in the manifest and must have a code page 1252 form; limits in bytes count that form.\n"
      "Paths count from the manifest's folder.\n\n"
      "| key | type | limit | default | at install time |\n"
      "|---|---|---|---|---|\n";
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    const ManifestKey& key = ManifestKeys[i];
    // The default column: required keys show "(required)", an empty default shows "(empty)" and
    // any other shows its text, so product.name gives "(required)", product.group_subfolder
    // "(empty)" and product.background "#5680AA".
    std::string shown = key.required ? "(required)" : key.defaultValue[0] == '\0' ? "(empty)" : key.defaultValue;
    text += "| `" + ManifestKeyName(key) + "` | " + TypeName(key.type()) + " | " + ManifestKeyLimit(key) + " | " +
            shown + " | " + key.meaning + " |\n";
  }
  return text;
}

// The TOML form of one key's value in m, ready to follow "key = "; "" when the key has no single
// value to write.
std::string ManifestValueToml(const Manifest& m, const ManifestKey& key) {
  const ManifestKeyValue& v = key.value;
  // Row keys belong to each [[files]], [[tree]], [[file]] or [[shortcut]] entry, not to the
  // Manifest as a whole, so they have no one value here.
  if (key.section[0] == '[') return "";
  switch (v.type) {
    case ManifestKeyType::Text:
    // An image key (v.image not negative) reads its slot's path from m.images; every other text or
    // path key reads its own string member.
    case ManifestKeyType::Path: return TomlString(v.image >= 0 ? m.images[v.image] : m.*v.text);
    case ManifestKeyType::Bool: return m.*v.flag ? "true" : "false";
    case ManifestKeyType::Colour: {
      uint32_t colour = m.*v.colour;
      char text[8];
      // A COLORREF keeps red in the low byte, so the bytes are written in reverse order:
      // 0x00AA8056 gives 56, 80 and AA, that is "#5680AA", the default shown in the table.
      std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
      return TomlString(text);
    }
    case ManifestKeyType::Titles: {
      const std::string(&titles)[3] = m.*v.titles;
      // With all three empty the value is "[]", the table's default; otherwise all three are
      // written, empty ones as "".
      if (titles[0].empty() && titles[1].empty() && titles[2].empty()) return "[]";
      return "[" + TomlString(titles[0]) + ", " + TomlString(titles[1]) + ", " + TomlString(titles[2]) + "]";
    }
    // format is written as a bare TOML integer, such as 1 or 2.
    case ManifestKeyType::Number: return std::to_string(m.*v.number);
    // List keys live only in the row tables, which return above, so no list value is written here.
    case ManifestKeyType::List: return "";
  }
  return "";
}
