/*
 * Turns a TOML manifest into a Manifest, checks it against the rules of the setup record, and
 * writes a Manifest back as TOML. LoadManifest reads the file, and ParseManifest parses it with
 * toml++, applies each --set override to the parsed tree, then reads every section through a
 * Reader that gathers all problems before one ManifestError is thrown. CheckManifest comes next:
 * it converts the texts to code page 1252, applies CheckRecordRules to RecordFieldsOf's result,
 * and reads the file sources, images and icons into CheckedInputs. ManifestOfRecord and
 * FormatManifest go the other way, from record fields to manifest text.
 */
#include "manifest.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "bundled_art.h"
#include "engine/product_program.h"
#include "manifest_keys.h"
#include "text_codec.h"
#include "version_info.h"

namespace fs = std::filesystem;

namespace {

// Joins with newlines and no trailing one; this is the exception's what() text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// Adds quotes without escaping, for messages only.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// --- Keys -------------------------------------------------------------------

// The keys --set may change: the scalar keys outside [images] and [[files]].
const ManifestKey* FindScalarKey(const std::string& table, const std::string& key) {
  // "[files]" is the section the key table gives the keys of each [[files]] entry. Titles are a
  // list, which --set cannot give.
  if (table == "images" || table == "files" || table == "[files]") return nullptr;
  const ManifestKey* known = FindManifestKey(table, key);
  return known != nullptr && known->type != ManifestKeyType::Titles ? known : nullptr;
}

// Whether the table marks a key as one every manifest must hold.
bool IsRequired(const char* table, const char* key) {
  // A key missing from the table counts as optional.
  const ManifestKey* known = FindManifestKey(table, key);
  return known != nullptr && known->required;
}

// The names the table gives the keys of one section.
std::vector<std::string> KeysOf(const char* section) {
  std::vector<std::string> names;
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (std::strcmp(ManifestKeys[i].section, section) == 0) names.push_back(ManifestKeys[i].name);
  return names;
}

// Names match exactly, so "blue" is not BLUE and gives -1.
int ImageSlotOf(const std::string& name) {
  for (int i = 0; i < BackgroundImageCount; ++i)
    if (name == BackgroundImageNames[i]) return i;
  return -1;
}

// Relative paths resolve against the manifest's folder. With an empty baseDir (a manifest named
// without a folder), they stay relative to the current folder. "art/../logo.bmp" under "setup"
// becomes "setup/logo.bmp".
std::string ResolvePath(const std::string& baseDir, const std::string& value) {
  fs::path p(value);
  if (p.is_absolute() || baseDir.empty()) return p.lexically_normal().string();
  return (fs::path(baseDir) / p).lexically_normal().string();
}

// --- --set overrides ----------------------------------------------------------

// Splits "files[3].source" or "files.3.source" into its parts.
std::vector<std::string> SplitKeyPath(const std::string& key) {
  // Empty parts are dropped, so "files[3].source" and "files..3.source" both give files, 3,
  // source.
  std::vector<std::string> parts;
  std::string current;
  for (char c : key) {
    if (c == '.' || c == '[' || c == ']') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Edits the parsed tree before it is read, so an overridden value passes the same checks as one
// written in the file. Problems are gathered, not thrown. The value is everything after the first
// '=', so "product.name=A=B" sets "A=B". A setting without '=', or with an empty key, is refused.
void ApplySetting(toml::table* root, const std::string& setting, std::vector<std::string>* problems) {
  size_t eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) {
    problems->push_back("--set " + setting + ": expected KEY=VALUE");
    return;
  }
  std::string key = setting.substr(0, eq);
  std::string value = setting.substr(eq + 1);
  std::vector<std::string> parts = SplitKeyPath(key);
  // Paths given by --set resolve against the current folder, unlike paths in the manifest, which
  // resolve against the manifest's folder.
  auto absolute = [&]() { return fs::absolute(fs::path(value)).lexically_normal().string(); };

  if (parts.size() == 3 && parts[0] == "files") {
    toml::array* files = (*root)["files"].as_array();
    size_t index = 0;
    // Only plain digits are an index: "files[x].name" and "files[-1].name" are refused before
    // std::stoul sees them.
    bool numeric = !parts[1].empty() && parts[1].find_first_not_of("0123456789") == std::string::npos;
    if (numeric) index = std::stoul(parts[1]);
    if (!numeric || (parts[2] != "name" && parts[2] != "source")) {
      problems->push_back("--set " + key + ": unknown key; a file takes files[N].name and files[N].source");
      return;
    }
    // An override can change an existing file but never add one: the index must be below the
    // number of [[files]] tables.
    if (files == nullptr || index >= files->size() || !(*files)[index].is_table()) {
      problems->push_back("--set " + key + ": the manifest has no file " + parts[1]);
      return;
    }
    toml::table* file = (*files)[index].as_table();
    // Replaces the key, or adds it when the file's table lacks it; a source becomes absolute.
    file->insert_or_assign(parts[2], parts[2] == "source" ? absolute() : value);
    return;
  }
  if (parts.size() == 2 && parts[0] == "images") {
    if (ImageSlotOf(parts[1]) < 0 && parts[1] != "icon" && parts[1] != "uninstall_icon") {
      problems->push_back("--set " + key + ": unknown image; the images are BLUE, DIMENSION, LOGO, "
                          "BRENVALDT, TOPSHADOW, ORANGE, BLUEWHITE and WHITEBLUE, and the icons icon and "
                          "uninstall_icon");
      return;
    }
    // An [images] table is created when absent, and a value of another type under that name is
    // replaced by a table.
    if (!(*root)["images"].is_table()) root->insert_or_assign("images", toml::table{});
    (*root)["images"].as_table()->insert_or_assign(parts[1], absolute());
    return;
  }
  const ManifestKey* known = nullptr;
  // One part names a top-level key and two name a section and its key; any other count finds no
  // key.
  if (parts.size() == 1) known = FindScalarKey("", parts[0]);
  if (parts.size() == 2) known = FindScalarKey(parts[0], parts[1]);
  if (known == nullptr) {
    problems->push_back("--set " + key + ": unknown key");
    return;
  }
  toml::table* table = root;
  // An empty section means the top level, so the value goes into root itself.
  if (known->section[0] != '\0') {
    if (!(*root)[known->section].is_table()) root->insert_or_assign(known->section, toml::table{});
    table = (*root)[known->section].as_table();
  }
  switch (known->type) {
    case ManifestKeyType::Bool:
      // Only the exact words true and false are taken; "yes" or "1" is refused.
      if (value != "true" && value != "false") {
        problems->push_back("--set " + key + ": expected true or false, not " + Quoted(value));
        return;
      }
      table->insert_or_assign(known->name, value == "true");
      break;
    case ManifestKeyType::Path: table->insert_or_assign(known->name, absolute()); break;
    case ManifestKeyType::Text:
    case ManifestKeyType::Colour: table->insert_or_assign(known->name, value); break;
    // FindScalarKey never returns a Titles key, so --set never reaches this case.
    case ManifestKeyType::Titles: break;
  }
}

// --- Reading the model ----------------------------------------------------------

// ":12" for a node read from line 12 of the manifest; "" for none or one
// that a --set made.
std::string LineOf(const toml::node* node) {
  if (node == nullptr || node->source().begin.line == 0) return "";
  return ":" + std::to_string(node->source().begin.line);
}

// Reads typed values out of the parsed tree. Every method reports into the shared problems list
// instead of throwing, so one run of ParseManifest can name every problem in the manifest.
class Reader {
 public:
  Reader(const std::string& path, std::vector<std::string>* problems) : path_(path), problems_(problems) {}

  // A problem, after the file and, when the manifest holds it, the line of at.
  void Problem(const std::string& text, const toml::node* at = nullptr) {
    problems_->push_back(path_ + LineOf(at) + ": " + text);
  }

  // Reports keys of table that are not in allowed.
  void CheckKeys(const toml::table& table, const std::string& prefix,
                 const std::vector<std::string>& allowed) {
    // Each unknown key is reported with the line where it sits.
    for (auto&& [k, v] : table) {
      bool known = false;
      for (const auto& a : allowed) known = known || a == k.str();
      if (!known) Problem("unknown key " + prefix + std::string(k.str()), &v);
    }
  }

  // Returns true only when a string was stored in *out, and *out is left as it was in every false
  // case. A missing required key is reported at its table's line. A present key of another type is
  // reported even when the key is optional.
  bool Text(const toml::table* table, const std::string& key, const std::string& fullKey,
            bool required, std::string* out) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) {
      if (required) Problem(fullKey + " is missing", table);
      return false;
    }
    if (!node->is_string()) {
      Problem(fullKey + " must be a string", node);
      return false;
    }
    *out = node->as_string()->get();
    return true;
  }

  // An absent key leaves *out at its default; a value of another type is reported and also leaves
  // it.
  void Bool(const toml::table* table, const std::string& key, const std::string& fullKey, bool* out) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return;
    if (!node->is_boolean()) {
      Problem(fullKey + " must be true or false", node);
      return;
    }
    *out = node->as_boolean()->get();
  }

  // Returns null both for an absent key and for one of another type; only the second is reported
  // here.
  const toml::table* Table(const toml::table& root, const std::string& key) {
    const toml::node* node = root.get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) {
      Problem(key + " must be a table ([" + key + "])", node);
      return nullptr;
    }
    return node->as_table();
  }

 private:
  std::string path_;
  std::vector<std::string>* problems_;
};

// Takes exactly "#" and six hex digits and stores the channels in reverse order, red in the low
// byte: "#123456" gives 0x563412. "#12345" and "123456" are refused.
bool ParseColour(const std::string& text, uint32_t* colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  if (text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) return false;
  uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  *colour = r | (g << 8) | (b << 16);
  return true;
}

// The inverse of ParseColour: 0x563412 prints as "#123456". Bits above the low 24 are ignored.
std::string FormatColour(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

// --- Checks ---------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // errno is read right after the failed open, before another call can change it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  // Reading to the end sets eofbit and failbit, so only badbit marks a failed read.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

// Where each key sits in the manifest, so that the checks that come after
// reading can name the line too.
void RecordKeyLines(const toml::table& root, Manifest* m) {
  // Keys are stored as the messages name them: "product.name", "texts.titles[1]",
  // "files[2].source". Nodes without a source line, such as those --set makes, are not recorded,
  // so their messages carry no line.
  auto note = [&](const std::string& key, const toml::node& node) {
    if (node.source().begin.line != 0) m->keyLines[key] = static_cast<int>(node.source().begin.line);
  };
  for (auto&& [k, v] : root) {
    std::string section(k.str());
    note(section, v);
    if (const toml::table* table = v.as_table()) {
      for (auto&& [key, value] : *table) {
        note(section + "." + std::string(key.str()), value);
        if (const toml::array* list = value.as_array())
          for (size_t i = 0; i < list->size(); ++i)
            note(section + "." + std::string(key.str()) + "[" + std::to_string(i) + "]", (*list)[i]);
      }
    } else if (const toml::array* list = v.as_array(); list != nullptr && section == "files") {
      for (size_t i = 0; i < list->size(); ++i) {
        std::string prefix = "files[" + std::to_string(i) + "]";
        note(prefix, (*list)[i]);
        if (const toml::table* file = (*list)[i].as_table())
          for (auto&& [key, value] : *file) note(prefix + "." + std::string(key.str()), value);
      }
    }
  }
  // A [[files]] array has no place of its own: the first table stands for it.
  if (auto first = m->keyLines.find("files[0]"); first != m->keyLines.end()) m->keyLines["files"] = first->second;
}

}  // namespace

// Folds case byte by byte. ASCII a-z and 0xE0..0xFE except 0xF7 move down by 0x20; 0x9A, 0x9C and
// 0x9E move down by 0x10; 0xFF becomes 0x9F; every other byte stays. So "uninst.exe" gives
// "UNINST.EXE".
std::string FoldCase(const std::string& ansi) {
  std::string out = ansi;
  for (char& c : out) {
    uint8_t b = static_cast<uint8_t>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) b = static_cast<uint8_t>(b - 0x20);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) b = static_cast<uint8_t>(b - 0x10);
    else if (b == 0xFF) b = 0x9F;
    c = static_cast<char>(b);
  }
  return out;
}

// Keeps the separate problems for callers, with their joined lines as what().
ManifestError::ManifestError(const std::vector<std::string>& problems)
    : std::runtime_error(JoinLines(problems)), problems_(problems) {}

// The steps run in a fixed order. A syntax error throws at once with its line and column, a bad
// --set throws before any reading, and all problems found while reading throw together at the end.
// Key lines are recorded only for a manifest that read without problems.
Manifest ParseManifest(const std::string& text, const std::string& path, const std::string& baseDir,
                       const std::vector<std::string>& settings) {
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    throw ManifestError({path + ":" + std::to_string(e.source().begin.line) + ":" +
                         std::to_string(e.source().begin.column) + ": " +
                         std::string(e.description())});
  }
  std::vector<std::string> problems;
  for (const auto& setting : settings) ApplySetting(&root, setting, &problems);
  // Problems with --set are reported on their own, before any key of the manifest is read.
  if (!problems.empty()) throw ManifestError(problems);

  Manifest m;
  m.path = path;
  Reader r(path, &problems);
  std::vector<std::string> topKeys = KeysOf("");
  // The allowed top-level keys are the table's top-level keys plus the six section names.
  for (const char* table : {"product", "shortcuts", "texts", "images", "files", "signing"}) topKeys.push_back(table);
  r.CheckKeys(root, "", topKeys);
  std::string output;
  // output resolves against the manifest's folder and stays empty when absent.
  if (r.Text(&root, "output", "output", IsRequired("", "output"), &output)) m.output = ResolvePath(baseDir, output);

  if (const toml::table* signing = r.Table(root, "signing")) {
    r.CheckKeys(*signing, "signing.", KeysOf("signing"));
    r.Text(signing, "command", "signing.command", IsRequired("signing", "command"), &m.signCommand);
  }

  const toml::table* product = r.Table(root, "product");
  // A [product] of the wrong type is already reported by Table, so only an absent one is reported
  // here.
  if (product == nullptr && root.get("product") == nullptr) r.Problem("[product] is missing");
  if (product != nullptr) {
    r.CheckKeys(*product, "product.", KeysOf("product"));
    const std::pair<const char*, std::string*> texts[] = {
        {"name", &m.productName},           {"version", &m.productVersion},
        {"folder", &m.productFolder},       {"group_subfolder", &m.groupSubfolder},
        {"window_class", &m.windowClass},   {"samples_label", &m.samplesLabel},
        {"copyright", &m.copyright},
    };
    for (const auto& [key, value] : texts)
      r.Text(product, key, std::string("product.") + key, IsRequired("product", key), value);
    std::string colour;
    // background is optional: when absent, m.backgroundColor keeps its default, and an invalid one
    // is reported at its own line.
    if (r.Text(product, "background", "product.background", false, &colour) &&
        !ParseColour(colour, &m.backgroundColor))
      r.Problem("product.background " + Quoted(colour) + " is not a colour of the form \"#RRGGBB\"",
                product->get("background"));
  }

  if (const toml::table* shortcuts = r.Table(root, "shortcuts")) {
    r.CheckKeys(*shortcuts, "shortcuts.", KeysOf("shortcuts"));
    r.Bool(shortcuts, "desktop", "shortcuts.desktop", &m.desktopShortcut);
    r.Bool(shortcuts, "startup", "shortcuts.startup", &m.startupShortcut);
    r.Text(shortcuts, "startup_args", "shortcuts.startup_args", false, &m.startupArgs);
    r.Text(shortcuts, "uninstall_name", "shortcuts.uninstall_name", false, &m.uninstallName);
  }

  if (const toml::table* texts = r.Table(root, "texts")) {
    r.CheckKeys(*texts, "texts.", KeysOf("texts"));
    r.Text(texts, "progress", "texts.progress", false, &m.progressText);
    // Titles that are not a list, or more than three of them, are one problem. A shorter list
    // leaves the later titles as they were.
    if (const toml::node* titles = texts->get("titles")) {
      const toml::array* list = titles->as_array();
      if (list == nullptr || list->size() > 3) {
        r.Problem("texts.titles must be a list of at most 3 strings", titles);
      } else {
        for (size_t i = 0; i < list->size(); ++i) {
          const toml::node& title = (*list)[i];
          if (title.is_string()) m.titles[i] = title.as_string()->get();
          else r.Problem("texts.titles[" + std::to_string(i) + "] must be a string", &title);
        }
      }
    }
  }

  // [images] has no CheckKeys call: each key is checked here, the two icon keys first, then the
  // eight slots by name.
  if (const toml::table* images = r.Table(root, "images")) {
    for (auto&& [k, v] : *images) {
      std::string name(k.str());
      int slot = ImageSlotOf(name);
      if ((name == "icon" || name == "uninstall_icon") && v.is_string()) {
        (name == "icon" ? m.icon : m.uninstallIcon) = ResolvePath(baseDir, v.as_string()->get());
      } else if (name == "icon" || name == "uninstall_icon") {
        r.Problem("images." + name + " must be a string (the path of an .ico file)", &v);
      } else if (slot < 0) {
        r.Problem("unknown key images." + name + "; the images are BLUE, DIMENSION, LOGO, BRENVALDT, "
                  "TOPSHADOW, ORANGE, BLUEWHITE and WHITEBLUE, and the icons icon and uninstall_icon", &v);
      } else if (!v.is_string()) {
        r.Problem("images." + name + " must be a string (the path of a BMP file)", &v);
      } else {
        m.images[slot] = ResolvePath(baseDir, v.as_string()->get());
      }
    }
  }

  // Sources are not required here. File 0 must have none, and the others are checked, and read, in
  // CheckManifest.
  const toml::node* files = root.get("files");
  if (files == nullptr) {
    r.Problem("files is missing: list the files as [[files]] tables, the uninstaller first");
  } else if (!files->is_array_of_tables()) {
    r.Problem("files must be a list of tables ([[files]] with name and source)", files);
  } else {
    const toml::array& list = *files->as_array();
    for (size_t i = 0; i < list.size(); ++i) {
      // is_array_of_tables has checked that every element is a table.
      const toml::table& file = *list[i].as_table();
      std::string prefix = "files[" + std::to_string(i) + "].";
      r.CheckKeys(file, prefix, KeysOf("[files]"));
      ManifestFile entry;
      r.Text(&file, "name", prefix + "name", true, &entry.name);
      std::string source;
      if (r.Text(&file, "source", prefix + "source", false, &source)) entry.source = ResolvePath(baseDir, source);
      m.files.push_back(entry);
    }
  }
  if (!problems.empty()) throw ManifestError(problems);
  RecordKeyLines(root, &m);
  return m;
}

// baseDir is the manifest's folder, which is empty for a bare file name such as "manifest.toml";
// see ResolvePath.
Manifest LoadManifest(const std::string& path, const std::vector<std::string>& settings) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) throw ManifestError({path + ": cannot be read: " + error});
  std::string baseDir = fs::path(path).parent_path().string();
  return ParseManifest(std::string(bytes.begin(), bytes.end()), path, baseDir, settings);
}

// Returns "" for a name Windows accepts, else the first reason it does not. The stem before the
// first dot is folded and stripped of trailing spaces before the device check, so "con.txt", "Nul
// .log" and "com3" are refused while "COM0" and "console" pass. Bytes 0x80 and above pass the
// control check because they are compared as unsigned.
std::string WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it names a folder, not a file";
  for (char c : name) {
    if (static_cast<uint8_t>(c) < 0x20) return "it holds a control character";
    if (std::strchr("<>:\"/\\|?*", c) != nullptr) return std::string("it holds '") + c + "'";
  }
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a space, which Windows drops";
  std::string stem = FoldCase(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = false;
  for (const char* d : Devices) device = device || stem == d;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    device = true;
  if (device) return "it is the reserved device name " + stem;
  return "";
}

// Counts the %s conversions and takes %% as a literal. "Remove %s" and "100%% of %s" pass, "%s and
// %s" gives "it holds 2 %s", "%d" names the conversion, and a text with no % gives "it holds 0
// %s".
std::string FormatProblem(const std::string& format) {
  int strings = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size()) return "it ends in a lone %";
    char next = format[i + 1];
    ++i;
    if (next == '%') continue;  // a literal percent sign
    if (next == 's') {
      ++strings;
      continue;
    }
    return std::string("it holds the conversion %") + next + "; only one %s is allowed";
  }
  if (strings != 1) return "it holds " + std::to_string(strings) + " %s; exactly one is needed";
  return "";
}

// Files from FirstSampleFile on go under Samples/, with a forward slash: "a.txt" at such an index
// gives "Samples/a.txt".
std::string InstalledPathOf(const std::string& name, size_t index) {
  return index >= FirstSampleFile ? "Samples/" + name : name;
}

// The folder the setup proposes on a system that keeps the usual Program Files
// path; the runtime refuses any installed path longer than 255 characters.
constexpr char DefaultProgramFiles[] = "C:\\Program Files";
constexpr size_t InstalledPathLimit = 255;

// Every installed path under the default directory within the runtime's limit:
// a setup that breaks it would fail and roll back on every machine.
void CheckInstalledPathLengths(const RecordFields& f, std::vector<std::string>* problems) {
  if (f.productFolder.empty()) return;
  std::string dir = std::string(DefaultProgramFiles) + "\\" + f.productFolder + "\\";
  auto tooLong = [&](const std::string& what, const std::string& installed) {
    problems->push_back(what + " makes the installed path " + Quoted(AnsiToUtf8(installed)) + " " +
                        std::to_string(installed.size()) + " characters long; the limit is " +
                        std::to_string(InstalledPathLimit));
  };
  for (size_t i = 0; i < f.fileNames.size(); ++i) {
    std::string installed = dir + (i >= FirstSampleFile ? "Samples\\" : "") + f.fileNames[i];
    if (installed.size() > InstalledPathLimit)
      tooLong("files[" + std::to_string(i) + "].name " + Quoted(AnsiToUtf8(f.fileNames[i])), installed);
  }
  std::string unpack = dir + ProductUnpackName;
  if (unpack.size() > InstalledPathLimit)
    tooLong("product.folder " + Quoted(AnsiToUtf8(f.productFolder)) + " (with the main program's unpack name)",
            unpack);
}

// Works on the code page 1252 fields, so every limit is in bytes. All rules run and every failure
// is added; no rule stops the others.
void CheckRecordRules(const RecordFields& f, std::vector<std::string>* problems) {
  auto problem = [&](const std::string& text) { problems->push_back(text); };
  auto shown = [](const std::string& ansi) { return Quoted(AnsiToUtf8(ansi)); };

  // Each slot pairs a key with a member pointer into RecordFields. Its size includes the
  // terminating NUL, so a slot of size N takes at most N - 1 bytes.
  for (size_t i = 0; i < RecordTextSlotCount; ++i) {
    const RecordTextSlot& slot = RecordTextSlots[i];
    const std::string& value = f.*slot.field;
    if (value.size() >= slot.size)
      problem(std::string(slot.key) + " is " + std::to_string(value.size()) + " bytes; the limit is " +
              std::to_string(slot.size - 1));
  }
  // The three titles share one slot size.
  for (int t = 0; t < 3; ++t)
    if (f.titles[t].size() >= TitleSlotSize)
      problem("texts.titles[" + std::to_string(t) + "] is " + std::to_string(f.titles[t].size()) +
              " bytes; the limit is " + std::to_string(TitleSlotSize - 1));
  if (f.productName.empty()) problem("product.name is empty");
  if (f.productVersion.empty()) problem("product.version is empty");
  if (f.productWindowClass.empty()) problem("product.window_class is empty");
  if (f.productFolder.empty()) {
    problem("product.folder is empty; the installation folder would be Program Files itself");
  } else if (std::string why = WindowsNameProblem(f.productFolder); !why.empty()) {
    problem("product.folder " + shown(f.productFolder) + " is not a valid folder name: " + why);
  }
  if (!f.groupSubfolder.empty())
    if (std::string why = WindowsNameProblem(f.groupSubfolder); !why.empty())
      problem("product.group_subfolder " + shown(f.groupSubfolder) + " is not a valid folder name: " + why);
  if (std::string why = FormatProblem(f.uninstallShortcutFormat); !why.empty())
    problem("shortcuts.uninstall_name " + shown(f.uninstallShortcutFormat) +
            " must hold exactly one %s and no other conversion: " + why);
  if (std::string why = FormatProblem(f.progressTextFormat); !why.empty())
    problem("texts.progress " + shown(f.progressTextFormat) +
            " must hold exactly one %s and no other conversion: " + why);
  if (f.desktopShortcut != 0 && f.desktopShortcut != 1)
    problem("shortcuts.desktop is stored as " + std::to_string(f.desktopShortcut) + "; 0 or 1 is expected");

  const std::vector<std::string>& names = f.fileNames;
  if (names.size() < 2)
    problem("files holds " + std::to_string(names.size()) +
            " file(s); a setup needs at least the uninstaller (file 0) and the main program (file 1)");
  if (names.size() > MaxFiles)
    problem("files holds " + std::to_string(names.size()) + " files; the limit is " +
            std::to_string(MaxFiles) + " (32 archive entries: MAIN, 8 images and files 1 to 23)");
  // FileNamesBytes counts each name with its NUL, and the total must fit the record's name area.
  size_t nameBytes = FileNamesBytes(names);
  if (nameBytes > FileNamesSize)
    problem("files: the names take " + std::to_string(nameBytes) + " bytes with their NULs; the limit is " +
            std::to_string(FileNamesSize));
  // The test is on the folded name, so "Uninst.exe" and "MYUNINSTALL.EXE" both pass.
  if (!names.empty() && FoldCase(names[0]).find("UNINST") == std::string::npos)
    problem("files[0].name " + shown(names[0]) +
            " must contain \"uninst\" (in any case): the program runs as the uninstaller only under such a name");
  bool hasSamples = names.size() > FirstSampleFile;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string key = "files[" + std::to_string(i) + "].name";
    // A name Windows refuses is reported once and not compared with the others.
    if (std::string why = WindowsNameProblem(names[i]); !why.empty()) {
      problem(key + " " + shown(names[i]) + " is not a valid Windows file name: " + why);
      continue;
    }
    const char* folder = i >= FirstSampleFile ? "the Samples folder" : "the installation folder";
    // Names are compared only within one folder, so a file below FirstSampleFile and one at or
    // above it may share a name. Only the first earlier duplicate is reported.
    for (size_t j = 0; j < i; ++j) {
      bool sameFolder = (i >= FirstSampleFile) == (j >= FirstSampleFile);
      if (sameFolder && FoldCase(names[i]) == FoldCase(names[j])) {
        problem(key + " " + shown(names[i]) + " repeats files[" + std::to_string(j) + "].name " +
                shown(names[j]) + " in " + folder + " (names are compared without case)");
        break;
      }
    }
    // A file called Samples would clash with the Samples folder, which exists only when some file
    // installs there.
    if (hasSamples && i < FirstSampleFile && FoldCase(names[i]) == "SAMPLES")
      problem(key + " " + shown(names[i]) + " is the name of the Samples folder, which holds files 4 and above");
  }
  CheckInstalledPathLengths(f, problems);
}

// Each of the eight images must be a readable bitmap of its slot's width and height. Among those
// that pass, the first with a colour table becomes the reference, and every later one with a table
// must match it byte for byte. Images without a table (colourCount 0) are not compared.
void CheckImages(const std::vector<uint8_t> images[BackgroundImageCount],
                 const std::string labels[BackgroundImageCount], std::vector<std::string>* problems) {
  int paletteReference = -1;
  BitmapFacts reference;
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    std::string label = std::string("images.") + BackgroundImageNames[slot] + " (" + labels[slot] + ")";
    BitmapFacts facts;
    if (std::string why = InspectBitmap(images[slot], &facts); !why.empty()) {
      problems->push_back(label + " " + why);
      continue;
    }
    int32_t w = BackgroundImageWidths[slot], h = BackgroundImageHeights[slot];
    if (facts.width != w || facts.height != h) {
      problems->push_back(label + " is " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                          "; it must be " + std::to_string(w) + " x " + std::to_string(h));
      continue;
    }
    if (facts.colourCount == 0) continue;
    if (paletteReference < 0) {
      paletteReference = slot;
      reference = facts;
      continue;
    }
    if (facts.colourTable == reference.colourTable) continue;
    std::string where;
    if (facts.colourCount != reference.colourCount) {
      where = std::to_string(facts.colourCount) + " colours against " + std::to_string(reference.colourCount);
    } else {
      // Colour table entries take four bytes each, so the first differing byte k lies in entry k /
      // 4: byte 9 gives "colour 2 differs".
      size_t k = 0;
      while (facts.colourTable[k] == reference.colourTable[k]) ++k;
      where = "colour " + std::to_string(k / 4) + " differs";
    }
    problems->push_back(label + " does not share the colour table of images." +
                        BackgroundImageNames[paletteReference] + " (" + where +
                        "); the palette-indexed images are drawn through one palette");
  }
}

// Runs in two stages. First, every text must convert to code page 1252; if any fails, only those
// problems are thrown, since the later rules work on the converted bytes. Then the remaining
// rules, the file sources, the images and the icons are all checked, and their problems are thrown
// together, so a returned CheckedInputs means every check passed.
CheckedInputs CheckManifest(const Manifest& m) {
  std::vector<std::string> problems;
  // Each message begins with the key it is about; the line of that key (or,
  // for a key left to its default, of nothing) follows the file's name.
  auto problem = [&](const std::string& text) {
    // The key is the text up to the first space, colon or parenthesis: files[2].name "x" is ...
    // gives files[2].name, and "files: the names ..." gives files. A key not in keyLines, such as
    // one left to its default, gets no line.
    std::string key = text.substr(0, text.find_first_of(" :("));
    auto line = m.keyLines.find(key);
    bool known = line != m.keyLines.end();
    problems.push_back(m.path + (known ? ":" + std::to_string(line->second) : "") + ": " + text);
  };

  // Every text must have a code page 1252 form; the rules then apply to that.
  auto convert = [&](const std::string& key, const std::string& value) {
    std::string ansi, error;
    if (!Utf8ToAnsi(value, &ansi, &error)) problem(key + " " + Quoted(value) + " " + error);
    return ansi;
  };
  const std::pair<const char*, const std::string*> texts[] = {
      {"product.name", &m.productName},
      {"product.version", &m.productVersion},
      {"product.folder", &m.productFolder},
      {"product.group_subfolder", &m.groupSubfolder},
      {"product.window_class", &m.windowClass},
      {"product.samples_label", &m.samplesLabel},
      {"shortcuts.startup_args", &m.startupArgs},
      {"shortcuts.uninstall_name", &m.uninstallName},
      {"texts.progress", &m.progressText},
      {"texts.titles[0]", &m.titles[0]},
      {"texts.titles[1]", &m.titles[1]},
      {"texts.titles[2]", &m.titles[2]},
  };
  for (const auto& [key, value] : texts) convert(key, *value);
  for (size_t i = 0; i < m.files.size(); ++i)
    convert("files[" + std::to_string(i) + "].name", m.files[i].name);
  if (!problems.empty()) throw ManifestError(problems);

  if (size_t length = Utf16Length(m.copyright); length > MaxCopyrightLength)
    problem("product.copyright is " + std::to_string(length) + " characters; the limit is " +
            std::to_string(MaxCopyrightLength));
  uint16_t numeric[4];
  if (!NumericVersion(m.productVersion, numeric))
    problem("product.version " + Quoted(m.productVersion) +
            " has a number above 65535, the most a part of a file version holds");
  // RecordFieldsOf stores "|" as the startup arguments when the Startup shortcut is off, and
  // ManifestOfRecord reads a leading '|' the same way. Arguments that begin with '|' would
  // therefore switch the shortcut off.
  if (m.startupShortcut && !m.startupArgs.empty() && m.startupArgs[0] == '|')
    problem("shortcuts.startup_args " + Quoted(m.startupArgs) +
            " begins with '|', which the setup program reads as \"no Startup shortcut\"");
  // RecordFieldsOf drops the arguments when startup is false, so setting them anyway is reported
  // rather than lost without notice.
  if (!m.startupShortcut && !m.startupArgs.empty())
    problem("shortcuts.startup_args is set but shortcuts.startup is false");

  std::vector<std::string> recordProblems;
  // The record rules' messages also begin with their key, so the problem lambda gives them the
  // key's line.
  CheckRecordRules(RecordFieldsOf(m), &recordProblems);
  for (const auto& text : recordProblems) problem(text);

  // Sources: file 0 has none; every other one must be a readable file.
  CheckedInputs inputs;
  // fileSizes stays aligned with files: file 0 and any file that failed keep 0.
  inputs.fileSizes.assign(m.files.size(), 0);
  for (size_t i = 0; i < m.files.size(); ++i) {
    std::string key = "files[" + std::to_string(i) + "].source";
    const ManifestFile& file = m.files[i];
    if (i == 0) {
      if (!file.source.empty())
        problem("files[0].source is set, but file 0 is the uninstaller, which the setup program builds "
                "at install time: give it a name only");
      continue;
    }
    if (file.source.empty()) {
      problem(key + " is missing");
      continue;
    }
    std::error_code ec;
    // With an error code, a missing path gives false here and is then reported by the failed open.
    if (fs::is_directory(file.source, ec)) {
      problem(key + " " + Quoted(file.source) + " is a folder, not a file");
      continue;
    }
    // Opening tests that the file can be read; the size comes from the file system, not from
    // reading.
    std::ifstream in(file.source, std::ios::binary);
    if (!in) {
      problem(key + " " + Quoted(file.source) + " cannot be read: " + std::strerror(errno));
      continue;
    }
    uint64_t size = fs::file_size(file.source, ec);
    if (ec) {
      problem(key + " " + Quoted(file.source) + " cannot be read: " + ec.message());
      continue;
    }
    inputs.fileSizes[i] = size;
  }
  uint64_t total = 0;
  for (uint64_t size : inputs.fileSizes) total += size;
  // All sources together may take at most 2147483647 bytes.
  constexpr uint64_t MostPayload = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (total > MostPayload)
    problem("files: the sources total " + std::to_string(total) + " bytes; the limit is " +
            std::to_string(MostPayload) + " (the progress range is a signed 32-bit count)");

  // Images: the bundled ones unless overridden.
  bool imagesRead = true;
  // imagesRead turns false when any slot ends up without bytes, and CheckImages then does not run.
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    std::string key = std::string("images.") + BackgroundImageNames[slot];
    if (!m.images[slot].empty()) {
      inputs.imageLabels[slot] = m.images[slot];
      std::string error;
      if (!ReadWholeFile(m.images[slot], &inputs.images[slot], &error)) {
        problem(key + " " + Quoted(m.images[slot]) + " cannot be read: " + error);
        imagesRead = false;
      }
    } else if (BundledArt[slot].bytes != nullptr) {
      inputs.imageLabels[slot] = "bundled";
      inputs.images[slot].assign(BundledArt[slot].bytes, BundledArt[slot].bytes + BundledArt[slot].size);
    } else {
      problem(key + " is not set, and this mksetup carries no bundled " + BackgroundImageNames[slot] +
              " image: name a BMP file");
      imagesRead = false;
    }
  }
  // Icons: read and understood here; whether they fit the runtime's icons is
  // known once build has the runtime.
  const std::pair<const char*, const std::string*> icons[] = {{"images.icon", &m.icon},
                                                              {"images.uninstall_icon", &m.uninstallIcon}};
  // Empty icon paths are skipped. A readable icon's images move into the matching field of inputs,
  // chosen by comparing the pointer with &m.icon.
  for (const auto& [key, path] : icons) {
    if (path->empty()) continue;
    std::vector<uint8_t> bytes;
    std::vector<IconImage> images;
    std::string error;
    if (!ReadWholeFile(*path, &bytes, &error)) {
      problem(std::string(key) + " " + Quoted(*path) + " cannot be read: " + error);
    } else if (std::string why = ReadIconFile(bytes, &images); !why.empty()) {
      problem(std::string(key) + " " + Quoted(*path) + " " + why);
    } else {
      (path == &m.icon ? inputs.icon : inputs.uninstallIcon) = std::move(images);
    }
  }
  if (imagesRead) {
    std::vector<std::string> imageProblems;
    CheckImages(inputs.images, inputs.imageLabels, &imageProblems);
    for (const auto& text : imageProblems) problem(text);
  }
  if (!problems.empty()) throw ManifestError(problems);
  return inputs;
}

RecordFields RecordFieldsOf(const Manifest& m) {
  auto ansi = [](const std::string& utf8) {
    std::string out, error;
    Utf8ToAnsi(utf8, &out, &error);
    return out;
  };
  RecordFields f;
  for (const auto& file : m.files) f.fileNames.push_back(ansi(file.name));
  f.productName = ansi(m.productName);
  f.productVersion = ansi(m.productVersion);
  for (int t = 0; t < 3; ++t) f.titles[t] = ansi(m.titles[t]);
  f.productFolder = ansi(m.productFolder);
  f.groupSubfolder = ansi(m.groupSubfolder);
  f.productWindowClass = ansi(m.windowClass);
  f.samplesLabel = ansi(m.samplesLabel);
  f.startupArgs = m.startupShortcut ? ansi(m.startupArgs) : "|";
  f.uninstallShortcutFormat = ansi(m.uninstallName);
  f.progressTextFormat = ansi(m.progressText);
  f.backgroundColor = m.backgroundColor;
  f.desktopShortcut = m.desktopShortcut ? 1 : 0;
  return f;
}

Manifest ManifestOfRecord(const RecordFields& f) {
  Manifest m;
  for (size_t i = 0; i < f.fileNames.size(); ++i) {
    ManifestFile file;
    file.name = AnsiToUtf8(f.fileNames[i]);
    if (i > 0) file.source = InstalledPathOf(file.name, i);
    m.files.push_back(file);
  }
  m.productName = AnsiToUtf8(f.productName);
  m.productVersion = AnsiToUtf8(f.productVersion);
  for (int t = 0; t < 3; ++t) m.titles[t] = AnsiToUtf8(f.titles[t]);
  m.productFolder = AnsiToUtf8(f.productFolder);
  m.groupSubfolder = AnsiToUtf8(f.groupSubfolder);
  m.windowClass = AnsiToUtf8(f.productWindowClass);
  m.samplesLabel = AnsiToUtf8(f.samplesLabel);
  // Empty arguments mean a shortcut with no arguments; only a leading '|' means no shortcut.
  m.startupShortcut = f.startupArgs.empty() || f.startupArgs[0] != '|';
  m.startupArgs = m.startupShortcut ? AnsiToUtf8(f.startupArgs) : "";
  m.uninstallName = AnsiToUtf8(f.uninstallShortcutFormat);
  m.progressText = AnsiToUtf8(f.progressTextFormat);
  // Only the low 24 bits hold the colour; higher bits are dropped.
  m.backgroundColor = f.backgroundColor & 0x00FFFFFF;
  m.desktopShortcut = f.desktopShortcut == 1;
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    m.images[slot] = std::string(BackgroundImageNames[slot]) + ".bmp";
  return m;
}

namespace {

// A TOML basic string.
std::string TomlString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatManifest(const Manifest& m, const std::vector<std::string>& comments) {
  std::ostringstream out;
  for (const auto& line : comments) out << "# " << line << "\n";
  if (!comments.empty()) out << "\n";
  if (!m.output.empty()) out << "output = " << TomlString(m.output) << "\n\n";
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
  bool anyImage = false;
  for (const auto& image : m.images) anyImage = anyImage || !image.empty();
  if (anyImage) {
    out << "\n[images]\n";
    for (int slot = 0; slot < BackgroundImageCount; ++slot)
      if (!m.images[slot].empty()) out << BackgroundImageNames[slot] << " = " << TomlString(m.images[slot]) << "\n";
  }
  // The trailing comments mark the uninstaller, the main program and the first file that installs
  // to Samples.
  for (size_t i = 0; i < m.files.size(); ++i) {
    out << "\n[[files]]";
    if (i == 0) out << "  # the uninstaller, built at install time";
    if (i == 1) out << "  # the main program";
    if (i == FirstSampleFile) out << "  # files from here on install to Samples";
    out << "\nname = " << TomlString(m.files[i].name) << "\n";
    if (!m.files[i].source.empty()) out << "source = " << TomlString(m.files[i].source) << "\n";
  }
  return out.str();
}
