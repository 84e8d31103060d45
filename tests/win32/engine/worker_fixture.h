// The install worker's tests start from a real setup program built by mksetup:
// its record is unlocked from the file, the file is opened as the input archive
// through the runtime's own archive code, and the installation goes to a
// scratch folder with scratch shell folders. Everything is put back afterwards.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/setup_archive.h"

// Host paths given by the build.
std::string DemoSetupPath();     // the demo setup (ENGINE_DEMO_SETUP), Windows form
std::string DemoFilesFolder();   // the demo payload (ENGINE_DEMO_FILES)
std::string DemoProgramPath();   // Cindervane.exe (CINDERVANE_PROGRAM)

// Copies the setup's record container over the program's record and unlocks it.
bool LoadRecordFromSetup(const std::string& setupPath);

// The uninstall key of the record's product.
std::string UninstallKeyOf(const std::string& productName);

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the setup as the input archive with its record; installs go to
  // Scratch()\Brenvaldt unless the test sets the installation directory itself.
  void UseSetup(const std::string& setupPath);
  // Installed path of file index (the worker's rule).
  std::string InstalledPath(int index) const;
  std::string FileName(int index) const;
  // The bytes the file should have: the packaged source file.
  std::vector<char> SourceBytes(int index) const;
  // Index of the "File%d" entry of that kind with the largest unpacked size, or -1.
  int LargestEntryOfKind(int kind) const;
  bool AnyShortcutExists() const;
  const std::string& Scratch() const { return scratch_; }

  SetupRecord savedRecord_;
  std::unique_ptr<RedirectedShellFolders> folders_;
  std::unique_ptr<RegistrySnapshot> uninstallKey_;
  std::string scratch_;
  // The setup's own reader, which the worker extracts from.
  ArchiveReader& archive_ = SetupArchive();
};
