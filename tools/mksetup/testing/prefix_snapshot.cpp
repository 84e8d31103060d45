/*
 * Takes a picture of a Wine prefix and compares two pictures. TakeSnapshot walks drive_c into a
 * path-keyed map of file states, records the shortcuts in the Start menu and Desktop folders
 * through ReadShellLink, and reads system.reg and user.reg into a key-to-values map. DiffSnapshots
 * walks each pair of sorted maps in step with DiffMaps and turns every difference into a change
 * record. Each map orders Windows paths by NoCaseLess, so names that differ only in ASCII case are
 * one entry. File digests are computed lazily during a diff and cached in after's mutable
 * FileState, so a later diff from that snapshot can compare bytes.
 */
#include "testing/prefix_snapshot.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/sha256.h"

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only; bytes of non-ASCII characters compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (Lower(text[i]) != Lower(start[i])) return false;
  return true;
}

// Takes the last end.size() characters of text and compares them with StartsWithNoCase.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && StartsWithNoCase(text.substr(text.size() - end.size()), end);
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// Keys that Wine rewrites by itself whenever it starts: its plug-and-play
// devices, their driver classes and its network cards; and the console's
// settings, which it writes when a program first opens a console (Windows
// has them from the start). No setup's work, so no part of a difference.
constexpr const char* WineOwnKeys[] = {
    "HKCU\\Console",
    "HKLM\\System\\CurrentControlSet\\Control\\Class",
    "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses",
    "HKLM\\System\\CurrentControlSet\\Enum",
    "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
};

// Matches a key itself or its subkeys. For example, "HKCU\Console\x" matches, but "HKCU\Consoles"
// does not.
bool IsWineOwnKey(const std::string& key) {
  for (const char* own : WineOwnKeys)
    if (StartsWithNoCase(key, own) && (key.size() == std::strlen(own) || key[std::strlen(own)] == '\\')) return true;
  return false;
}

// With folder "C:\t", both "C:\t" and "C:\t\a" match but "C:\tx" does not. A folder given with a
// trailing backslash matches any path that begins with it.
bool UnderAny(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (!StartsWithNoCase(path, folder)) continue;
    if (path.size() == folder.size() || path[folder.size()] == '\\' || folder.back() == '\\') return true;
  }
  return false;
}

// Merges one registry file into snapshot->keys, placing every key under root. A failure puts the
// file's name in front of the reader's message.
bool ReadHive(const std::string& file, const char* root, Snapshot* snapshot, std::string* error) {
  RegistryFile hive;
  std::string problem;
  if (!ReadRegistryFile(file, &hive, &problem)) {
    *error = file + ": " + problem;
    return false;
  }
  for (RegistryKey& key : hive.keys) {
    // For "HKLM\Software\A\B", the loop below also adds "HKLM\Software\A" and "HKLM\Software". It
    // stops at cut 4, so the bare root is never added.
    std::string path = std::string(root) + "\\" + key.path;
    ValueMap& values = snapshot->keys[path];
    // Values are moved out of hive, which is discarded when this function returns.
    for (RegistryValue& value : key.values) values[value.name] = std::move(value);
    // The file names a key without values only where it has no subkeys; its
    // parents exist all the same.
    for (size_t cut = path.rfind('\\'); cut != std::string::npos && cut > 4; cut = path.rfind('\\', cut - 1))
      snapshot->keys.emplace(path.substr(0, cut), ValueMap{});
  }
  return true;
}

// Links the shell shows: the Start menu (with Programs and Startup) and the Desktops.
bool IsShellLink(const std::string& path) {
  // Needs both a .lnk ending and a Start Menu or Desktop folder somewhere in the path.
  return EndsWithNoCase(path, ".lnk") && (ContainsNoCase(path, "\\Start Menu\\") || ContainsNoCase(path, "\\Desktop\\"));
}

// A merge walk over two maps sorted by the same comparator. onChange gets nullptr for the side
// that lacks a key and both entries when both have it. Each key is reported exactly once.
template <typename Map, typename OnChange>
void DiffMaps(const Map& before, const Map& after, OnChange onChange) {
  auto b = before.begin();
  auto a = after.begin();
  typename Map::key_compare less;
  while (b != before.end() || a != after.end()) {
    // A key that sorts first in before, or any key left over once after is used up, was removed.
    if (a == after.end() || (b != before.end() && less(b->first, a->first))) {
      onChange(b->first, &b->second, nullptr);
      ++b;
    } else if (b == before.end() || less(a->first, b->first)) {
      onChange(a->first, nullptr, &a->second);
      ++a;
    } else {
      onChange(a->first, &b->second, &a->second);
      ++a;
      ++b;
    }
  }
}

// How an entry changed from before (b) to after (a), either of them absent;
// false when both are there and same(*b, *a) holds.
template <typename T, typename Same>
bool ChangeOf(const T* b, const T* a, Same same, Change* change) {
  if (b == nullptr) {
    *change = Change::Created;
  } else if (a == nullptr) {
    *change = Change::Removed;
  } else if (same(*b, *a)) {
    return false;
  } else {
    *change = Change::Changed;
  }
  return true;
}

}  // namespace

// For example, "a" sorts before "B" because both are compared as lowercase.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

const char* ChangeName(Change change) {
  switch (change) {
    case Change::Created: return "created";
    case Change::Changed: return "changed";
    case Change::Removed: return "removed";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

std::string HostPath(const std::string& prefix, const std::string& windowsPath) {
  if (windowsPath.size() < 3 || windowsPath[1] != ':' || windowsPath[2] != '\\') return "";
  std::string rest = windowsPath.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  char drive = Lower(windowsPath[0]);
  if (drive == 'c') return prefix + "/drive_c/" + rest;
  if (drive == 'z') return "/" + rest;
  return "";
}

bool TakeSnapshot(const std::string& prefix, const std::vector<std::string>& skip, Snapshot* snapshot,
                  std::string* error) {
  *snapshot = Snapshot{};
  snapshot->prefix = prefix;
  fs::path driveC = fs::path(prefix) / "drive_c";
  std::error_code ec;
  // Folders that cannot be opened are skipped rather than ending the walk.
  fs::recursive_directory_iterator it(driveC, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    *error = driveC.string() + ": " + ec.message();
    return false;
  }
  // increment(ec) reports a failure through ec, which the next pass checks before it uses the
  // entry.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      *error = driveC.string() + ": " + ec.message();
      return false;
    }
    std::string relative = it->path().lexically_relative(driveC).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    // A host entry at drive_c/Program Files/x becomes "C:\Program Files\x".
    std::string path = "C:\\" + relative;
    if (UnderAny(path, skip)) {
      // Keeps the walk out of a skipped folder's contents as well as the folder itself.
      it.disable_recursion_pending();
      continue;
    }
    // Links inside the prefix (its own dosdevices are outside drive_c) are
    // pictured as entries and never followed out of it.
    FileState state;
    // symlink_status reads the link itself, so a link is neither treated as its target's folder
    // nor followed.
    fs::file_status status = it->symlink_status(ec);
    state.directory = fs::is_directory(status);
    if (fs::is_regular_file(status)) {
      state.size = it->file_size(ec);
      // Stores the count of the file clock's ticks since its epoch.
      state.modified = static_cast<int64_t>(it->last_write_time(ec).time_since_epoch().count());
      if (IsShellLink(path)) {
        ShellLink link;
        std::string problem;
        // An unreadable shortcut is recorded in problems but does not fail the snapshot.
        if (ReadShellLink(it->path().string(), &link, &problem))
          snapshot->shortcuts[path] = link;
        else
          snapshot->problems.push_back(path + ": " + problem);
      }
    }
    snapshot->files[path] = state;
  }
  // The machine hive is read first. If it fails, user.reg is not read and *error names system.reg.
  return ReadHive(prefix + "/system.reg", "HKLM", snapshot, error) &&
         ReadHive(prefix + "/user.reg", "HKCU", snapshot, error);
}

SnapshotDiff DiffSnapshots(const Snapshot& before, const Snapshot& after) {
  SnapshotDiff diff;
  DiffMaps(before.files, after.files, [&](const std::string& path, const FileState* b, const FileState* a) {
    FileChange change;
    change.path = path;
    // Two folders always count as the same, whatever their sizes or times.
    auto same = [](const FileState& before, const FileState& after) {
      return (after.directory == before.directory && after.size == before.size &&
              after.modified == before.modified) ||
             (after.directory && before.directory);  // a folder's time changes with what it holds
    };
    if (!ChangeOf(b, a, same, &change.change)) return;
    change.directory = (a != nullptr ? a : b)->directory;
    change.oldSize = b != nullptr ? b->size : 0;
    change.size = a != nullptr ? a->size : 0;
    if (a != nullptr && !a->directory) {
      // The digest is computed only once per file in after. The mutable field lets it be stored
      // through the const Snapshot.
      if (a->sha256.empty()) a->sha256 = Sha256OfFile(HostPath(after.prefix, path));
      change.sha256 = a->sha256;
    }
    // oldSha256 stays empty unless an earlier diff that had before as its after snapshot hashed
    // this file. That is what SameBytes depends on.
    if (b != nullptr && a != nullptr) change.oldSha256 = b->sha256;
    diff.files.push_back(change);
  });
  // A created or removed key is reported, and then every one of its values is reported as created
  // or removed too.
  DiffMaps(before.keys, after.keys, [&](const std::string& key, const ValueMap* b, const ValueMap* a) {
    if (IsWineOwnKey(key)) return;
    if (b == nullptr) diff.keys.push_back(KeyChange{key, Change::Created});
    if (a == nullptr) diff.keys.push_back(KeyChange{key, Change::Removed});
    // Stands in for the missing side, so one value walk covers created, removed and shared keys.
    static const ValueMap none;
    DiffMaps(b != nullptr ? *b : none, a != nullptr ? *a : none,
             [&](const std::string& name, const RegistryValue* bv, const RegistryValue* av) {
               ValueChange change;
               change.key = key;
               change.name = name;
               if (bv != nullptr) change.before = *bv;
               if (av != nullptr) change.after = *av;
               auto same = [](const RegistryValue& before, const RegistryValue& after) {
                 return before.type == after.type && before.data == after.data;
               };
               if (!ChangeOf(bv, av, same, &change.change)) return;
               diff.values.push_back(change);
             });
  });
  DiffMaps(before.shortcuts, after.shortcuts, [&](const std::string& path, const ShellLink* b, const ShellLink* a) {
    ShortcutChange change;
    change.path = path;
    // The description is not compared, so a change to it alone produces no record.
    auto same = [](const ShellLink& before, const ShellLink& after) {
      return after.target == before.target && after.arguments == before.arguments &&
             after.iconLocation == before.iconLocation && after.iconIndex == before.iconIndex &&
             after.workingDir == before.workingDir;
    };
    if (!ChangeOf(b, a, same, &change.change)) return;
    // A removed shortcut has no after state, so its before state is kept instead.
    change.link = a != nullptr ? *a : *b;
    diff.shortcuts.push_back(change);
  });
  return diff;
}
