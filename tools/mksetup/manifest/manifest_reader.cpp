// Reading a manifest: TOML text to the model, with `--set` overrides applied
// first and every problem named by file, line and key.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <toml++/toml.h>

#include "manifest/manifest.h"
#include "manifest/manifest_internal.h"
#include "manifest/manifest_keys.h"

namespace fs = std::filesystem;

namespace {

// Puts a newline between lines but none after the last, so an empty list gives "" and one problem
// gives just that problem. ManifestError uses it for its what() text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// --- Keys -------------------------------------------------------------------

// The keys --set may change: the scalar keys outside [images] and the lists of tables.
const ManifestKey* FindScalarKey(const std::string& table, const std::string& key) {
  // [images] and [[files]] are refused here because ApplySetting handles them in branches of their
  // own before calling this. The format-2 rows have no --set form at all.
  for (const char* other : {"images", "files", "tree", "file", "shortcut"})
    if (table == other) return nullptr;
  // The key table writes list sections in brackets ("[files]"), so a table name passed that way is
  // refused too.
  if (!table.empty() && table[0] == '[') return nullptr;
  const ManifestKey* known = FindManifestKey(table, key);
  // A Titles key takes a list of up to three strings, which one KEY=VALUE text cannot give, so it
  // is treated as unknown.
  return known != nullptr && known->type() != ManifestKeyType::Titles ? known : nullptr;
}

// The names the table gives the keys of one section.
std::vector<std::string> KeysOf(const char* section) {
  // Matches the section text exactly, so the [[files]] keys are found only as "[files]", never as
  // "files". Names come back in table order.
  std::vector<std::string> names;
  for (size_t i = 0; i < ManifestKeyCount; ++i)
    if (std::strcmp(ManifestKeys[i].section, section) == 0) names.push_back(ManifestKeys[i].name);
  return names;
}

// The pictures of the runtime a manifest replaces, after ImageNameList in messages.
const char RuntimePictureList[] = ", the icons icon and uninstall_icon, and the side pictures side and side_palette";

// "BLUE, DIMENSION, ... and WHITEBLUE", for messages.
std::string ImageNameList() {
  // The separator depends on the slot: none before slot 0, " and " before the last, ", " before
  // the rest. With eight slots this gives "BLUE, DIMENSION, ..., BLUEWHITE and WHITEBLUE".
  std::string list;
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    list += std::string(slot == 0 ? "" : slot + 1 < BackgroundImageCount ? ", " : " and ") + ManifestImageKeys[slot];
  return list;
}

// Gives a background slot index, or ManifestMakerSlot for the older alias. It gives -1 for
// anything else, including the runtime's own pictures.
int ImageSlotOf(const std::string& name) {
  for (int i = 0; i < BackgroundImageCount; ++i)
    if (name == ManifestImageKeys[i]) return i;
  if (name == ManifestMakerKeyAlias) return ManifestMakerSlot;
  return -1;
}

// A relative value is joined to the manifest's folder. An absolute value, or any value when
// baseDir is empty, is kept as given. lexically_normal folds "." and ".." without touching the
// disk: baseDir "pkg" and "../art/a.bmp" give "art/a.bmp".
std::string ResolvePath(const std::string& baseDir, const std::string& value) {
  fs::path p(value);
  if (p.is_absolute() || baseDir.empty()) return p.lexically_normal().string();
  return (fs::path(baseDir) / p).lexically_normal().string();
}

// --- --set overrides ----------------------------------------------------------

// Splits "files[3].source" or "files.3.source" into its parts.
std::vector<std::string> SplitKeyPath(const std::string& key) {
  // Each '.', '[' or ']' closes a part and empty parts are dropped, so "files[3].source" gives
  // files, 3, source, and "a..b" gives a, b.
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

// Edits the parsed TOML tree before anything is read, so an override goes through the same type
// and value checks as the file's own text. Problems are gathered, not thrown, so every bad --set
// is reported in one run.
void ApplySetting(toml::table* root, const std::string& setting, std::vector<std::string>* problems) {
  // Splits at the first '=', so a value may itself hold '='. An empty key is refused; an empty
  // value is accepted.
  size_t eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) {
    problems->push_back("--set " + setting + ": expected KEY=VALUE");
    return;
  }
  std::string key = setting.substr(0, eq);
  std::string value = setting.substr(eq + 1);
  std::vector<std::string> parts = SplitKeyPath(key);
  // A path given on the command line resolves against the working directory, not the manifest's
  // folder. Because the result is absolute, ResolvePath later leaves it as it is.
  auto absolute = [&]() { return fs::absolute(fs::path(value)).lexically_normal().string(); };

  if (parts.size() == 3 && parts[0] == "files") {
    toml::array* files = (*root)["files"].as_array();
    size_t index = 0;
    // stoul is called only after the index is checked to be all digits.
    bool numeric = !parts[1].empty() && parts[1].find_first_not_of("0123456789") == std::string::npos;
    if (numeric) index = std::stoul(parts[1]);
    if (!numeric || (parts[2] != "name" && parts[2] != "source")) {
      problems->push_back("--set " + key + ": unknown key; a file takes files[N].name and files[N].source");
      return;
    }
    // --set can only change a file the manifest already lists; it never adds a [[files]] table.
    if (files == nullptr || index >= files->size() || !(*files)[index].is_table()) {
      problems->push_back("--set " + key + ": the manifest has no file " + parts[1]);
      return;
    }
    toml::table* file = (*files)[index].as_table();
    // A source is made absolute for the reason above; a name is stored as typed.
    file->insert_or_assign(parts[2], parts[2] == "source" ? absolute() : value);
    return;
  }
  // Accepts a background slot name, the older alias, or a runtime picture key. RuntimePictureOf
  // needs a Manifest only to form a member pointer, so the throwaway `names` is enough to test the
  // name.
  if (parts.size() == 2 && parts[0] == "images") {
    Manifest names;
    if (ImageSlotOf(parts[1]) < 0 && RuntimePictureOf(&names, parts[1]) == nullptr) {
      problems->push_back("--set " + key + ": unknown image; the images are " + ImageNameList() + RuntimePictureList);
      return;
    }
    // Creates [images] when it is absent. A non-table value under that name is replaced by an
    // empty table.
    if (!(*root)["images"].is_table()) root->insert_or_assign("images", toml::table{});
    (*root)["images"].as_table()->insert_or_assign(parts[1], absolute());
    return;
  }
  const ManifestKey* known = nullptr;
  // One part is a top-level key and two parts are section.key. Any other count, such as a
  // three-part name outside files, stays unknown.
  if (parts.size() == 1) known = FindScalarKey("", parts[0]);
  if (parts.size() == 2) known = FindScalarKey(parts[0], parts[1]);
  if (known == nullptr) {
    problems->push_back("--set " + key + ": unknown key");
    return;
  }
  toml::table* table = root;
  // Top-level keys are written into root. Any other key gets its section table, which is created,
  // or replaces a non-table value of that name.
  if (known->section[0] != '\0') {
    if (!(*root)[known->section].is_table()) root->insert_or_assign(known->section, toml::table{});
    table = (*root)[known->section].as_table();
  }
  switch (known->type()) {
    case ManifestKeyType::Bool:
      // Only the exact lowercase words are accepted, so "True" or "1" is refused.
      if (value != "true" && value != "false") {
        problems->push_back("--set " + key + ": expected true or false, not " + Quoted(value));
        return;
      }
      table->insert_or_assign(known->name, value == "true");
      break;
    case ManifestKeyType::Path: table->insert_or_assign(known->name, absolute()); break;
    case ManifestKeyType::Number:
      // Allows at most nine digits with no sign. 999999999 is the largest value, which fits an
      // int32, so negative numbers cannot be set this way.
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        problems->push_back("--set " + key + ": expected a number, not " + Quoted(value));
        return;
      }
      // Stored as int64_t, the integer type toml++ uses, so Reader::Number reads it like a number
      // written in the file.
      table->insert_or_assign(known->name, static_cast<int64_t>(std::stol(value)));
      break;
    case ManifestKeyType::Text:
    // A colour is stored as text here; ReadScalarKey checks its "#RRGGBB" form later, with the
    // other colours.
    case ManifestKeyType::Colour: table->insert_or_assign(known->name, value); break;
    case ManifestKeyType::Titles:
    case ManifestKeyType::List: break;
  }
}

// --- Reading the model ----------------------------------------------------------

// ":12" for a node read from line 12 of the manifest; "" for none or one
// that a --set made.
std::string LineOf(const toml::node* node) {
  if (node == nullptr || node->source().begin.line == 0) return "";
  return ":" + std::to_string(node->source().begin.line);
}

// Reports each problem and carries on rather than throwing, so one pass over the manifest collects
// every problem for ParseManifest to throw together.
class Reader {
 public:
  Reader(const std::string& path, std::vector<std::string>* problems) : path_(path), problems_(problems) {}

  // A problem, after the file and, when the manifest holds it, the line of at.
  void Problem(const std::string& text, const toml::node* at = nullptr) {
    // Gives "path:12: text", or "path: text" when the node has no line.
    problems_->push_back(path_ + LineOf(at) + ": " + text);
  }

  // Reports keys of table that are not in allowed.
  void CheckKeys(const toml::table& table, const std::string& prefix,
                 const std::vector<std::string>& allowed) {
    // Each key missing from allowed is reported at its own line. The prefix makes the message name
    // the full key, for example "unknown key product.nmae".
    for (auto&& [k, v] : table) {
      bool known = false;
      for (const auto& a : allowed) known = known || a == k.str();
      if (!known) Problem("unknown key " + prefix + std::string(k.str()), &v);
    }
  }

  // Returns true only when a string was stored. A missing key or an absent table leaves *out
  // untouched, so the Manifest's default stands. A required key's absence is reported at the
  // table's line.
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

  // An absent key keeps the default. A value of the wrong type is reported and also leaves *out
  // unchanged.
  void Bool(const toml::table* table, const std::string& key, const std::string& fullKey, bool* out) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return;
    if (!node->is_boolean()) {
      Problem(fullKey + " must be true or false", node);
      return;
    }
    *out = node->as_boolean()->get();
  }

  // TOML integers are 64-bit, so values outside the int32 range are refused like floats or
  // strings; *out changes only on success.
  void Number(const toml::table* table, const std::string& key, const std::string& fullKey, int* out) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return;
    const toml::value<int64_t>* number = node->as_integer();
    if (number == nullptr || number->get() < INT32_MIN || number->get() > INT32_MAX) {
      Problem(fullKey + " must be a whole number", node);
      return;
    }
    *out = static_cast<int>(number->get());
  }

  // A list of strings; false (with the problem told) when it is something else.
  bool List(const toml::table* table, const std::string& key, const std::string& fullKey,
            std::vector<std::string>* out) {
    // An absent list returns false and reports nothing. Every element is checked before *out is
    // cleared, so a bad list leaves *out as it was. An empty list returns true with *out emptied.
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return false;
    const toml::array* list = node->as_array();
    bool strings = list != nullptr;
    for (size_t i = 0; strings && i < list->size(); ++i) strings = (*list)[i].is_string();
    if (!strings) {
      Problem(fullKey + " must be a list of strings", node);
      return false;
    }
    out->clear();
    for (size_t i = 0; i < list->size(); ++i) out->push_back((*list)[i].as_string()->get());
    return true;
  }

  // Gives null both for an absent key and for a non-table value, but reports only the second. The
  // caller decides whether absence is a problem.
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
  // The prefix of every message: the manifest's path as the caller gave it.
  std::string path_;
  // Owned by the caller and shared with it; it must outlive the Reader.
  std::vector<std::string>* problems_;
};

// Where each key sits in the manifest, so that the checks that come after
// reading can name the line too.
void RecordKeyLines(const toml::table& root, Manifest* m) {
  auto note = [&](const std::string& key, const toml::node& node) {
    if (node.source().begin.line != 0) m->keyLines[key] = static_cast<int>(node.source().begin.line);
  };
  // Builds names like "product.name", "texts.x[2]" and "files[1].source". Arrays are listed
  // element by element only inside tables and in the four lists of tables.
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
    } else if (const toml::array* list = v.as_array();
               list != nullptr && (section == "files" || section == "tree" || section == "file" ||
                                   section == "shortcut")) {
      // Each table of a list is noted as "files[i]", and each of its keys as "files[i].key".
      for (size_t i = 0; i < list->size(); ++i) {
        std::string prefix = section + "[" + std::to_string(i) + "]";
        note(prefix, (*list)[i]);
        if (const toml::table* file = (*list)[i].as_table())
          for (auto&& [key, value] : *file) note(prefix + "." + std::string(key.str()), value);
      }
    }
  }
  // A list of tables has no place of its own: its first table stands for it.
  for (const char* list : {"files", "tree", "file", "shortcut"})
    if (auto first = m->keyLines.find(std::string(list) + "[0]"); first != m->keyLines.end())
      m->keyLines[list] = first->second;
}

}  // namespace

// Checks the exact "#RRGGBB" form, with hex digits in either case, and then reorders the bytes
// into a COLORREF (0x00BBGGRR). "#FF8000" gives r=0xFF, g=0x80, b=0x00, so 0x000080FF. On failure
// *colour is left untouched.
bool ParseColour(const std::string& text, uint32_t* colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  if (text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) return false;
  // stoul cannot fail here, since exactly six hex digits were checked above.
  uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  *colour = r | (g << 8) | (b << 16);
  return true;
}

// Only [images] keys with a text member are runtime pictures. Background slots carry an image
// index and no text member, so they give null here, as unknown names do. The pointer refers into
// *manifest.
std::string* RuntimePictureOf(Manifest* manifest, const std::string& name) {
  const ManifestKey* key = FindManifestKey("images", name);
  return key != nullptr && key->value.text != nullptr ? &(manifest->*key->value.text) : nullptr;
}

// Opens in binary mode, so the bytes reach the TOML parser without newline translation.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail as a matter of course; only bad() marks a real read
  // error.
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

// Keeps the problems one by one, and also joined one per line as what().
ManifestError::ManifestError(const std::vector<std::string>& problems)
    : std::runtime_error(JoinLines(problems)), problems_(problems) {}

namespace {

// The TOML of the manifest with the --set overrides applied.
toml::table ParseManifestToml(const std::string& text, const std::string& path,
                              const std::vector<std::string>& settings) {
  // A TOML syntax error stops everything at once, as a single problem naming its line and column,
  // before any key is read.
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    throw ManifestError({path + ":" + std::to_string(e.source().begin.line) + ":" +
                         std::to_string(e.source().begin.column) + ": " + std::string(e.description())});
  }
  std::vector<std::string> problems;
  // Settings apply in command-line order, so a later --set of the same key overwrites an earlier
  // one.
  for (const auto& setting : settings) ApplySetting(&root, setting, &problems);
  // Bad --set values are thrown together before reading starts, so none of them is half applied.
  if (!problems.empty()) throw ManifestError(problems);
  return root;
}

// Reads one key of the table into the manifest member the key table names.
void ReadScalarKey(Reader& r, const toml::table* table, const ManifestKey& key, const std::string& baseDir,
                   Manifest* m) {
  // Dispatches on the key table's type and writes through its member pointer. full, such as
  // "product.name", names the key in messages.
  std::string full = ManifestKeyName(key);
  const ManifestKeyValue& v = key.value;
  switch (v.type) {
    // Writes straight into the member; a missing or wrongly typed value keeps the Manifest's
    // default.
    case ManifestKeyType::Text: r.Text(table, key.name, full, key.required, &(m->*v.text)); break;
    case ManifestKeyType::Path: {
      std::string path;
      // Resolved against the manifest's folder only when a string was given.
      if (r.Text(table, key.name, full, key.required, &path)) m->*v.text = ResolvePath(baseDir, path);
      break;
    }
    case ManifestKeyType::Bool: r.Bool(table, key.name, full, &(m->*v.flag)); break;
    case ManifestKeyType::Number: r.Number(table, key.name, full, &(m->*v.number)); break;
    case ManifestKeyType::List: break;
    case ManifestKeyType::Colour: {
      std::string colour;
      // A text that fails ParseColour is reported and the member keeps its default.
      if (r.Text(table, key.name, full, key.required, &colour) && !ParseColour(colour, &(m->*v.colour)))
        r.Problem(full + " " + Quoted(colour) + " is not a colour of the form \"#RRGGBB\"", table->get(key.name));
      break;
    }
    case ManifestKeyType::Titles: {
      // The table is never null here: ReadScalarKeys passes root or a section it has already
      // found.
      const toml::node* titles = table->get(key.name);
      if (titles == nullptr) break;
      const toml::array* list = titles->as_array();
      // A non-list or a list of more than three is refused whole.
      if (list == nullptr || list->size() > 3) {
        r.Problem(full + " must be a list of at most 3 strings", titles);
        break;
      }
      for (size_t i = 0; i < list->size(); ++i) {
        const toml::node& title = (*list)[i];
        // Each string fills its own index. A non-string is reported on its own while the other
        // titles are still stored, and titles past the list's end keep their defaults.
        if (title.is_string()) (m->*v.titles)[i] = title.as_string()->get();
        else r.Problem(full + "[" + std::to_string(i) + "] must be a string", &title);
      }
      break;
    }
  }
}

// The keys of the top level and of the tables of single values, in the order
// their problems are told; a colour is read after the texts of its table.
void ReadScalarKeys(Reader& r, const toml::table& root, const std::string& baseDir, Manifest* m) {
  // The allowed top-level names are the top-level keys plus every section name. "[files]" is
  // stripped to "files" so that [[files]] and the other lists pass, and each name is added once.
  std::vector<std::string> topKeys = KeysOf("");
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    std::string section = ManifestKeys[i].section;
    if (!section.empty() && section[0] == '[') section = section.substr(1, section.size() - 2);
    if (!section.empty() && std::find(topKeys.begin(), topKeys.end(), section) == topKeys.end())
      topKeys.push_back(section);
  }
  // Unknown top-level keys are reported once, here.
  r.CheckKeys(root, "", topKeys);
  // The fixed order of sections sets the order of problems. [images] and the lists of tables are
  // read by their own functions.
  for (const char* section : {"", "signing", "product", "publisher", "shortcuts", "texts", "install"}) {
    const toml::table* table = &root;
    if (section[0] != '\0') {
      table = r.Table(root, section);
      bool required = false;
      // A section counts as required when any of its keys is.
      for (size_t i = 0; i < ManifestKeyCount; ++i)
        required = required || (std::strcmp(ManifestKeys[i].section, section) == 0 && ManifestKeys[i].required);
      // The root.get test keeps a section of the wrong type, already reported by Table, from also
      // being called missing.
      if (table == nullptr && required && root.get(section) == nullptr)
        r.Problem(std::string("[") + section + "] is missing");
      if (table == nullptr) continue;
      r.CheckKeys(*table, std::string(section) + ".", KeysOf(section));
    }
    for (bool colours : {false, true})
      for (size_t i = 0; i < ManifestKeyCount; ++i) {
        const ManifestKey& key = ManifestKeys[i];
        if (std::strcmp(key.section, section) == 0 && (key.type() == ManifestKeyType::Colour) == colours)
          ReadScalarKey(r, table, key, baseDir, m);
      }
    // The runtime names one of the two installed widths; a path is only for --runtime.
    if (section[0] == '\0' && !m->runtime.empty() && m->runtime != "32" && m->runtime != "64")
      r.Problem("runtime is \"" + m->runtime + "\"; it is \"32\" or \"64\" (--runtime PATH names another)",
                root.get("runtime"));
  }
}

// [images]: the background images by slot and the runtime's pictures.
void ReadImages(Reader& r, const toml::table& root, const std::string& baseDir, Manifest* m) {
  // Walks the manifest's own keys rather than the key table, so each unknown or wrongly typed
  // image is reported at its line.
  const toml::table* images = r.Table(root, "images");
  if (images == nullptr) return;
  for (auto&& [k, v] : *images) {
    std::string name(k.str());
    // A manifest written before images.MAKER had its name may hold the older one.
    const ManifestKey* key =
        FindManifestKey("images", name == ManifestMakerKeyAlias ? ManifestImageKeys[ManifestMakerSlot] : name);
    // A key with an image slot writes into m->images; any other known [images] key writes into its
    // runtime-picture member.
    std::string* picture = key == nullptr                  ? nullptr
                           : key->value.image >= 0         ? &m->images[key->value.image]
                                                           : &(m->*key->value.text);
    // Only picks the wording of the message: names holding "icon" expect an .ico, the rest a BMP.
    bool isIcon = name.find("icon") != std::string::npos;
    if (picture == nullptr) {
      r.Problem("unknown key images." + name + "; the images are " + ImageNameList() + RuntimePictureList, &v);
    } else if (!v.is_string()) {
      r.Problem("images." + name + " must be a string (the path of " + (isIcon ? "an .ico" : "a BMP") + " file)",
                &v);
    } else {
      *picture = ResolvePath(baseDir, v.as_string()->get());
    }
  }
}

// [[files]]: the installed names and sources, in order.
void ReadFiles(Reader& r, const toml::table& root, const std::string& baseDir, Manifest* m) {
  // Format 1 reads the files here; in format 2, ParseManifest fills m.files after the rows are
  // read.
  const toml::node* files = root.get("files");
  if (m->format == 2) {
    if (files != nullptr)
      r.Problem("files is format 1's list of files; a format-2 manifest installs [[tree]] and [[file]] rows and "
                "names its uninstaller in product.uninstaller",
                files);
    return;
  }
  if (files == nullptr) {
    r.Problem("files is missing: list the files as [[files]] tables, the uninstaller first");
    return;
  }
  // Also refuses a single [files] table or a list of plain values.
  if (!files->is_array_of_tables()) {
    r.Problem("files must be a list of tables ([[files]] with name and source)", files);
    return;
  }
  const toml::array& list = *files->as_array();
  for (size_t i = 0; i < list.size(); ++i) {
    // Safe to dereference: every element was just checked to be a table.
    const toml::table& file = *list[i].as_table();
    std::string prefix = "files[" + std::to_string(i) + "].";
    r.CheckKeys(file, prefix, KeysOf("[files]"));
    ManifestFile entry;
    for (size_t k = 0; k < ManifestKeyCount; ++k) {
      const ManifestKey& key = ManifestKeys[k];
      if (std::strcmp(key.section, "[files]") != 0) continue;
      // A missing source is told by the checks, which know that file 0 has none.
      bool required = key.required && key.type() != ManifestKeyType::Path;
      std::string value;
      // Each [[files]] key of the key table is read into its ManifestFile member, and a Path is
      // resolved against the manifest's folder.
      if (r.Text(&file, key.name, prefix + key.name, required, &value))
        entry.*key.value.file = key.type() == ManifestKeyType::Path ? ResolvePath(baseDir, value) : value;
    }
    // Kept in manifest order, so index i matches "files[i]" in messages and in keyLines.
    m->files.push_back(entry);
  }
}

// The tables of one list of format-2 rows ("tree" for [[tree]]), each with
// its keys checked; empty when the manifest has none.
std::vector<const toml::table*> RowTables(Reader& r, const toml::table& root, const std::string& list) {
  std::vector<const toml::table*> rows;
  const toml::node* node = root.get(list);
  if (node == nullptr) return rows;
  // A wrong type is reported and yields no rows, so later reading finds nothing to add.
  if (!node->is_array_of_tables()) {
    r.Problem(list + " must be a list of tables ([[" + list + "]])", node);
    return rows;
  }
  const toml::array& tables = *node->as_array();
  for (size_t i = 0; i < tables.size(); ++i) {
    rows.push_back(tables[i].as_table());
    // Row keys are checked against the bracketed section, "[tree]" for tree.
    r.CheckKeys(*rows.back(), list + "[" + std::to_string(i) + "].", KeysOf(("[" + list + "]").c_str()));
  }
  return rows;
}

// [[tree]], [[file]] and [[shortcut]]: what a format-2 manifest installs.
void ReadFormat2Rows(Reader& r, const toml::table& root, const std::string& baseDir, Manifest* m) {
  std::vector<const toml::table*> trees = RowTables(r, root, "tree");
  for (size_t i = 0; i < trees.size(); ++i) {
    std::string prefix = "tree[" + std::to_string(i) + "].";
    ManifestTree tree;
    // source is required and resolved against the manifest's folder; dest is optional.
    if (r.Text(trees[i], "source", prefix + "source", true, &tree.source))
      tree.source = ResolvePath(baseDir, tree.source);
    r.Text(trees[i], "dest", prefix + "dest", false, &tree.dest);
    // An absent or malformed include leaves an empty list, whatever ManifestTree starts with.
    if (!r.List(trees[i], "include", prefix + "include", &tree.include)) tree.include.clear();
    r.List(trees[i], "exclude", prefix + "exclude", &tree.exclude);
    r.Bool(trees[i], "empty_folders", prefix + "empty_folders", &tree.emptyFolders);
    m->trees.push_back(tree);
  }
  std::vector<const toml::table*> files = RowTables(r, root, "file");
  for (size_t i = 0; i < files.size(); ++i) {
    std::string prefix = "file[" + std::to_string(i) + "].";
    ManifestFileRow file;
    r.Text(files[i], "dest", prefix + "dest", true, &file.dest);
    if (r.Text(files[i], "source", prefix + "source", false, &file.source))
      file.source = ResolvePath(baseDir, file.source);
    r.Text(files[i], "role", prefix + "role", false, &file.role);
    // Records whether the manifest gave the list at all, so an empty list stays distinct from an
    // absent one.
    file.hasAttributes = r.List(files[i], "attributes", prefix + "attributes", &file.attributes);
    file.hasShortcuts = r.List(files[i], "shortcuts", prefix + "shortcuts", &file.shortcuts);
    m->fileRows.push_back(file);
  }
  std::vector<const toml::table*> shortcuts = RowTables(r, root, "shortcut");
  for (size_t i = 0; i < shortcuts.size(); ++i) {
    std::string prefix = "shortcut[" + std::to_string(i) + "].";
    ManifestShortcut shortcut;
    r.Text(shortcuts[i], "name", prefix + "name", true, &shortcut.name);
    r.Text(shortcuts[i], "target", prefix + "target", true, &shortcut.target);
    r.Text(shortcuts[i], "where", prefix + "where", false, &shortcut.where);
    r.Text(shortcuts[i], "arguments", prefix + "arguments", false, &shortcut.arguments);
    // Read through a local int so Number has an int to write. The icon stays 0 when absent or
    // invalid.
    int icon = 0;
    r.Number(shortcuts[i], "icon", prefix + "icon", &icon);
    shortcut.icon = icon;
    m->shortcuts.push_back(shortcut);
  }
}

// The format decides which keys a manifest may hold: a format-1 manifest
// holds none of format 2's, so that it never half-uses them.
bool CheckFormatKeys(Reader& r, const toml::table& root, const Manifest& m) {
  // Returns false on any problem, and ParseManifest then skips the file lists so that they add no
  // knock-on messages. format itself was read among the top-level keys.
  if (m.format != 1 && m.format != 2) {
    r.Problem("format is " + std::to_string(m.format) + "; it is 1 (the record's files) or 2 (folder trees)",
              root.get("format"));
    return false;
  }
  // A non-table install gives no keys here; its type problem was already reported by
  // Reader::Table.
  const toml::node* install = root.get("install");
  const toml::table* installTable = install != nullptr ? install->as_table() : nullptr;
  auto installKey = [&](const char* key) { return installTable != nullptr ? installTable->get(key) : nullptr; };
  if (m.format == 2) {
    bool clean = true;
    // An empty value means the key was not set.
    if (!m.compression.empty() && m.compression != "lzhuf" && m.compression != "deflate") {
      r.Problem("compression is \"" + m.compression + "\"; it is \"lzhuf\" or \"deflate\"", root.get("compression"));
      clean = false;
    }
    if (!m.scope.empty() && m.scope != "machine" && m.scope != "user" && m.scope != "either") {
      r.Problem("install.scope is \"" + m.scope + "\"; it is \"machine\", \"user\" or \"either\"",
                installKey("scope"));
      clean = false;
    }
    if (!m.defaultScope.empty()) {
      if (m.defaultScope != "machine" && m.defaultScope != "user") {
        r.Problem("install.default_scope is \"" + m.defaultScope + "\"; it is \"machine\" or \"user\"",
                  installKey("default_scope"));
        clean = false;
      } else if (m.scope != "either") {
        // Only a setup that offers both scopes has a default to choose.
        r.Problem("install.default_scope is a key of scope = \"either\"; this setup installs for " +
                      std::string(m.scope == "user" ? "the current user" : "all users") + " only",
                  installKey("default_scope"));
        clean = false;
      }
    }
    return clean;
  }
  bool clean = true;
  // Tests the raw TOML rather than m.compression, so even compression = "" is refused in format 1.
  if (const toml::node* node = root.get("compression")) {
    r.Problem("compression is a key of format 2: format 1 compresses its files with lzhuf alone", node);
    clean = false;
  }
  for (const char* key : {"scope", "default_scope"})
    if (const toml::node* node = installKey(key)) {
      r.Problem(std::string("install.") + key + " is a key of format 2: a format-1 setup installs for all users",
                node);
      clean = false;
    }
  for (const char* list : {"tree", "file", "shortcut"})
    if (const toml::node* node = root.get(list)) {
      r.Problem(std::string(list) + " is a key of format 2: add format = 2 at the top of the manifest to install "
                                    "folder trees",
                node);
      clean = false;
    }
  // Tests the raw TOML, because ReadScalarKeys has already stored product.uninstaller whatever the
  // format.
  const toml::node* product = root.get("product");
  if (product != nullptr && product->is_table())
    if (const toml::node* node = product->as_table()->get("uninstaller")) {
      r.Problem("product.uninstaller is a key of format 2; format 1 names the uninstaller in files[0].name", node);
      clean = false;
    }
  return clean;
}

}  // namespace

// Steps run in order: TOML and --set (which throws on problems), scalar keys (which set m.format),
// images, the format check, then the lists that depend on the format. Problems from all the
// reading steps are gathered and thrown together.
Manifest ParseManifest(const std::string& text, const std::string& path, const std::string& baseDir,
                       const std::vector<std::string>& settings) {
  toml::table root = ParseManifestToml(text, path, settings);
  std::vector<std::string> problems;
  Manifest m;
  m.path = path;
  Reader r(path, &problems);
  ReadScalarKeys(r, root, baseDir, &m);
  ReadImages(r, root, baseDir, &m);
  // When the format or its keys are wrong, the lists are not read.
  if (CheckFormatKeys(r, root, m)) {
    ReadFiles(r, root, baseDir, &m);
    // ReadFiles added nothing for format 2, so the assignment below leaves m.files with a single
    // entry.
    if (m.format == 2) {
      ReadFormat2Rows(r, root, baseDir, &m);
      // The record lists the uninstaller alone; the table lists the rest.
      m.files = {ManifestFile{m.uninstaller.empty() ? DefaultUninstallerName : m.uninstaller, ""}};
    }
  }
  // No Manifest is returned with problems; the caller gets every problem in one ManifestError.
  if (!problems.empty()) throw ManifestError(problems);
  // Lines are recorded only for a manifest that read cleanly, for the checks that run after it.
  RecordKeyLines(root, &m);
  return m;
}

Manifest LoadManifest(const std::string& path, const std::vector<std::string>& settings) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) throw ManifestError({path + ": cannot be read: " + error});
  // A bare file name gives an empty baseDir, and ResolvePath then keeps relative paths relative to
  // the working directory.
  std::string baseDir = fs::path(path).parent_path().string();
  // The bytes are handed to the TOML parser as they are, with no change of encoding here.
  return ParseManifest(std::string(bytes.begin(), bytes.end()), path, baseDir, settings);
}
