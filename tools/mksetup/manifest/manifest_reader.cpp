// Reading a manifest: TOML text to the model, with `--set` overrides applied
// first and every problem named by file, line and key.
#include <cerrno>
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

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// --- Keys -------------------------------------------------------------------

// The keys --set may change: the scalar keys outside [images] and [[files]].
const ManifestKey* FindScalarKey(const std::string& table, const std::string& key) {
  if (table == "images" || table == "files" || table == "[files]") return nullptr;
  const ManifestKey* known = FindManifestKey(table, key);
  return known != nullptr && known->type != ManifestKeyType::Titles ? known : nullptr;
}

// Whether the table marks a key as one every manifest must hold.
bool IsRequired(const char* table, const char* key) {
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

// The pictures of the runtime a manifest replaces, after ImageNameList in messages.
const char RuntimePictureList[] = ", the icons icon and uninstall_icon, and the side pictures side and side_palette";

// "BLUE, DIMENSION, ... and WHITEBLUE", for messages.
std::string ImageNameList() {
  std::string list;
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    list += std::string(slot == 0 ? "" : slot + 1 < BackgroundImageCount ? ", " : " and ") + BackgroundImageNames[slot];
  return list;
}

int ImageSlotOf(const std::string& name) {
  for (int i = 0; i < BackgroundImageCount; ++i)
    if (name == BackgroundImageNames[i]) return i;
  return -1;
}

std::string ResolvePath(const std::string& baseDir, const std::string& value) {
  fs::path p(value);
  if (p.is_absolute() || baseDir.empty()) return p.lexically_normal().string();
  return (fs::path(baseDir) / p).lexically_normal().string();
}

// --- --set overrides ----------------------------------------------------------

// Splits "files[3].source" or "files.3.source" into its parts.
std::vector<std::string> SplitKeyPath(const std::string& key) {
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

void ApplySetting(toml::table* root, const std::string& setting, std::vector<std::string>* problems) {
  size_t eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) {
    problems->push_back("--set " + setting + ": expected KEY=VALUE");
    return;
  }
  std::string key = setting.substr(0, eq);
  std::string value = setting.substr(eq + 1);
  std::vector<std::string> parts = SplitKeyPath(key);
  auto absolute = [&]() { return fs::absolute(fs::path(value)).lexically_normal().string(); };

  if (parts.size() == 3 && parts[0] == "files") {
    toml::array* files = (*root)["files"].as_array();
    size_t index = 0;
    bool numeric = !parts[1].empty() && parts[1].find_first_not_of("0123456789") == std::string::npos;
    if (numeric) index = std::stoul(parts[1]);
    if (!numeric || (parts[2] != "name" && parts[2] != "source")) {
      problems->push_back("--set " + key + ": unknown key; a file takes files[N].name and files[N].source");
      return;
    }
    if (files == nullptr || index >= files->size() || !(*files)[index].is_table()) {
      problems->push_back("--set " + key + ": the manifest has no file " + parts[1]);
      return;
    }
    toml::table* file = (*files)[index].as_table();
    file->insert_or_assign(parts[2], parts[2] == "source" ? absolute() : value);
    return;
  }
  if (parts.size() == 2 && parts[0] == "images") {
    Manifest names;
    if (ImageSlotOf(parts[1]) < 0 && RuntimePictureOf(&names, parts[1]) == nullptr) {
      problems->push_back("--set " + key + ": unknown image; the images are " + ImageNameList() + RuntimePictureList);
      return;
    }
    if (!(*root)["images"].is_table()) root->insert_or_assign("images", toml::table{});
    (*root)["images"].as_table()->insert_or_assign(parts[1], absolute());
    return;
  }
  const ManifestKey* known = nullptr;
  if (parts.size() == 1) known = FindScalarKey("", parts[0]);
  if (parts.size() == 2) known = FindScalarKey(parts[0], parts[1]);
  if (known == nullptr) {
    problems->push_back("--set " + key + ": unknown key");
    return;
  }
  toml::table* table = root;
  if (known->section[0] != '\0') {
    if (!(*root)[known->section].is_table()) root->insert_or_assign(known->section, toml::table{});
    table = (*root)[known->section].as_table();
  }
  switch (known->type) {
    case ManifestKeyType::Bool:
      if (value != "true" && value != "false") {
        problems->push_back("--set " + key + ": expected true or false, not " + Quoted(value));
        return;
      }
      table->insert_or_assign(known->name, value == "true");
      break;
    case ManifestKeyType::Path: table->insert_or_assign(known->name, absolute()); break;
    case ManifestKeyType::Text:
    case ManifestKeyType::Colour: table->insert_or_assign(known->name, value); break;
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
    for (auto&& [k, v] : table) {
      bool known = false;
      for (const auto& a : allowed) known = known || a == k.str();
      if (!known) Problem("unknown key " + prefix + std::string(k.str()), &v);
    }
  }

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

  void Bool(const toml::table* table, const std::string& key, const std::string& fullKey, bool* out) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return;
    if (!node->is_boolean()) {
      Problem(fullKey + " must be true or false", node);
      return;
    }
    *out = node->as_boolean()->get();
  }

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

// Where each key sits in the manifest, so that the checks that come after
// reading can name the line too.
void RecordKeyLines(const toml::table& root, Manifest* m) {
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

bool ParseColour(const std::string& text, uint32_t* colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  if (text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) return false;
  uint32_t rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  *colour = r | (g << 8) | (b << 16);
  return true;
}

std::string* RuntimePictureOf(Manifest* manifest, const std::string& name) {
  if (name == "icon") return &manifest->icon;
  if (name == "uninstall_icon") return &manifest->uninstallIcon;
  if (name == "side") return &manifest->sideImage;
  if (name == "side_palette") return &manifest->sidePaletteImage;
  return nullptr;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

ManifestError::ManifestError(const std::vector<std::string>& problems)
    : std::runtime_error(JoinLines(problems)), problems_(problems) {}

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
  if (!problems.empty()) throw ManifestError(problems);

  Manifest m;
  m.path = path;
  Reader r(path, &problems);
  std::vector<std::string> topKeys = KeysOf("");
  for (const char* table : {"product", "shortcuts", "texts", "images", "publisher", "files", "signing"})
    topKeys.push_back(table);
  r.CheckKeys(root, "", topKeys);
  std::string output;
  if (r.Text(&root, "output", "output", IsRequired("", "output"), &output)) m.output = ResolvePath(baseDir, output);
  if (r.Text(&root, "runtime", "runtime", IsRequired("", "runtime"), &m.runtime) && m.runtime != "32" &&
      m.runtime != "64")
    r.Problem("runtime is \"" + m.runtime + "\"; it is \"32\" or \"64\" (--runtime PATH names another)",
              root.get("runtime"));

  if (const toml::table* signing = r.Table(root, "signing")) {
    r.CheckKeys(*signing, "signing.", KeysOf("signing"));
    r.Text(signing, "command", "signing.command", IsRequired("signing", "command"), &m.signCommand);
  }

  const toml::table* product = r.Table(root, "product");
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
    if (r.Text(product, "background", "product.background", false, &colour) &&
        !ParseColour(colour, &m.backgroundColor))
      r.Problem("product.background " + Quoted(colour) + " is not a colour of the form \"#RRGGBB\"",
                product->get("background"));
  }

  if (const toml::table* publisher = r.Table(root, "publisher")) {
    r.CheckKeys(*publisher, "publisher.", KeysOf("publisher"));
    r.Text(publisher, "name", "publisher.name", false, &m.publisherName);
    r.Text(publisher, "url", "publisher.url", false, &m.publisherUrl);
    r.Text(publisher, "support_url", "publisher.support_url", false, &m.publisherSupportUrl);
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

  if (const toml::table* images = r.Table(root, "images")) {
    for (auto&& [k, v] : *images) {
      std::string name(k.str());
      int slot = ImageSlotOf(name);
      std::string* picture = RuntimePictureOf(&m, name);
      bool isIcon = name == "icon" || name == "uninstall_icon";
      if (picture != nullptr && v.is_string()) {
        *picture = ResolvePath(baseDir, v.as_string()->get());
      } else if (picture != nullptr) {
        r.Problem("images." + name + " must be a string (the path of " + (isIcon ? "an .ico" : "a BMP") + " file)",
                  &v);
      } else if (slot < 0) {
        r.Problem("unknown key images." + name + "; the images are " + ImageNameList() + RuntimePictureList, &v);
      } else if (!v.is_string()) {
        r.Problem("images." + name + " must be a string (the path of a BMP file)", &v);
      } else {
        m.images[slot] = ResolvePath(baseDir, v.as_string()->get());
      }
    }
  }

  const toml::node* files = root.get("files");
  if (files == nullptr) {
    r.Problem("files is missing: list the files as [[files]] tables, the uninstaller first");
  } else if (!files->is_array_of_tables()) {
    r.Problem("files must be a list of tables ([[files]] with name and source)", files);
  } else {
    const toml::array& list = *files->as_array();
    for (size_t i = 0; i < list.size(); ++i) {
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

Manifest LoadManifest(const std::string& path, const std::vector<std::string>& settings) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) throw ManifestError({path + ": cannot be read: " + error});
  std::string baseDir = fs::path(path).parent_path().string();
  return ParseManifest(std::string(bytes.begin(), bytes.end()), path, baseDir, settings);
}
