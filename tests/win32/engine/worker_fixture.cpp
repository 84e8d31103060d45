/*
 * Supports the install worker's tests. Host paths come from environment variables in Windows form.
 * A setup file's record is found by scanning the file and unlocked into the program's writable
 * record, and the same file is then opened as the input archive. SetUp saves the record and zeroes
 * the shared Progress counters; TearDown closes the archive, drops the registry and shell-folder
 * redirections, removes the scratch folder and puts the record back. The remaining helpers turn a
 * file index into its name, its installed path, its expected bytes or its archive entry.
 */
#include <gtest/gtest.h>

#include "engine/worker_fixture.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "engine/install_worker.h"
#include "engine/progress_protocol.h"
#include "platform/byte_order.h"
#include "support/wine_host.h"

namespace {
std::string EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives an empty string, which UseSetup turns into a failed assertion.
  return value != nullptr ? WindowsPathOf(value) : std::string();
}
}  // namespace

std::string DemoSetupPath() { return EnvironmentPath("ENGINE_DEMO_SETUP"); }
std::string DemoFilesFolder() { return EnvironmentPath("ENGINE_DEMO_FILES"); }
std::string DemoProgramPath() { return EnvironmentPath("CINDERVANE_PROGRAM"); }

bool LoadRecordFromSetup(const std::string& setupPath) {
  std::vector<char> bytes = ReadWholeFile(setupPath);
  const size_t containerSize = sizeof(SetupRecord);
  // Only offsets that are multiples of 4 are tried. The remaining length is passed so a container
  // cut short by the end of the file can be refused.
  for (size_t at = 0; at + containerSize <= bytes.size(); at += 4) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    if (CheckRecordContainer(p, bytes.size() - at) != RecordContainerCheck::ThisLayout) continue;
    memcpy(&WritableProgramRecord(), p, containerSize);
    // The first container of this layout decides the result: if it fails to unlock, the scan does
    // not go on.
    return UnlockSetupRecord(&WritableProgramRecord());
  }
  return false;
}

std::string UninstallKeyOf(const std::string& productName) {
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + productName;
}

void WorkerTest::SetUp() {
  // Saved before anything else changes it, so TearDown can put back exactly this record.
  savedRecord_ = WritableProgramRecord();
  scratch_ = MakeScratchFolder("Worker");
  folders_ = std::make_unique<RedirectedShellFolders>("WorkerShellFolders");
  // Progress is shared with the worker, so counts and stop flags left by an earlier test would
  // otherwise carry over.
  Progress.total.store(0);
  Progress.cancelRequested.store(0);
  Progress.stopCopying.store(0);
  Progress.filesProcessed.store(0);
}

void WorkerTest::TearDown() {
  CloseArchive(archive_);
  uninstallKey_.reset();
  folders_.reset();
  RemoveTree(scratch_);
  // Restored after the archive is closed, and the install directory is cleared, so the next test
  // starts with neither the record nor the scratch path.
  WritableProgramRecord() = savedRecord_;
  SetInstallDir("");
  Progress.stopCopying.store(0);
  Progress.cancelRequested.store(0);
}

void WorkerTest::UseSetup(const std::string& setupPath) {
  ASSERT_FALSE(setupPath.empty()) << "ENGINE_DEMO_SETUP is not set";
  ASSERT_TRUE(LoadRecordFromSetup(setupPath)) << "no record in " << setupPath;
  // Taken once: a later setup of the same test must not take the first one's key as given.
  if (uninstallKey_ == nullptr)
    uninstallKey_ = std::make_unique<RegistrySnapshot>(
        HKEY_LOCAL_MACHINE, UninstallKeyOf(WritableProgramRecord().ProductName).c_str());
  // Opened only after the record is unlocked. The default directory lies under the scratch folder,
  // so TearDown's RemoveTree takes the installation away.
  ASSERT_TRUE(OpenInputArchive(archive_, setupPath.c_str())) << "cannot open " << setupPath;
  SetInstallDir((scratch_ + "\\Brenvaldt").c_str());
}

std::string WorkerTest::FileName(int index) const {
  const char* name = RecordFileName(WritableProgramRecord(), index);
  // A missing name becomes "", so callers can always build a string from it.
  return name != nullptr ? name : "";
}

std::string WorkerTest::InstalledPath(int index) const {
  char path[InstallPathSize];
  // The index is passed along so that the same placement rule the worker uses, including
  // subfolders, decides the path.
  RecordFilePath(InstallDir(), index, FileName(index).c_str(), path);
  return path;
}

std::vector<char> WorkerTest::SourceBytes(int index) const {
  std::string name = FileName(index);
  // The main program is compared without regard to case and comes from its own build output; every
  // other file comes from the payload folder.
  if (lstrcmpiA(name.c_str(), "Cindervane.exe") == 0) return ReadWholeFile(DemoProgramPath());
  return ReadWholeFile(DemoFilesFolder() + "\\" + name);
}

int WorkerTest::LargestEntryOfKind(int kind) const {
  int best = -1;
  uint32_t bestSize = 0;
  // Starts at index 1, so index 0 is never a candidate. With a strict >, a tie keeps the lower
  // index.
  for (int i = 1; i < WritableProgramRecord().FileCount; ++i) {
    const ArchiveEntry* entry = FindEntry(archive_, FileEntryName(i).text, FindData);
    if (entry == nullptr || EntryKindOf(*entry) != kind) continue;
    if (best < 0 || EntryUnpackedSize(*entry) > bestSize) {
      best = i;
      bestSize = EntryUnpackedSize(*entry);
    }
  }
  return best;
}

bool WorkerTest::AnyShortcutExists() const {
  // Only these three folders are searched. A folder that cannot be listed counts as empty, and the
  // "." and ".." entries are ignored.
  for (const char* kind : {"Programs", "Startup", "Desktop"}) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folders_->Folder(kind) + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    bool any = false;
    do {
      any = any || (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    if (any) return true;
  }
  return false;
}
