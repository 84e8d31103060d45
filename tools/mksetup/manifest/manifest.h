// The product manifest: a TOML file that names every value of the setup record,
// the ordered file list and optional image overrides. Loading and `--set`
// overrides (manifest_reader.cpp), the checks a setup must pass
// (manifest_rules.cpp), the way between a manifest and a record
// (manifest_record.cpp) and the TOML text of a manifest (manifest_toml.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/setup_format.h"
#include "packaging/bitmap_facts.h"
#include "packaging/icon_replace.h"
#include "manifest/record_codec.h"

// A manifest that cannot be used; what() holds every problem, one per line,
// each naming the manifest file and the key. mksetup exits with 2.
class ManifestError : public std::runtime_error {
 public:
  explicit ManifestError(const std::vector<std::string>& problems);
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

struct ManifestFile {
  std::string name;    // the installed file name (UTF-8)
  std::string source;  // where the packager reads it; empty for file 0
};

// A format-2 manifest's [[tree]] row: a folder of the product installed whole.
struct ManifestTree {
  std::string source;                // the folder, resolved
  std::string dest;                  // a folder under the installation folder; "" = the folder itself
  std::vector<std::string> include;  // globs of the files taken; empty: every file
  std::vector<std::string> exclude;  // globs of the files and folders left out
  bool emptyFolders = false;         // the source's empty folders become table folders
};

// A format-2 manifest's [[file]] row: a single file, or the overrides of a
// tree's row of the same destination. A list not given keeps the tree's row's.
struct ManifestFileRow {
  std::string dest;    // the installed path, '/' or '\\' between folders
  std::string source;  // resolved; empty: a tree gives the file
  std::string role;    // "main", "help", "none"; empty: the default
  bool hasAttributes = false;
  std::vector<std::string> attributes;  // "readonly", "hidden", "system"
  bool hasShortcuts = false;
  std::vector<std::string> shortcuts;  // "programs", "desktop", "startup"
};

// A format-2 manifest's [[shortcut]] row.
struct ManifestShortcut {
  std::string name;
  std::string target;  // an installed path, or "uninstaller"
  std::string where = "programs";
  std::string arguments;
  int32_t icon = 0;
};

// All texts are UTF-8 as written in the manifest; they become code page 1252 in
// the record.
struct Manifest {
  int format = 1;  // 1: the record's files; 2: the file table ([[tree]], [[file]], [[shortcut]])
  std::string compression;  // format 2: how its rows are compressed, "lzhuf" or "deflate"; empty: the default
  std::string scope;         // format 2 ([install]): "machine", "user" or "either"; empty: machine
  std::string defaultScope;  // format 2, scope "either": "machine" or "user"; empty: machine
  std::string path;    // the manifest file, as given; prefixes every message
  std::string output;  // resolved path of the setup to write, or empty
  std::string runtime;  // "32" or "64": the width of the runtime to build from; empty: 32
  std::string productName;
  std::string productVersion;
  std::string productFolder;
  std::string groupSubfolder;
  std::string windowClass;
  std::string samplesLabel;
  uint32_t backgroundColor = 0x00AA8056;  // COLORREF of "#5680AA"
  bool desktopShortcut = false;
  bool startupShortcut = false;
  bool unpackRun = false;  // the demo's run of its main program after the install
  std::string startupArgs;
  std::string uninstallName = "Uninstall %s";
  std::string progressText = "Installing %s";
  std::string titles[3];
  std::string copyright;  // for the version information only; not in the record
  std::vector<ManifestFile> files;
  // Resolved paths of image overrides by slot; empty = the bundled image.
  std::string images[BackgroundImageCount];
  // Resolved paths of .ico files for the setup's and the uninstaller's icons; empty = the runtime's.
  std::string icon;
  std::string uninstallIcon;
  // Resolved paths of BMP files for the dialogs' side pictures; empty = the runtime's.
  std::string sideImage;
  std::string sidePaletteImage;
  // Who made the product ([publisher]); an empty name: the runtime's publisher.
  std::string publisherName;
  std::string publisherUrl;
  std::string publisherSupportUrl;
  // The line of each key the manifest holds ("product.name", "files[2].source",
  // "files" for the first [[files]]), for messages.
  std::map<std::string, int> keyLines;
  // The signing command template ([signing] command), or empty.
  std::string signCommand;
  // Format 2: the uninstaller's name (empty: DefaultUninstallerName) and the rows.
  std::string uninstaller;
  std::vector<ManifestTree> trees;
  std::vector<ManifestFileRow> fileRows;
  std::vector<ManifestShortcut> shortcuts;
};

// How a format-2 setup's rows are compressed when compression is not set.
inline constexpr char DefaultCompression[] = "deflate";
// Whether a format-2 manifest's rows are deflate streams (else LZHUF).
inline bool CompressesWithDeflate(const Manifest& m) {
  return (m.compression.empty() ? std::string(DefaultCompression) : m.compression) == "deflate";
}

// The table marker's flags of a format-2 manifest's scope (archive/file_table.h):
// 0, per machine, when it names none.
uint16_t ScopeMarkerFlags(const Manifest& m);
// The manifest's scope keys of a table marker's flags: scope "machine", "user"
// or "either", defaultScope "machine" or "user".
void ScopeOfMarkerFlags(uint16_t flags, std::string* scope, std::string* defaultScope);

// The uninstaller's name in a format-2 setup when product.uninstaller is not set.
inline constexpr char DefaultUninstallerName[] = "Uninst.exe";

// What a format-2 manifest installs (manifest/product_tree.h).
struct ProductTree;

// The path of a picture the runtime carries that a manifest replaces (the
// [images] keys icon, uninstall_icon, side and side_palette), or null for any
// other name.
std::string* RuntimePictureOf(Manifest* manifest, const std::string& name);

// The most files a setup can carry: 32 archive entries are "MAIN", the eight
// images and "File1".."File23"; file 0 has no entry.
inline constexpr size_t MaxFiles = 24;

// Parses manifest text. Relative paths in it count from baseDir; settings are
// "KEY=VALUE" overrides applied before the values are read, paths in them
// counting from the current folder. Throws ManifestError on syntax errors,
// unknown keys, wrong types and missing required keys.
Manifest ParseManifest(const std::string& text, const std::string& path, const std::string& baseDir,
                       const std::vector<std::string>& settings = {});
// Reads and parses the manifest file at path.
Manifest LoadManifest(const std::string& path, const std::vector<std::string>& settings = {});

// The inputs a checked manifest stands for, read into memory where small.
struct CheckedInputs {
  std::vector<uint8_t> images[BackgroundImageCount];
  std::string imageLabels[BackgroundImageCount];  // "logo.bmp" or "bundled", for messages
  std::vector<uint64_t> fileSizes;                // by file index; 0 for file 0
  std::vector<IconImage> icon;                    // images of images.icon, if given
  std::vector<IconImage> uninstallIcon;           // images of images.uninstall_icon, if given
  std::vector<uint8_t> side;                      // the BMP file of images.side, if given
  std::vector<uint8_t> sidePalette;               // the BMP file of images.side_palette, if given
  // The [publisher] texts in code page 1252.
  std::string publisherName, publisherUrl, publisherSupportUrl;
  // Format 2: the product's folders, files and shortcuts; null for format 1.
  std::shared_ptr<const ProductTree> tree;
};

// Checks every rule a setup's record, files and images must meet and reads the
// images. Throws ManifestError listing every problem found.
CheckedInputs CheckManifest(const Manifest& manifest);

// The rules a record's values must meet, whether they come from a manifest or
// from a built setup: texts that fit, at least 2 and at most 24 files whose
// names fit FileNames, file 0 containing "uninst", valid and unique names,
// formats with one "%s". Problems are added naming the manifest key.
void CheckRecordRules(const RecordFields& fields, std::vector<std::string>* problems);
// The image rules: BMPs the program draws, of the placement sizes, the
// palette-indexed ones sharing one colour table. labels name each image's source.
void CheckImages(const std::vector<uint8_t> images[BackgroundImageCount],
                 const std::string labels[BackgroundImageCount], std::vector<std::string>* problems);

// The record fields of a checked manifest (texts in code page 1252). The
// progress range is left 0: the packager knows it only after compressing.
RecordFields RecordFieldsOf(const Manifest& manifest);

// A manifest for the values of a record, naming its sources as `mksetup
// extract` lays them out: files by their installed names (Samples/ for index 4
// and above) and the images as <NAME>.bmp.
Manifest ManifestOfRecord(const RecordFields& fields);
// The manifest as TOML text that ParseManifest accepts back; extra lines of
// comment go at the top.
std::string FormatManifest(const Manifest& manifest, const std::vector<std::string>& comments = {});

// Reads "#RRGGBB" as a COLORREF (0x00BBGGRR); false when it is not one.
bool ParseColour(const std::string& text, uint32_t* colour);
// path as a manifest in manifestDir names it: relative to that folder, with
// forward slashes; the full path when there is no relative one (another drive).
std::string PathFromManifest(const std::string& path, const std::string& manifestDir);
// Sets keys of the table named table in manifest text, changing as little of
// it as it can: a key the table has gets the new value on its own line (its
// comment kept), a commented-out line of the key ("# KEY = ...") becomes the key,
// any other is added at the end of the table, and a missing table is added at
// the end of the text. values are TOML values as written. False, with *error
// saying why, when the text defines the table otherwise (dotted keys, an
// inline table) or is no TOML.
bool SetManifestTableKeys(std::string* text, const std::string& table,
                          const std::vector<std::pair<std::string, std::string>>& values, std::string* error);

// Whether a glob (`*` and `?` within a name, `**` across folders) is
// well-formed: "" when it is, else why not.
std::string GlobProblem(const std::string& glob);
// Whether path ('/' between folders) matches glob. A glob without '/'
// matches the last name of path in any folder.
bool GlobMatches(const std::string& glob, const std::string& path);

// Where file i installs, relative to the installation folder ("Samples/x").
std::string InstalledPathOf(const std::string& name, size_t index);

// ASCII and Latin-1 (code page 1252) letters in upper case, as Windows compares names.
std::string FoldCase(const std::string& ansi);
// Checks a name as a Windows file name without folders: "" when valid, else why not.
std::string WindowsNameProblem(const std::string& name);
// Checks a wsprintf format: "" when it holds exactly one %s and no other conversion.
std::string FormatProblem(const std::string& format);
