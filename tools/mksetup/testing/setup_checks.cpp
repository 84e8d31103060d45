/*
 * Checks what a setup run changed in a Wine prefix and records each finding in a TestReport as a
 * pass, failure, warning or skip. The checks work on snapshots of files, registry keys, values and
 * shortcuts, and on diffs between them. FindUninstallEntries picks the uninstall keys a run added.
 * CheckUninstallEntry, CheckScope and CheckUpdate then judge those entries against the installed
 * snapshot and its diff. CheckLeftovers diffs the snapshot from before installing against the one
 * after uninstalling. It sorts what was created into real leftovers and expected temporary or
 * shared items. Prefix tests on paths and keys ignore case.
 */
#include "testing/setup_checks.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each root ends in a backslash, so an entry's name begins right after it. Wow6432Node is where
// 32-bit programs' machine entries appear.
constexpr const char* UninstallRoots[] = {
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
};

// Two strings are equal without case when NoCaseLess orders neither before the other.
bool SameNoCase(const std::string& a, const std::string& b) {
  NoCaseLess less;
  return !less(a, b) && !less(b, a);
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && SameNoCase(text.substr(0, start.size()), start);
}

// The entry's own key: exactly one level below an uninstall root.
bool IsUninstallEntry(const std::string& key) {
  for (const char* root : UninstallRoots) {
    std::string r = root;
    // With the root ...\Uninstall\, the key ...\Uninstall\App passes. ...\Uninstall\App\Sub fails
    // on its extra backslash, and the root itself fails for being no longer than the root.
    if (StartsWithNoCase(key, r) && key.size() > r.size() && key.find('\\', r.size()) == std::string::npos)
      return true;
  }
  return false;
}

// Whether a Windows path names something in the prefix (or on the host, for Z:).
bool Exists(const Snapshot& snapshot, const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 3 && trimmed.back() == '\\') trimmed.pop_back();
  if (snapshot.files.count(trimmed) != 0) return true;
  std::string host = HostPath(snapshot.prefix, trimmed);
  std::error_code ec;
  // A path missing from the snapshot counts only on drive Z:, and then only if its host path
  // exists.
  return !host.empty() && (trimmed[0] == 'z' || trimmed[0] == 'Z') && fs::exists(host, ec);
}

bool IsFile(const Snapshot& snapshot, const std::string& path) {
  auto it = snapshot.files.find(path);
  return it != snapshot.files.end() && !it->second.directory;
}

// The program of a command line: "C:\...\x.exe" args. A command that does not
// begin with a quote is refused: Windows would try each blank as the end of
// the program's name, and a path with blanks breaks.
std::string QuotedProgram(const std::string& command, std::string* problem) {
  if (command.empty()) {
    *problem = "missing";
    return "";
  }
  // Unquoted, the program runs to the first blank. It is refused when that blank comes before the
  // last backslash, which means a blank inside the path. C:\Program Files\x.exe is refused,
  // C:\x.exe /S gives C:\x.exe, and a command with no blank is the program as a whole.
  if (command[0] != '"') {
    std::string program = command.substr(0, command.find(' '));
    if (command.find(' ') != std::string::npos && program.size() < command.size() &&
        command.find(' ') < command.find_last_of('\\')) {
      *problem = "not quoted, and the path has blanks: " + command;
      return "";
    }
    return program;
  }
  // Quoted, the program is the text between the opening quote and the next one: "C:\a b\x.exe" /S
  // gives C:\a b\x.exe.
  size_t end = command.find('"', 1);
  if (end == std::string::npos) {
    *problem = "the quote is not closed: " + command;
    return "";
  }
  return command.substr(1, end - 1);
}

// Reports under the value's own name. To pass, the command's program must be a file, not a folder,
// in the installed snapshot.
void CheckCommand(TestReport& report, const std::string& phase, const InstalledEntry& entry, const char* name,
                  const Snapshot& installed) {
  std::string command = entry.Text(name);
  std::string problem;
  std::string program = QuotedProgram(command, &problem);
  if (program.empty()) {
    report.Add(phase, name, false, problem);
  } else if (!IsFile(installed, program)) {
    report.Add(phase, name, false, program + " does not exist (" + command + ")");
  } else {
    report.Add(phase, name, true, command);
  }
}

// True only for something strictly inside folder. With folder C:\App, C:\App\x passes. C:\App
// itself fails on length, and C:\Apple\x fails because the character after the prefix must be a
// backslash.
bool Under(const std::string& path, const std::string& folder) {
  std::string f = folder;
  while (f.size() > 3 && f.back() == '\\') f.pop_back();
  return path.size() > f.size() + 1 && StartsWithNoCase(path, f) && path[f.size()] == '\\';
}

}  // namespace

// A value that is missing, or is not REG_SZ or REG_EXPAND_SZ, reads as empty, so callers treat
// both cases as missing.
std::string InstalledEntry::Text(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? "" : RegistryString(it->second);
}

std::vector<InstalledEntry> FindUninstallEntries(const Snapshot& before, const Snapshot& after) {
  std::vector<InstalledEntry> entries;
  // Only keys new since before count, so an uninstall key that already existed is left out.
  for (const auto& [key, values] : after.keys) {
    if (!IsUninstallEntry(key) || before.keys.count(key) != 0) continue;
    entries.push_back(InstalledEntry{key, values});
  }
  return entries;
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  // Blanks and tabs end a word only outside quotes. A quote toggles quoting and is dropped, a
  // backslash before a quote gives a literal quote, and other backslashes stay. For a "b c" \"d
  // the words are a, b c and "d. Runs of blanks give no empty words, but a lone "" gives one empty
  // word.
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word += '"';
      ++i;
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The exit code row tells how the run ended. The programs ended row follows only a run that ended
// by itself, with idle saying whether what it started had also ended.
void CheckProgramEnd(TestReport& report, const ProgramRun& run, bool idle, int timeout) {
  if (!run.started) {
    report.Add(run.phase, "exit code", false, run.program + " could not be started");
  } else if (run.timedOut) {
    report.Add(run.phase, "exit code", false,
               run.program + " did not end within " + std::to_string(timeout) + " s and was ended");
  } else {
    report.Add(run.phase, "exit code", run.exitCode == 0,
               run.exitCode == 0 ? "0" : "the program exited with code " + std::to_string(run.exitCode));
  }
  if (run.started && !run.timedOut)
    report.Add(run.phase, "programs ended", idle,
               idle ? "" : "programs it started still ran after " + std::to_string(timeout) + " s and were ended");
}

void CheckUninstallEntry(TestReport& report, const std::string& phase, const InstalledEntry& entry,
                         const Snapshot& installed, const SnapshotDiff& changes, const std::string& version,
                         bool uninstallSwitchesGiven) {
  // Required are the values without which the entry does not work: Windows
  // lists no entry without DisplayName, and nothing can remove the product
  // without UninstallString. The others, missing, are warnings: package
  // managers recommend them (winget and Apps & features show the publisher,
  // version and size, and uninstall quietly), but an entry without them works.
  // A value that is there and wrong fails whichever it is.
  auto recommended = [&](const char* name, const char* why) {
    report.Warn(phase, name, std::string("missing; recommended: ") + why);
  };
  report.Add(phase, "uninstall entry", true, entry.key);
  std::string displayName = entry.Text("DisplayName");
  report.Add(phase, "DisplayName", !displayName.empty(),
             displayName.empty() ? "missing; required: Windows lists no entry without it" : displayName);
  std::string publisher = entry.Text("Publisher");
  if (publisher.empty())
    recommended("Publisher", "Apps & features and package managers show who made the product");
  else
    report.Add(phase, "Publisher", true, publisher);
  std::string displayVersion = entry.Text("DisplayVersion");
  if (displayVersion.empty()) {
    recommended("DisplayVersion", "package managers compare it with the version they install");
  } else if (!version.empty() && displayVersion != version) {
    report.Add(phase, "DisplayVersion", false,
               "DisplayVersion is \"" + displayVersion + "\"; the setup's version is \"" + version + "\"");
  } else {
    report.Add(phase, "DisplayVersion", true, displayVersion);
  }
  if (entry.Text("UninstallString").empty())
    report.Add(phase, "UninstallString", false, "missing; required: nothing can remove the product without it");
  else
    CheckCommand(report, phase, entry, "UninstallString", installed);
  // With uninstall switches given, a missing QuietUninstallString is skipped rather than warned
  // about.
  if (entry.Text("QuietUninstallString").empty() && uninstallSwitchesGiven)
    report.Skip(phase, "QuietUninstallString", "missing; UninstallString runs with --uninstall-switches");
  else if (entry.Text("QuietUninstallString").empty())
    recommended("QuietUninstallString", "package managers uninstall without a window by it");
  else
    CheckCommand(report, phase, entry, "QuietUninstallString", installed);

  std::string location = entry.Text("InstallLocation");
  uint64_t bytes = 0;
  size_t files = 0;
  // Counts created or changed files, not folders, inside InstallLocation. These give both the file
  // count and the byte total that EstimatedSize is compared with.
  for (const FileChange& f : changes.files) {
    if (f.change == Change::Removed || f.directory || !Under(f.path, location)) continue;
    bytes += f.size;
    ++files;
  }
  auto it = installed.files.find(location);
  if (location.empty()) {
    recommended("InstallLocation", "package managers find the installed files by it");
  } else if (it == installed.files.end() || !it->second.directory) {
    report.Add(phase, "InstallLocation", false, location + " is not a folder");
  } else if (files == 0) {
    report.Add(phase, "InstallLocation", false, location + " holds none of the installed files");
  } else {
    report.Add(phase, "InstallLocation", true, location + " (" + std::to_string(files) + " files)");
  }

  auto size = entry.values.find("EstimatedSize");
  uint32_t kilobytes = 0;
  if (size == entry.values.end()) {
    recommended("EstimatedSize", "Apps & features shows the product's size from it");
  } else if (!RegistryDword(size->second, &kilobytes)) {
    report.Add(phase, "EstimatedSize", false, "not a DWORD");
  } else if (location.empty()) {
    // No folder to measure the files in.
    report.Add(phase, "EstimatedSize", true, std::to_string(kilobytes) + " KB; no InstallLocation to compare with");
  } else {
    // A value within 10 percent of the measured size passes: 2,048,000 bytes are 2000 KB, so 1800
    // to 2200 KB pass. With no files, actual is 0 and only 0 KB passes. The total shown in the row
    // rounds up to whole KB.
    double actual = static_cast<double>(bytes) / 1024.0;
    bool near = std::fabs(static_cast<double>(kilobytes) - actual) <= 0.1 * actual;
    report.Add(phase, "EstimatedSize", near,
               std::to_string(kilobytes) + " KB; the files in InstallLocation hold " +
                   std::to_string((bytes + 1023) / 1024) + " KB" + (near ? "" : " (more than 10% apart)"));
  }
}

void CheckShortcuts(TestReport& report, const std::string& phase, const SnapshotDiff& changes,
                    const Snapshot& installed) {
  for (const ShortcutChange& s : changes.shortcuts) {
    if (s.change == Change::Removed) continue;
    // Named from its shell folder on, so that the Desktop's and the menu's links differ.
    std::string name = s.path;
    // The name is cut to start at the shell folder, without its leading backslash, as in Start
    // Menu\Programs\App.lnk. A Desktop folder further along cuts it again.
    for (const char* folder : {"\\Start Menu\\", "\\Desktop\\"}) {
      size_t at = name.find(folder);
      if (at != std::string::npos) name = name.substr(at + 1);
    }
    name = "shortcut " + name;
    if (s.link.target.empty()) {
      report.Add(phase, name, false, s.path + " names no target");
    } else {
      bool exists = Exists(installed, s.link.target);
      report.Add(phase, name, exists,
                 s.path + " -> " + s.link.target + (exists ? "" : ", which does not exist"));
    }
  }
}

void CheckScope(TestReport& report, const std::string& phase, bool perUser, const InstalledEntry& entry,
                const SnapshotDiff& changes) {
  // The entry is the user's when it is under HKCU. A machine install needs it to be anywhere else.
  bool userEntry = StartsWithNoCase(entry.key, "HKCU\\");
  report.Add(phase, "scope: uninstall entry", userEntry == perUser,
             entry.key + (userEntry == perUser ? "" : perUser ? " is not the user's" : " is not the machine's"));
  if (!perUser) return;
  // A per-user install needs no rights: nothing of the machine's may change.
  std::vector<std::string> machine;
  // Created or changed keys and values under HKLM, and files under C:\Program Files or C:\Program
  // Files (x86), count as machine-wide. Removals do not.
  for (const KeyChange& k : changes.keys)
    if (k.change != Change::Removed && StartsWithNoCase(k.key, "HKLM\\")) machine.push_back(k.key);
  for (const ValueChange& v : changes.values)
    if (v.change != Change::Removed && StartsWithNoCase(v.key, "HKLM\\")) machine.push_back(v.key + "\\" + v.name);
  for (const FileChange& f : changes.files)
    if (f.change != Change::Removed &&
        (StartsWithNoCase(f.path, "C:\\Program Files\\") || StartsWithNoCase(f.path, "C:\\Program Files (x86)\\")))
      machine.push_back(f.path);
  std::string listed;
  // At most eight are listed: with 11, eight appear, followed by "; and 3 more".
  for (size_t i = 0; i < machine.size() && i < 8; ++i) listed += (i == 0 ? "" : "; ") + machine[i];
  if (machine.size() > 8) listed += "; and " + std::to_string(machine.size() - 8) + " more";
  report.Add(phase, "scope: nothing for all users", machine.empty(),
             machine.empty() ? "nothing under HKLM or Program Files" : listed);
}

void CheckUpdate(TestReport& report, const std::vector<InstalledEntry>& before,
                 const std::vector<InstalledEntry>& after, const std::string& version, const SnapshotDiff& update) {
  const char* phase = "update";
  size_t replaced = 0, same = 0, added = 0, removed = 0;
  for (const FileChange& f : update.files) {
    if (f.directory) continue;
    (f.SameBytes() ? same : f.change == Change::Changed ? replaced : f.change == Change::Created ? added : removed) += 1;
  }
  report.Add(phase, "files", true,
             std::to_string(replaced) + " replaced, " + std::to_string(same) + " rewritten with the same bytes, " +
                 std::to_string(added) + " added, " + std::to_string(removed) + " removed");
  // Exactly one uninstall entry must exist after the update. Any other count fails and lists the
  // keys, and the later checks rely on that single entry.
  if (after.size() != 1) {
    std::string keys;
    for (const InstalledEntry& e : after) keys += (keys.empty() ? "" : ", ") + e.key;
    report.Add(phase, "one uninstall entry", false,
               std::to_string(after.size()) + " uninstall entries after the update" +
                   (keys.empty() ? std::string() : ": " + keys));
    return;
  }
  report.Add(phase, "one uninstall entry", true, after[0].key);
  // With no entry before, there is nothing to compare the folder and version with.
  if (!before.empty()) {
    std::string oldFolder = before[0].Text("InstallLocation");
    std::string newFolder = after[0].Text("InstallLocation");
    report.Add(phase, "same folder", SameNoCase(oldFolder, newFolder),
               SameNoCase(oldFolder, newFolder) ? newFolder : "the previous release was in \"" + oldFolder +
                                                                  "\", the update is in \"" + newFolder + "\"");
    std::string oldVersion = before[0].Text("DisplayVersion");
    std::string newVersion = after[0].Text("DisplayVersion");
    // With no setup version known, any non-empty DisplayVersion counts as updated. Otherwise it
    // must equal the version.
    bool updated = version.empty() ? !newVersion.empty() : newVersion == version;
    report.Add(phase, "new version", updated, "DisplayVersion \"" + oldVersion + "\" -> \"" + newVersion + "\"");
  }
}

std::vector<std::string> PendingDeletions(const Snapshot& snapshot) {
  std::vector<std::string> paths;
  auto key = snapshot.keys.find("HKLM\\System\\CurrentControlSet\\Control\\Session Manager");
  if (key == snapshot.keys.end()) return paths;
  auto value = key->second.find("PendingFileRenameOperations");
  if (value == key->second.end() || value->second.type != RegTypeMultiSz) return paths;
  // Pairs of source and target, each to its NUL; an empty target deletes.
  const std::vector<uint8_t>& data = value->second.data;
  std::vector<std::string> parts;
  std::vector<uint16_t> units;
  // The data is UTF-16LE, and each NUL unit ends a part. The list's closing extra NUL therefore
  // makes a final empty part. An odd last byte, or units after the last NUL, are dropped.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    uint16_t unit = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) {
      units.push_back(unit);
      continue;
    }
    // Each part is rebuilt as a REG_SZ with its NUL so that RegistryString can convert it to
    // UTF-8.
    RegistryValue part;
    part.type = RegTypeSz;
    for (uint16_t u : units) part.data.insert(part.data.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
    part.data.insert(part.data.end(), {0, 0});
    parts.push_back(RegistryString(part));
    units.clear();
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string source = parts[i];
    if (source.rfind("\\??\\", 0) == 0) source = source.substr(4);
    if (!source.empty() && parts[i + 1].empty()) paths.push_back(source);
  }
  return paths;
}

namespace {

bool InTemporaryFolder(const std::string& path) {
  static const std::string windowsTemp = "C:\\windows\\Temp";
  if (Under(path, windowsTemp)) return true;
  // C:\users\<name>\Temp and ...\AppData\Local\Temp
  if (!StartsWithNoCase(path, "C:\\users\\")) return false;
  size_t user = path.find('\\', 9);
  if (user == std::string::npos) return false;
  for (const char* temp : {"\\Temp\\", "\\AppData\\Local\\Temp\\"})
    if (StartsWithNoCase(path.substr(user), temp)) return true;
  return false;
}

// The containers Windows keeps for every program of a user, which a per-user
// install makes on a fresh profile and no uninstaller removes: the user's
// Programs folder (C:\users\<name>\AppData\Local\Programs) and the user's
// Uninstall key itself.
bool SharedUserFolder(const FileChange& f) {
  // Only the Programs folder itself counts. Files and folders inside it are still judged as
  // leftovers.
  if (!f.directory || !StartsWithNoCase(f.path, "C:\\users\\")) return false;
  size_t user = f.path.find('\\', 9);
  return user != std::string::npos && SameNoCase(f.path.substr(user), "\\AppData\\Local\\Programs");
}

bool SharedUserKey(const std::string& key) {
  return SameNoCase(key, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
}

}  // namespace

void CheckLeftovers(TestReport& report, const Snapshot& machine, const Snapshot& afterUninstall) {
  // Only items created between the two snapshots count. Changes to, and removals of, what existed
  // before installing are not leftovers here.
  SnapshotDiff all = DiffSnapshots(machine, afterUninstall);
  SnapshotDiff& left = report.leftovers;
  // report.leftovers is reset and then filled, so it holds exactly what the leftovers row judges.
  left = SnapshotDiff{};
  SnapshotDiff temporary, shared;
  for (const FileChange& f : all.files)
    if (f.change == Change::Created)
      (InTemporaryFolder(f.path) ? temporary : SharedUserFolder(f) ? shared : left).files.push_back(f);
  for (const KeyChange& k : all.keys)
    if (k.change == Change::Created) (SharedUserKey(k.key) ? shared : left).keys.push_back(k);
  for (const ValueChange& v : all.values)
    if (v.change == Change::Created) left.values.push_back(v);
  for (const ShortcutChange& s : all.shortcuts)
    if (s.change == Change::Created) left.shortcuts.push_back(s);
  auto joined = [](const SnapshotDiff& diff) {
    std::string message;
    for (const std::string& line : DiffLines(diff)) message += (message.empty() ? "" : "; ") + line;
    return message;
  };
  report.Add("uninstall", "leftovers", left.Empty(), left.Empty() ? "none" : joined(left));
  // Listed apart, so that "leftovers" counts the same thing in the check and in the report.
  report.temporaryLeft = temporary;
  // These rows always pass: temporary files and the shared containers are shown but never fail the
  // check.
  if (!temporary.Empty()) report.Add("uninstall", "temporary files left", true, joined(temporary));
  if (!shared.Empty()) report.Add("uninstall", "the user's shared containers made", true, joined(shared));
}
