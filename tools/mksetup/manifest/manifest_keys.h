// Every key a manifest may hold, in one table: where it sits, what it takes,
// its limit, its default and what it does at install time. The manifest reader
// takes the known keys, their types and which are required from it;
// `mksetup manifest-help` prints it and docs/manual.md carries the same text.
#pragma once

#include <string>

#include "archive/setup_format.h"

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
};

struct ManifestKey {
  const char* section;  // "" (top level), "product", "shortcuts", "texts", "images", "publisher", "signing", "[files]"
  const char* name;
  ManifestKeyType type;
  bool required;
  const char* limit;         // when the record slot gives none (see ManifestKeyLimit)
  const char* defaultValue;  // as the manifest would write it; "" shows as (empty)
  const char* meaning;       // what it shows or does at install time
};

extern const ManifestKey ManifestKeys[];
extern const size_t ManifestKeyCount;

// The key's full name: "product.name", "images.LOGO", "files[].source", "output".
std::string ManifestKeyName(const ManifestKey& key);
// The key of section and name, or null. Section "files" finds the [[files]] keys.
const ManifestKey* FindManifestKey(const std::string& section, const std::string& name);
// The limit as shown: the record slot's size less its NUL for record texts,
// else the table's text.
std::string ManifestKeyLimit(const ManifestKey& key);
// The whole table as Markdown, the text of `mksetup manifest-help` and of the
// manual's reference.
std::string FormatManifestKeys();
