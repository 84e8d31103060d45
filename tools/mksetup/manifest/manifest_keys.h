// Every key a manifest may hold, in one table: where it sits, what it takes,
// where its value lives in the Manifest, its limit, its default and what it
// does at install time. The manifest reader takes the known keys, their types,
// their members and which are required from it; the checks, the record's
// fields and init's starter manifest reach the values through it;
// `mksetup manifest-help` prints it and docs/manual.md carries the same text.
#pragma once

#include <cstdint>
#include <string>

#include "archive/setup_format.h"
#include "manifest/manifest.h"

// The [images] keys of the eight background images, by slot: the manifest's
// own names. Inside a setup the entries keep the format's names
// (BackgroundImageNames). Slot 3 is the picture with the publisher's name.
inline constexpr const char* ManifestImageKeys[BackgroundImageCount] = {
    "BLUE", "DIMENSION", "LOGO", "MAKER", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE",
};
// The earlier name of images.MAKER, which manifests written before it may hold.
inline constexpr char ManifestMakerKeyAlias[] = "BRENVALDT";
inline constexpr int ManifestMakerSlot = 3;

enum class ManifestKeyType {
  Text,    // a string, stored in code page 1252
  Bool,    // true or false
  Path,    // a file, counted from the manifest's folder
  Colour,  // "#RRGGBB"
  Titles,  // a list of up to three strings
  Number,  // an integer
  List,    // a list of strings
};

// Where a key's value lives: its type and the one member of its type that is
// set. Made by the helpers below, so that a type always comes with its member.
struct ManifestKeyValue {
  ManifestKeyType type;
  std::string Manifest::*text = nullptr;        // Text; Path (the resolved path)
  bool Manifest::*flag = nullptr;               // Bool
  uint32_t Manifest::*colour = nullptr;         // Colour (a COLORREF)
  std::string (Manifest::*titles)[3] = nullptr;  // Titles
  int image = -1;                               // Path: a background image's slot in Manifest::images
  std::string ManifestFile::*file = nullptr;    // a [[files]] key: Text (name) or Path (source)
  int Manifest::*number = nullptr;              // Number
};
constexpr ManifestKeyValue TextKey(std::string Manifest::*member) {
  return {ManifestKeyType::Text, member};
}
constexpr ManifestKeyValue PathKey(std::string Manifest::*member) {
  return {ManifestKeyType::Path, member};
}
constexpr ManifestKeyValue BoolKey(bool Manifest::*member) {
  return {ManifestKeyType::Bool, nullptr, member};
}
constexpr ManifestKeyValue ColourKey(uint32_t Manifest::*member) {
  return {ManifestKeyType::Colour, nullptr, nullptr, member};
}
constexpr ManifestKeyValue TitlesKey(std::string (Manifest::*member)[3]) {
  return {ManifestKeyType::Titles, nullptr, nullptr, nullptr, member};
}
constexpr ManifestKeyValue ImageKey(int slot) {
  return {ManifestKeyType::Path, nullptr, nullptr, nullptr, nullptr, slot};
}
constexpr ManifestKeyValue FileKey(ManifestKeyType type, std::string ManifestFile::*member) {
  return {type, nullptr, nullptr, nullptr, nullptr, -1, member};
}
constexpr ManifestKeyValue NumberKey(int Manifest::*member) {
  return {ManifestKeyType::Number, nullptr, nullptr, nullptr, nullptr, -1, nullptr, member};
}
// A key of a format-2 row ([[tree]], [[file]], [[shortcut]]), which its own reader fills.
constexpr ManifestKeyValue RowKey(ManifestKeyType type) { return {type}; }

struct ManifestKey {
  // "" (top level), "product", "shortcuts", "texts", "images", "publisher",
  // "signing"; a list of tables in brackets: "[files]", "[tree]", "[file]", "[shortcut]"
  const char* section;
  const char* name;
  ManifestKeyValue value;
  bool required;
  const char* limit;         // when the record slot gives none (see ManifestKeyLimit)
  const char* defaultValue;  // as the manifest would write it; "" shows as (empty)
  const char* meaning;       // what it shows or does at install time
  ManifestKeyType type() const { return value.type; }
};

extern const ManifestKey ManifestKeys[];
extern const size_t ManifestKeyCount;

// Whether only a format-2 manifest may hold the key.
bool IsFormat2Key(const ManifestKey& key);

// The key's full name: "product.name", "images.LOGO", "files[].source", "output".
std::string ManifestKeyName(const ManifestKey& key);
// The key of section and name, or null. Section "files" finds the [[files]]
// keys, and so on for each list of tables.
const ManifestKey* FindManifestKey(const std::string& section, const std::string& name);
// The key of a full name ("product.name", "output"), or null.
const ManifestKey* FindManifestKeyNamed(const std::string& fullName);
// The key whose value is the manifest's member, or null.
const ManifestKey* ManifestKeyOf(std::string Manifest::*member);
// The manifest member a record text slot is filled from: the text of the
// slot's key. Every record text has its key (a test holds the table to it).
std::string Manifest::*ManifestMemberOf(const RecordTextSlot& slot);
// The limit as shown: the record slot's size less its NUL for record texts,
// else the table's text.
std::string ManifestKeyLimit(const ManifestKey& key);
// The whole table as Markdown, the text of `mksetup manifest-help` and of the
// manual's reference.
std::string FormatManifestKeys();
// A key's value in manifest as the manifest would write it (TOML): a quoted
// text or path, true or false, a quoted "#RRGGBB", a list of titles ("[]" when
// all are empty). A [[files]] key has no value outside a file: "".
std::string ManifestValueToml(const Manifest& manifest, const ManifestKey& key);
