// What a format-2 manifest installs: its trees walked in a sorted order, its
// [[file]] rows applied, the default shortcuts and the [[shortcut]] rows made,
// every name and path checked as the runtime checks them again.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "common/text_codec.h"
#include "manifest/manifest.h"
#include "manifest/manifest_internal.h"
#include "manifest/product_tree.h"
#include "startup/install_table.h"

namespace fs = std::filesystem;

namespace {

// --- Globs -------------------------------------------------------------------------

std::vector<std::string> Split(const std::string& path, const char* separators) {
  // Cuts at every separator character and keeps empty pieces: "a//b" gives "a", "", "b", and ""
  // gives one empty piece, so the result is never empty.
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (std::strchr(separators, c) != nullptr) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The piece after the last separator is kept even when empty, so a '/' at the end leaves a final
  // "" that GlobProblem refuses.
  parts.push_back(current);
  return parts;
}

// Only A to Z fold. The bytes of a UTF-8 sequence pass unchanged, so a letter outside ASCII
// matches only in the case the glob gives it.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the UTF-8 character that starts at text[at].
size_t CharacterBytes(const std::string& text, size_t at) {
  // A lead byte plus the continuation bytes (10xxxxxx) after it. An ASCII byte counts 1 and "é"
  // (C3 A9) counts 2. At the last byte of the text it still gives 1.
  size_t end = at + 1;
  while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// One name against one glob component: `*` any characters, `?` one; ASCII
// letters match in either case.
bool NameMatches(const std::string& glob, size_t g, const std::string& name, size_t n) {
  while (g < glob.size()) {
    if (glob[g] == '*') {
      // `*` tries every rest of the name, the longest first, stepping by whole characters so that
      // no try starts inside a UTF-8 sequence. For "*.txt" against "Read.TXT" the rests
      // "Read.TXT", "ead.TXT", "ad.TXT" and "d.TXT" fail, and ".TXT" matches ".txt" once the case
      // is folded.
      for (size_t rest = n;; rest += CharacterBytes(name, rest)) {
        if (NameMatches(glob, g + 1, name, rest)) return true;
        // The test comes after the try, so a `*` at the glob's end still matches an empty rest:
        // "a*" takes "a".
        if (rest >= name.size()) return false;
      }
    }
    // The name is spent while the glob still wants a `?` or a letter, so there is no match.
    if (n >= name.size()) return false;
    if (glob[g] == '?') {
      n += CharacterBytes(name, n);
      ++g;
      continue;
    }
    // A literal compares one byte, not one character.
    if (LowerAscii(glob[g]) != LowerAscii(name[n])) return false;
    ++g;
    ++n;
  }
  // With the glob spent, the name must be spent too: "*.txt" refuses "a.txt.bak".
  return n == name.size();
}

// Components of a path against components of a glob, `**` standing for any
// number of folders.
bool PartsMatch(const std::vector<std::string>& glob, size_t g, const std::vector<std::string>& path, size_t p) {
  if (g == glob.size()) return p == path.size();
  if (glob[g] == "**") {
    for (size_t skip = p; skip <= path.size(); ++skip)
      if (PartsMatch(glob, g + 1, path, skip)) return true;
    return false;
  }
  // An ordinary component must match exactly one path component.
  return p < path.size() && NameMatches(glob[g], 0, path[p], 0) && PartsMatch(glob, g + 1, path, p + 1);
}

}  // namespace

// Gives "" for a glob that GlobMatches can take, else the reason, worded to follow "is not a glob:
// ".
std::string GlobProblem(const std::string& glob) {
  if (glob.empty()) return "it is empty";
  if (glob.find('\\') != std::string::npos) return "it holds '\\'; globs put '/' between folders";
  if (glob[0] == '/') return "it begins with '/'; globs count from the tree's folder";
  for (const auto& part : Split(glob, "/")) {
    if (part.empty()) return "it has an empty folder name (\"//\" or a '/' at the end)";
    if (part == "." || part == "..") return "it names the folder \"" + part + "\"; globs stay inside the tree";
    // PartsMatch treats only a whole "**" component specially. Inside a name, NameMatches would
    // read "**" as two `*`, so "a**b" is refused rather than taken quietly.
    if (part != "**" && part.find("**") != std::string::npos)
      return "\"" + part + "\" holds \"**\" beside other characters; \"**\" stands alone between '/'";
  }
  return "";
}

// Expects a glob GlobProblem accepts and a relative path with '/' between names, as WalkFolder
// builds them.
bool GlobMatches(const std::string& glob, const std::string& path) {
  std::vector<std::string> parts = Split(path, "/");
  // A glob without '/' is matched against the last name alone, at any depth: "*.txt" takes
  // "a/b/c.txt". A bare "**" takes every path.
  if (glob.find('/') == std::string::npos) return glob == "**" || NameMatches(glob, 0, parts.back(), 0);
  // A glob with a '/' is anchored at the tree's folder and must cover the whole path.
  return PartsMatch(Split(glob, "/"), 0, parts, 0);
}

namespace {

// --- The tree under construction ---------------------------------------------------------

constexpr uint32_t ReadOnlyAttribute = 0x01, HiddenAttribute = 0x02, SystemAttribute = 0x04;
constexpr uint64_t FileTimeOf1970 = 116444736000000000ull;  // 100 ns steps from 1601 to 1970

// The last write of the file at path as a FILETIME; 0 (the time of install) when unknown.
uint64_t LastWriteFileTime(const fs::path& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A failure gives 0, never an error. The two 32-bit halves join into one count of 100 ns steps.
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat facts;
  if (stat(path.c_str(), &facts) != 0) return 0;
  int64_t seconds = static_cast<int64_t>(facts.st_mtim.tv_sec);
  // A time before 1601 has no FILETIME, so it counts as unknown rather than wrapping around.
  if (seconds < -static_cast<int64_t>(FileTimeOf1970 / 10000000)) return 0;
  // Seconds become 100 ns steps and the 1970 shift is added: one second after 1970 gives
  // 116444736010000000. The nanoseconds add whole 100 ns steps only.
  return FileTimeOf1970 + static_cast<uint64_t>(seconds * 10000000 + facts.st_mtim.tv_nsec / 100);
#endif
}

// A path in the form mksetup keeps a tree's names and sources in: on Windows
// the UTF-8 form of the wide path (the narrow form holds the ANSI code page's
// characters only), elsewhere the path's own bytes.
std::string PathText(const fs::path& path) {
#ifdef _WIN32
  return path.u8string();
#else
  return path.string();
#endif
}

// A name in the form paths are compared by, the file table's own fold.
std::string FoldedName(const std::string& utf8) { return FoldName(utf8); }

// A file taken into the tree but not yet given a table row. Its index in files_ is the id that
// paths_, FindFile and the settings use until CheckProductTree sorts the rows.
struct PendingFile {
  // An index into folders_.
  uint32_t folder;
  std::string name;
  TreeSource source;
  // From LastWriteFileTime, so 0 when the time is unknown.
  uint64_t time;
  std::string origin;  // the key that gave it, for messages
  // True for a file found by a tree walk, false for a [[file]] row with its own source.
  bool fromTree;
};

struct PathEntry {
  bool folder;
  size_t index;  // folder index, or index in the pending files
  std::string origin;
};

// Collects the folders and files as trees and rows are applied. Folders and files share one folded
// key space in paths_, and that is how a name is refused as both a file and a folder, or as two
// files.
class TreeBuilder {
 public:
  // Folder 0 is the installation folder. It has no parent, an empty shown path and an empty key,
  // so its children's keys are '\' plus their folded name.
  explicit TreeBuilder(std::vector<std::string>* problems) : problems_(problems) {
    TableFolderInput root;
    root.parent = NoIndex;
    folders_.push_back(root);
    folderPaths_.push_back("");
    folderKeys_.push_back("");
  }

  void Problem(const std::string& text) { problems_->push_back(text); }

  // The folder at the path of components under folder 0, made with its
  // parents when missing; NoIndex when a file holds one of those paths.
  uint32_t EnsureFolder(const std::vector<std::string>& parts, const std::string& origin) {
    uint32_t folder = 0;
    for (const auto& name : parts) {
      // A key joins folded names, each led by '\'. "Docs/Img" becomes "\" + fold("Docs") + "\" +
      // fold("Img"), the same form that FindFile and Reserve build.
      std::string key = folderKeys_[folder] + "\\" + FoldedName(name);
      std::string shown = folderPaths_[folder].empty() ? name : folderPaths_[folder] + "/" + name;
      auto found = paths_.find(key);
      if (found != paths_.end() && !found->second.folder) {
        Problem(origin + " makes the folder \"" + shown + "\", which " + found->second.origin +
                " installs as a file (names are compared without case)");
        return NoIndex;
      }
      // An existing folder is reused, so two trees with the same dest fill one folder.
      if (found != paths_.end()) {
        folder = static_cast<uint32_t>(found->second.index);
        continue;
      }
      // A missing folder is added after its parent, so a parent's index is always lower than its
      // child's.
      TableFolderInput row;
      row.parent = folder;
      row.name = name;
      folders_.push_back(row);
      folderPaths_.push_back(shown);
      folderKeys_.push_back(key);
      folder = static_cast<uint32_t>(folders_.size() - 1);
      paths_[key] = {true, folder, origin};
    }
    return folder;
  }

  // A file of folder; false when its path is taken already.
  bool AddFile(uint32_t folder, const std::string& name, const fs::path& sourcePath, const std::string& origin,
               bool fromTree) {
    const std::string source = PathText(sourcePath);
    std::string key = folderKeys_[folder] + "\\" + FoldedName(name);
    std::string shown = folderPaths_[folder].empty() ? name : folderPaths_[folder] + "/" + name;
    if (auto found = paths_.find(key); found != paths_.end()) {
      Problem(origin + " installs \"" + shown + "\", which " + found->second.origin +
              " installs too (names are compared without case)");
      return false;
    }
    std::error_code ec;
    // fs::file_size follows a link, so a linked file is sized by its target while the source keeps
    // the link's own path.
    PendingFile file{folder, name, TreeSource{source, fs::file_size(sourcePath, ec), shown},
                     LastWriteFileTime(sourcePath), origin, fromTree};
    // An unreadable file claims no path, so a later tree or row may still install that name.
    if (ec) {
      Problem(origin + ": \"" + source + "\" cannot be read: " + ec.message());
      return false;
    }
    // The index is the file's position in files_, the id that FindFile returns and ApplyFileRows
    // uses.
    paths_[key] = {false, files_.size(), origin};
    files_.push_back(file);
    return true;
  }

  // The pending file at an installed path ('/' or '\' between folders), or -1.
  long FindFile(const std::vector<std::string>& parts) const {
    std::string key;
    // Same key form as folderKeys_: nothing for folder 0, then '\' and the folded name for each
    // component.
    for (const auto& part : parts) key += "\\" + FoldedName(part);
    auto found = paths_.find(key);
    // A folder at the path gives -1, as does a path that nothing claimed.
    return found == paths_.end() || found->second.folder ? -1 : static_cast<long>(found->second.index);
  }

  // Reserves a path in the installation folder for a file the table does not list.
  void Reserve(const std::string& name, const std::string& origin) {
    // Claims a name in folder 0 with an index that matches no pending file. AddFile and
    // EnsureFolder then refuse the name like any taken path.
    paths_["\\" + FoldedName(name)] = {false, std::numeric_limits<size_t>::max(), origin};
  }

  // Not owned: the caller's list must outlive the builder.
  std::vector<std::string>* problems_;
  std::vector<TableFolderInput> folders_;
  std::vector<std::string> folderPaths_;  // '/' between names, "" for folder 0
  std::vector<std::string> folderKeys_;   // folded, '\' before each name
  std::vector<PendingFile> files_;
  std::map<std::string, PathEntry> paths_;
};

// Checks each component of an installed path; false, with the problem told, when one is refused.
bool CheckComponents(const std::vector<std::string>& parts, const std::string& what, TreeBuilder* builder) {
  for (const auto& part : parts) {
    NameFault fault = CheckTableName(part.c_str(), part.size());
    if (fault != NameFault::None) {
      builder->Problem(what + ": the name \"" + ShownName(part) + "\" is refused: it " + NameFaultText(fault));
      // Stops at the first refused name, so each path gives at most one problem.
      return false;
    }
  }
  return true;
}

// A dest as components: '/' or '\' between them; "" is no component at all.
std::vector<std::string> DestParts(const std::string& dest) {
  // An empty dest is the installation folder itself. Split would otherwise give one empty
  // component.
  if (dest.empty()) return {};
  // Both separators are accepted: "a\b" and "a/b" give the same parts.
  return Split(dest, "/\\");
}

// --- Walking a tree -----------------------------------------------------------------------

struct TreeWalk {
  // A reference into m.trees, so the walk must not outlive the manifest.
  const ManifestTree& tree;
  std::string key;   // "tree[0]"
  // Canonical, so that Inside compares it with canonical link targets.
  fs::path root;     // canonical
  uint32_t destFolder;
  std::vector<std::string> destParts;
  // Files added and empty folders made. If it stays 0, WalkTrees reports that the tree gave
  // nothing.
  size_t taken = 0;  // files and folders the tree gave
};

// Exclude globs test every entry, folders included, so an excluded folder's whole subtree is
// skipped.
bool Excluded(const TreeWalk& walk, const std::string& relative) {
  for (const auto& glob : walk.tree.exclude)
    if (GlobMatches(glob, relative)) return true;
  return false;
}

// Include globs test only files and file links. Folders are always entered, so an include of
// "*.txt" still finds "a/b.txt".
bool Included(const TreeWalk& walk, const std::string& relative) {
  // With no include globs, every file that is not excluded is taken.
  if (walk.tree.include.empty()) return true;
  for (const auto& glob : walk.tree.include)
    if (GlobMatches(glob, relative)) return true;
  return false;
}

// A component-wise prefix test: root "/src/app" does not hold "/src/application", although a text
// prefix would. A root holds itself.
bool Inside(const fs::path& root, const fs::path& target) {
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t)
    if (t == target.end() || *r != *t) return false;
  return true;
}

// Walks folder (relative: its path under the tree's source, '/' between
// names) in byte order of the names, so that the same folder gives the same rows.
void WalkFolder(TreeWalk* walk, const fs::path& folder, const std::vector<std::string>& relative,
                TreeBuilder* builder) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // All entries are read before any is used, so a read error leaves the folder out whole rather
  // than half walked.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    builder->Problem(walk->key + ".source: the folder \"" + PathText(folder) + "\" cannot be read: " + ec.message());
    return;
  }
  // Sorted by the bytes of the names, so the order does not depend on how the system lists the
  // folder.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return PathText(a.path().filename()) < PathText(b.path().filename());
  });
  std::string prefix;
  // The relative path as globs see it: ["a","b"] gives "a/b/".
  for (const auto& part : relative) prefix += part + "/";
  // Only a subfolder gives an empty-folder row. Otherwise folders are made only for files they
  // hold, so without emptyFolders an empty folder leaves no trace.
  if (entries.empty() && !relative.empty() && walk->tree.emptyFolders) {
    std::vector<std::string> parts = walk->destParts;
    parts.insert(parts.end(), relative.begin(), relative.end());
    if (builder->EnsureFolder(parts, walk->key + " (\"" + prefix + "\")") != NoIndex) ++walk->taken;
    return;
  }
  for (const auto& entry : entries) {
    std::string name = PathText(entry.path().filename());
    std::string path = prefix + name;
    std::string what = walk->key + ".source: \"" + ShownName(path) + "\"";
    // Exclusion comes before any status is read, so an excluded link is never resolved.
    if (Excluded(*walk, path)) continue;
    // A link is first judged by its own status. For a file link, the status is then replaced by
    // the target's, so it is walked as a file below.
    fs::file_status status = entry.symlink_status(ec);
    bool isLink = fs::is_symlink(status);
    if (isLink) {
      // canonical resolves the whole chain of links, so a link whose target is missing fails here.
      fs::path target = fs::canonical(entry.path(), ec);
      if (ec) {
        builder->Problem(what + " is a symbolic link whose target cannot be found: " + ec.message());
        continue;
      }
      bool folderLink = fs::is_directory(target, ec);
      // A link is taken only when it is a file that would be taken.
      if (!folderLink && !Included(*walk, path)) continue;
      // Checked before the folder test, so a link to a folder elsewhere is reported as outside the
      // tree.
      if (!Inside(walk->root, target)) {
        builder->Problem(what + " is a symbolic link to \"" + PathText(target) +
                         "\", outside the tree's folder: a tree takes nothing from elsewhere");
        continue;
      }
      if (folderLink) {
        builder->Problem(what + " is a symbolic link to a folder; links to folders are not followed "
                                "(exclude it, or list the folder as a tree of its own)");
        continue;
      }
      status = fs::status(target, ec);
    }
    std::vector<std::string> parts = relative;
    parts.push_back(name);
    // A folder's name is checked before entering it, so a refused name skips its subtree.
    if (fs::is_directory(status)) {
      if (!CheckComponents({name}, what, builder)) continue;
      WalkFolder(walk, entry.path(), parts, builder);
    } else if (fs::is_regular_file(status)) {
      if (!Included(*walk, path)) continue;
      if (!CheckComponents({name}, what, builder)) continue;
      // The destination folder is made only now, when a file in it is taken. EnsureFolder reports
      // a file already sitting on that path.
      std::vector<std::string> folderParts = walk->destParts;
      folderParts.insert(folderParts.end(), relative.begin(), relative.end());
      uint32_t into = builder->EnsureFolder(folderParts, walk->key + " (\"" + path + "\")");
      if (into != NoIndex && builder->AddFile(into, name, entry.path(), walk->key + " (\"" + path + "\")", true))
        ++walk->taken;
    } else {
      builder->Problem(what + " is neither a file nor a folder");
    }
  }
}

// Trees are walked in manifest order, so an earlier tree claims a path and a later one gets the
// duplicate problem.
void WalkTrees(const Manifest& m, TreeBuilder* builder) {
  for (size_t i = 0; i < m.trees.size(); ++i) {
    const ManifestTree& tree = m.trees[i];
    std::string key = "tree[" + std::to_string(i) + "]";
    bool sound = true;
    // Every glob is checked before the tree is skipped, so one run reports all bad globs of a
    // tree.
    for (const char* list : {"include", "exclude"}) {
      const std::vector<std::string>& globs = std::strcmp(list, "include") == 0 ? tree.include : tree.exclude;
      for (size_t g = 0; g < globs.size(); ++g)
        if (std::string why = GlobProblem(globs[g]); !why.empty()) {
          builder->Problem(key + "." + list + "[" + std::to_string(g) + "] " + Quoted(globs[g]) +
                           " is not a glob: " + why);
          sound = false;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(tree.source, ec)) {
      builder->Problem(key + ".source " + Quoted(tree.source) + " is not a folder");
      sound = false;
    }
    std::vector<std::string> destParts = DestParts(tree.dest);
    if (!CheckComponents(destParts, key + ".dest " + Quoted(tree.dest), builder)) sound = false;
    // A tree with any fault is not walked, but the other trees still are.
    if (!sound) continue;
    TreeWalk walk{tree, key, fs::canonical(tree.source, ec), 0, destParts};
    if (ec) {
      builder->Problem(key + ".source " + Quoted(tree.source) + " cannot be read: " + ec.message());
      continue;
    }
    // The walk starts at the source as written; only Inside uses the canonical root.
    WalkFolder(&walk, tree.source, {}, builder);
    if (walk.taken == 0)
      builder->Problem(key + ".source " + Quoted(tree.source) + " gives no file" +
                       (tree.include.empty() && tree.exclude.empty() ? "" : " that include and exclude let through"));
  }
}

// --- [[file]] rows ---------------------------------------------------------------------------

// What a [[file]] row says about one file, once its file is found.
struct FileSettings {
  FileRole role = FileRole::None;
  uint32_t attributes = 0;
  bool hasShortcuts = false;
  std::vector<ShortcutPlace> shortcuts;
  // Empty when no row set it; problems then name the file's origin instead.
  std::string key;  // "file[2]" when a row set it
};

// The suffix must be given in lower case, since only the name is folded.
bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t length = std::strlen(suffix);
  if (name.size() < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (LowerAscii(name[name.size() - length + i]) != suffix[i]) return false;
  return true;
}

bool ParsePlace(const std::string& text, ShortcutPlace* place) {
  if (text == "programs") *place = ShortcutPlace::Programs;
  else if (text == "desktop") *place = ShortcutPlace::Desktop;
  else if (text == "startup") *place = ShortcutPlace::Startup;
  else return false;
  return true;
}

// Applies the [[file]] rows: their own files added, the overrides read. The
// settings by pending file.
std::vector<FileSettings> ApplyFileRows(const Manifest& m, TreeBuilder* builder) {
  // Keyed by pending-file index, to find a second row for the same file.
  std::map<long, size_t> rowOf;  // pending file -> the row that changes it
  std::vector<std::pair<long, size_t>> applied;
  for (size_t j = 0; j < m.fileRows.size(); ++j) {
    const ManifestFileRow& row = m.fileRows[j];
    std::string key = "file[" + std::to_string(j) + "]";
    std::vector<std::string> parts = DestParts(row.dest);
    if (parts.empty()) {
      builder->Problem(key + ".dest is empty; it is the installed path of a file");
      continue;
    }
    if (!CheckComponents(parts, key + ".dest " + Quoted(row.dest), builder)) continue;
    long file = -1;
    if (!row.source.empty()) {
      std::error_code ec;
      if (!fs::is_regular_file(row.source, ec)) {
        builder->Problem(key + ".source " + Quoted(row.source) + " is not a file");
        continue;
      }
      // Every component but the last is the folder; the last names the file.
      std::vector<std::string> folder(parts.begin(), parts.end() - 1);
      uint32_t into = builder->EnsureFolder(folder, key);
      // The row's source as the manifest's other paths are taken.
      if (into == NoIndex || !builder->AddFile(into, parts.back(), fs::path(row.source), key, false)) continue;
      // AddFile appends, so the new file is the last one in files_.
      file = static_cast<long>(builder->files_.size() - 1);
    } else {
      // Without a source, the row changes a file already added: one from a tree, or one an earlier
      // row brought with its source.
      file = builder->FindFile(parts);
      if (file < 0) {
        builder->Problem(key + ".dest " + Quoted(row.dest) +
                         " is installed by no tree, and the row names no source: give source, or the path a tree "
                         "installs");
        continue;
      }
    }
    if (auto earlier = rowOf.find(file); earlier != rowOf.end()) {
      builder->Problem(key + ".dest " + Quoted(row.dest) + " is the file of file[" + std::to_string(earlier->second) +
                       "] already; one row per file");
      continue;
    }
    rowOf[file] = j;
    applied.emplace_back(file, j);
  }

  // Sized after every row has been applied, so each pending file, from a tree or a row, has
  // settings.
  std::vector<FileSettings> settings(builder->files_.size());
  // A .hlp file is Help by default. A row's role "none" clears that, while an empty role keeps it.
  for (size_t f = 0; f < builder->files_.size(); ++f)
    if (EndsWithNoCase(builder->files_[f].name, ".hlp")) settings[f].role = FileRole::Help;
  for (const auto& [file, j] : applied) {
    const ManifestFileRow& row = m.fileRows[j];
    std::string key = "file[" + std::to_string(j) + "]";
    FileSettings& s = settings[static_cast<size_t>(file)];
    s.key = key;
    if (row.role == "main") s.role = FileRole::MainProgram;
    else if (row.role == "help") s.role = FileRole::Help;
    else if (row.role == "none") s.role = FileRole::None;
    else if (!row.role.empty())
      builder->Problem(key + ".role " + Quoted(row.role) + " is not a role; it is \"main\", \"help\" or \"none\"");
    // Each known attribute sets one bit. An unknown one is reported and the others are still kept.
    if (row.hasAttributes) {
      for (size_t a = 0; a < row.attributes.size(); ++a) {
        const std::string& name = row.attributes[a];
        if (name == "readonly") s.attributes |= ReadOnlyAttribute;
        else if (name == "hidden") s.attributes |= HiddenAttribute;
        else if (name == "system") s.attributes |= SystemAttribute;
        else
          builder->Problem(key + ".attributes[" + std::to_string(a) + "] " + Quoted(name) +
                           " is not an attribute; they are \"readonly\", \"hidden\" and \"system\"");
      }
    }
    // With shortcuts given, the row decides even when the list is empty: an empty list means no
    // shortcut at all, even for the main program.
    if (row.hasShortcuts) {
      s.hasShortcuts = true;
      for (size_t p = 0; p < row.shortcuts.size(); ++p) {
        ShortcutPlace place;
        // A place named twice in one row gives one shortcut, without a problem.
        if (!ParsePlace(row.shortcuts[p], &place))
          builder->Problem(key + ".shortcuts[" + std::to_string(p) + "] " + Quoted(row.shortcuts[p]) +
                           " is not a place; they are \"programs\", \"desktop\" and \"startup\"");
        else if (std::find(s.shortcuts.begin(), s.shortcuts.end(), place) == s.shortcuts.end())
          s.shortcuts.push_back(place);
      }
    }
  }
  return settings;
}

// --- Shortcuts --------------------------------------------------------------------------------

// The product's name in a "%s" format, as the runtime fills it (the format
// holds one %s; "%%" is a percent sign).
std::string FormatWithProduct(const std::string& format, const std::string& product) {
  std::string out;
  bool substituted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // Only the first %s is replaced; a later "%s" is copied as written. "Uninstall %s" with "Foo"
    // gives "Uninstall Foo", and "100%% %s" gives "100% Foo". A '%' before any other character, or
    // at the end, stays.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && !substituted) {
      out += product;
      substituted = true;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string Stem(const std::string& name) {
  size_t dot = name.rfind('.');
  // "readme.txt" gives "readme" and "a.b.c" gives "a.b". A name whose only dot comes first,
  // ".profile", stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Adds shortcut rows after checking them, and refuses a second shortcut of the same name in the
// same place.
class ShortcutList {
 public:
  ShortcutList(std::vector<TableShortcutInput>* rows, TreeBuilder* builder) : rows_(rows), builder_(builder) {}

  void Add(ShortcutPlace where, const std::string& name, uint32_t target, const std::string& arguments,
           int32_t icon, const std::string& origin) {
    NameFault fault = CheckTableName(name.c_str(), name.size());
    if (fault != NameFault::None) {
      builder_->Problem(origin + " makes a shortcut named " + Quoted(name) + ", a name refused: it " +
                        NameFaultText(fault));
      return;
    }
    std::string ansi, error;
    // The arguments must convert to the ANSI code page. The converted text serves only as that
    // check; the row keeps the UTF-8 arguments.
    if (!Utf8ToAnsi(arguments, &ansi, &error)) {
      builder_->Problem(origin + ": the arguments " + Quoted(arguments) + " " + error);
      return;
    }
    // The place's number, then the folded link file name. The same name in Programs and on the
    // Desktop makes two shortcuts, while names that FoldName folds alike clash in one place.
    std::string key = std::to_string(static_cast<int>(where)) + FoldedName(name + ".lnk");
    if (auto found = seen_.find(key); found != seen_.end()) {
      builder_->Problem(origin + " makes a shortcut named " + Quoted(name) + " where " + found->second +
                        " makes one already (names are compared without case)");
      return;
    }
    seen_[key] = origin;
    TableShortcutInput row;
    row.where = where;
    row.name = name;
    row.target = target;
    row.arguments = arguments;
    row.iconIndex = icon;
    rows_->push_back(row);
  }

 private:
  std::vector<TableShortcutInput>* rows_;
  TreeBuilder* builder_;
  std::map<std::string, std::string> seen_;
};

// The uninstaller's link, the main program's, the help files' and any a
// [[file]] row asks for, named as format 1 names them; then the [[shortcut]] rows.
void MakeShortcuts(const Manifest& m, const std::vector<FileSettings>& settings, const std::vector<uint32_t>& rowOf,
                   TreeBuilder* builder, std::vector<TableShortcutInput>* rows) {
  ShortcutList list(rows, builder);
  constexpr int32_t UninstallerIcon = 1;  // the uninstaller's own icon
  // The uninstaller's link is the first row. A target of NoIndex stands for the uninstaller, as
  // for a [[shortcut]] row whose target is "uninstaller".
  list.Add(ShortcutPlace::Programs, FormatWithProduct(m.uninstallName, m.productName), NoIndex, "", UninstallerIcon,
           "shortcuts.uninstall_name");
  long main = -1;
  // Keeps the last main program. CheckProductTree reports any after the first.
  for (size_t f = 0; f < settings.size(); ++f)
    if (settings[f].role == FileRole::MainProgram) main = static_cast<long>(f);
  std::string startupArguments;
  for (size_t f = 0; f < settings.size(); ++f) {
    const FileSettings& s = settings[f];
    const std::string& name = builder->files_[f].name;
    // rowOf maps a pending file to its table row, so shortcut targets follow the sorted PAYLOAD
    // order, not the walk order.
    uint32_t target = rowOf[f];
    std::string origin = s.key.empty() ? builder->files_[f].origin : s.key + ".shortcuts";
    std::vector<ShortcutPlace> places = s.shortcuts;
    std::string linkName = Stem(name);
    // The main program's link is named after the product. Unless a row chose places, it goes in
    // Programs, plus Desktop and Startup where the manifest's flags ask for them. Any other
    // non-Help file keeps its stem and goes only where a row puts it, so with no row it gets no
    // link.
    if (s.role == FileRole::MainProgram) {
      linkName = m.productName;
      if (!s.hasShortcuts) {
        places = {ShortcutPlace::Programs};
        if (m.desktopShortcut) places.push_back(ShortcutPlace::Desktop);
        if (m.startupShortcut) places.push_back(ShortcutPlace::Startup);
      }
    } else if (s.role == FileRole::Help) {
      // A help file becomes "<product> Help", in Programs unless a row chose places.
      linkName = FormatWithProduct("%s Help", m.productName);
      if (!s.hasShortcuts) places = {ShortcutPlace::Programs};
    }
    for (ShortcutPlace place : places) {
      // The Startup link comes last, as format 1 makes it.
      if (place == ShortcutPlace::Startup && static_cast<long>(f) == main) continue;
      list.Add(place, linkName, target, "", 0, origin);
    }
    // The main program's Startup link alone carries startupArgs; the other default links pass no
    // arguments.
    if (static_cast<long>(f) == main &&
        std::find(places.begin(), places.end(), ShortcutPlace::Startup) != places.end())
      list.Add(ShortcutPlace::Startup, linkName, target, m.startupArgs, 0, origin);
  }

  // [[shortcut]] rows come after the default links, so a row that clashes with one of them is the
  // one refused.
  for (size_t i = 0; i < m.shortcuts.size(); ++i) {
    const ManifestShortcut& row = m.shortcuts[i];
    std::string key = "shortcut[" + std::to_string(i) + "]";
    ShortcutPlace where;
    if (!ParsePlace(row.where, &where)) {
      builder->Problem(key + ".where " + Quoted(row.where) +
                       " is not a place; it is \"programs\", \"desktop\" or \"startup\"");
      continue;
    }
    uint32_t target = NoIndex;
    if (row.target != "uninstaller") {
      std::vector<std::string> parts = DestParts(row.target);
      long file = parts.empty() ? -1 : builder->FindFile(parts);
      if (file < 0 || rowOf[static_cast<size_t>(file)] == NoIndex) {
        builder->Problem(key + ".target " + Quoted(row.target) +
                         " is no installed file; it is a file's installed path or \"uninstaller\"");
        continue;
      }
      target = rowOf[static_cast<size_t>(file)];
    }
    list.Add(where, row.name, target, row.arguments, row.icon, key);
  }
}

}  // namespace

// Does nothing for other formats, leaving tree and problems untouched. The table is filled even
// when problems were found, so the caller must check problems.
void CheckProductTree(const Manifest& m, ProductTree* tree, std::vector<std::string>* problems) {
  if (m.format != 2) return;
  TreeBuilder builder(problems);
  // Reserved before any walk, so trees and rows meet these names as taken.
  builder.Reserve(m.files.empty() ? DefaultUninstallerName : m.files[0].name, "product.uninstaller");
  // The setup keeps its journal there while it runs; it refuses a table that lists it.
  builder.Reserve(InstallJournalName, "the setup (its journal, while it runs)");
  // Trees go before rows: a row without a source can find tree files, and a row whose source
  // claims a path a tree installs is refused.
  WalkTrees(m, &builder);
  std::vector<FileSettings> settings = ApplyFileRows(m, &builder);

  // One main program at most; the steps that start it need it.
  long main = -1;
  for (size_t f = 0; f < settings.size(); ++f) {
    if (settings[f].role != FileRole::MainProgram) continue;
    if (main >= 0)
      builder.Problem(settings[f].key + ".role is \"main\", but " + settings[static_cast<size_t>(main)].key +
                      " is the main program already: a product has one at most");
    else
      main = static_cast<long>(f);
  }
  if (main < 0) {
    // Each flag that needs a main program, as "1" when set and "" when not; only the set ones are
    // reported.
    const char* needs[][2] = {{"product.unpack_run", m.unpackRun ? "1" : ""},
                              {"shortcuts.desktop", m.desktopShortcut ? "1" : ""},
                              {"shortcuts.startup", m.startupShortcut ? "1" : ""}};
    for (const auto& need : needs)
      if (need[1][0] != '\0')
        builder.Problem(std::string(need[0]) +
                        " is true, but no file is the main program: give one [[file]] role = \"main\"");
  }

  // Files grouped by folder, in walk order within each: the order of PAYLOAD.
  std::vector<size_t> order(builder.files_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so the walk order holds within a folder. With files in folders 2, 0, 2, 1,
  // the order is 1, 3, 0, 2, and rowOf becomes [2, 0, 3, 1].
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return builder.files_[a].folder < builder.files_[b].folder; });
  std::vector<uint32_t> rowOf(order.size(), NoIndex);
  for (size_t row = 0; row < order.size(); ++row) rowOf[order[row]] = static_cast<uint32_t>(row);

  FileTableInput& table = tree->table;
  // Reset, so a second call keeps nothing of the first.
  table = FileTableInput();
  tree->sources.clear();
  // Folders in creation order, each parent before its children.
  table.folders = builder.folders_;
  uint64_t total = 0;
  for (size_t index : order) {
    const PendingFile& pending = builder.files_[index];
    TableFileInput file;
    file.folder = pending.folder;
    file.name = pending.name;
    file.role = settings[index].role;
    file.attributes = settings[index].attributes;
    // The 64-bit time is split into its low and high halves.
    file.timeLow = static_cast<uint32_t>(pending.time);
    file.timeHigh = static_cast<uint32_t>(pending.time >> 32);
    // Reported, but the file is still added, so the totals below count it.
    if (pending.source.size > std::numeric_limits<uint32_t>::max())
      builder.Problem(pending.origin + ": \"" + pending.source.path + "\" is " + std::to_string(pending.source.size) +
                      " bytes; the limit is " + std::to_string(std::numeric_limits<uint32_t>::max()) + " per file");
    total += pending.source.size;
    table.files.push_back(file);
    // sources runs parallel to table.files: the same index is the same file.
    tree->sources.push_back(pending.source);
  }
  // Made after the rows are fixed, since shortcut targets are row numbers.
  MakeShortcuts(m, settings, rowOf, &builder, &table.shortcuts);

  constexpr uint64_t MostUnpacked = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (total > MostUnpacked)
    problems->push_back("tree: the files total " + std::to_string(total) + " bytes; the limit is " +
                        std::to_string(MostUnpacked) + " (the progress range is a signed 32-bit count)");
  // The count includes folder 0, the installation folder.
  if (table.folders.size() > MaxTableFolders)
    problems->push_back("tree: the product has " + std::to_string(table.folders.size()) +
                        " folders with the installation folder; the limit is " + std::to_string(MaxTableFolders));
  if (table.files.size() > MaxTableFiles)
    problems->push_back("tree: the product has " + std::to_string(table.files.size()) + " files; the limit is " +
                        std::to_string(MaxTableFiles));
  if (table.shortcuts.size() > MaxTableShortcuts)
    problems->push_back("shortcut: the product has " + std::to_string(table.shortcuts.size()) +
                        " shortcuts; the limit is " + std::to_string(MaxTableShortcuts));
  // Only when nothing else is wrong, so a tree that gave no file is not reported a second time.
  if (table.files.empty() && problems->empty())
    problems->push_back("tree: the manifest installs no file: give at least one [[tree]] or [[file]] with a source");
}

// The inverse of PathText: on Windows the text is read as UTF-8, elsewhere its bytes are taken as
// they are.
std::filesystem::path SourcePathOf(const std::string& path) {
#ifdef _WIN32
  return fs::u8path(path);
#else
  return fs::path(path);
#endif
}
