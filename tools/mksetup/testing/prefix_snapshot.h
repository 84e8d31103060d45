// What a Wine prefix holds that a setup may change: the files under drive_c,
// the machine's and the user's registry, and the shortcuts in the Start menu,
// Desktop and Startup folders; and the difference between two such pictures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/lnk_reader.h"
#include "testing/reg_file_reader.h"

// Orders Windows names as Windows compares them: ASCII letters without case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct FileState {
  bool directory = false;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds; with the size, tells a rewritten file
  // The digest, once a difference has needed it (a picture is taken without
  // hashing: most of a prefix never changes).
  mutable std::string sha256;
};

using ValueMap = std::map<std::string, RegistryValue, NoCaseLess>;  // by value name ("" the default)

struct Snapshot {
  std::string prefix;  // the prefix's folder on this machine
  std::map<std::string, FileState, NoCaseLess> files;   // "C:\\Program Files\\..." -> state
  std::map<std::string, ValueMap, NoCaseLess> keys;     // "HKLM\\Software\\..." -> values
  std::map<std::string, ShellLink, NoCaseLess> shortcuts;  // the .lnk file's path -> what it says
  std::vector<std::string> problems;  // links or registry files that could not be read
};

// Pictures the prefix. Files and folders whose Windows path starts with one of
// `skip` (the test's own folder) are left out. False, with *error, when the
// prefix or its registry cannot be read.
bool TakeSnapshot(const std::string& prefix, const std::vector<std::string>& skip, Snapshot* snapshot,
                  std::string* error);

// C:\... as a path on this machine, inside the prefix's drive_c; Z:\... as the
// host's path. "" for another drive or a path that is not absolute.
std::string HostPath(const std::string& prefix, const std::string& windowsPath);

enum class Change { Created, Changed, Removed };
const char* ChangeName(Change change);  // "created", "changed", "removed"

struct FileChange {
  std::string path;
  Change change = Change::Created;
  bool directory = false;
  uint64_t oldSize = 0;
  uint64_t size = 0;
  std::string sha256;  // of the file as it is after; "" for a folder or a removed file
  std::string oldSha256;  // of a changed file as it was, when an earlier difference hashed it
  bool SameBytes() const { return change == Change::Changed && !oldSha256.empty() && oldSha256 == sha256; }
};
struct KeyChange {
  std::string key;
  Change change = Change::Created;
};
struct ValueChange {
  std::string key;
  std::string name;
  Change change = Change::Created;
  RegistryValue before;
  RegistryValue after;
};
struct ShortcutChange {
  std::string path;
  Change change = Change::Created;
  ShellLink link;  // as it is after (before, for a removed one)
};

struct SnapshotDiff {
  std::vector<FileChange> files;
  std::vector<KeyChange> keys;
  std::vector<ValueChange> values;
  std::vector<ShortcutChange> shortcuts;
  bool Empty() const { return files.empty() && keys.empty() && values.empty() && shortcuts.empty(); }
};

// What changed from before to after, sorted by path. Created and changed files
// are hashed from the prefix of after, and after keeps their digests, so that a
// later difference from it knows whether a rewritten file has other bytes. Keys that Wine itself rewrites on every
// start (device classes, fonts, network cards) are left out.
SnapshotDiff DiffSnapshots(const Snapshot& before, const Snapshot& after);
