// The checks of `mksetup test`: how a setup's programs ended, its uninstall
// entry read the way package managers read it, its shortcuts, an update over
// the previous release, and what an uninstall leaves behind.
#pragma once

#include <string>
#include <vector>

#include "testing/prefix_snapshot.h"
#include "testing/test_report.h"

// An uninstall entry ("Apps & features"): a key below ...\CurrentVersion\Uninstall.
struct InstalledEntry {
  std::string key;
  ValueMap values;
  std::string Text(const std::string& name) const;  // a string value, "" when missing
};

// The uninstall entries that after has and before had not, in the machine's
// and the user's registry, the 32-bit view included.
std::vector<InstalledEntry> FindUninstallEntries(const Snapshot& before, const Snapshot& after);

// Splits a Windows command line as programs read it: blanks separate words,
// "..." keeps blanks, \" is a quote.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line);

// The program ended in time with exit code 0, and so did everything it started.
void CheckProgramEnd(TestReport& report, const ProgramRun& run, bool idle, int timeout);
// DisplayName, DisplayVersion (equal to version when the setup names one),
// Publisher, UninstallString and QuietUninstallString (quoted paths to files
// that exist), InstallLocation (a folder that holds the installed files),
// EstimatedSize (within 10% of the installed files' size). A missing
// QuietUninstallString is skipped, not failed, when the publisher named the
// switches for UninstallString (--uninstall-switches).
void CheckUninstallEntry(TestReport& report, const std::string& phase, const InstalledEntry& entry,
                         const Snapshot& installed, const SnapshotDiff& changes, const std::string& version,
                         bool uninstallSwitchesGiven = false);
// Every shortcut the install made points at something that exists.
void CheckShortcuts(TestReport& report, const std::string& phase, const SnapshotDiff& changes,
                    const Snapshot& installed);
// The scope the install was asked for: per user, the entry under HKCU and
// nothing created or changed under HKLM or in a Program Files folder; per
// machine, the entry under HKLM.
void CheckScope(TestReport& report, const std::string& phase, bool perUser, const InstalledEntry& entry,
                const SnapshotDiff& changes);
// One uninstall entry after the update, with the new version, in the same folder.
void CheckUpdate(TestReport& report, const std::vector<InstalledEntry>& before,
                 const std::vector<InstalledEntry>& after, const std::string& version, const SnapshotDiff& update);
// Everything created since the machine's first picture and still there is a
// leftover. Those in a temporary folder (the user's or Windows') are listed
// under a check of their own that does not fail: cleaning tools remove them,
// and package managers do not count them. So are the user's Programs folder
// and Uninstall key that a per-user install made on a fresh profile: every
// per-user program shares them.
void CheckLeftovers(TestReport& report, const Snapshot& machine, const Snapshot& afterUninstall);
// The files and folders the machine deletes at its next restart (pending
// renames with no target), as Windows paths; empty when there are none.
std::vector<std::string> PendingDeletions(const Snapshot& snapshot);
