// The fixture of the shell and registry tests: each test fills the program's
// record with the usual values and gets the record back, and no installation
// directory, after it.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "engine/install_worker.h"

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = WritableProgramRecord();
    FillRecord(RecordValues());
  }
  void TearDown() override {
    WritableProgramRecord() = saved_;
    SetInstallDir("");
  }
  SetupRecord saved_;
};

// What the program's record installs into InstallDir (built anew on each call).
inline const InstallTable& RecordTable() {
  static InstallTable table;
  BuildInstallTable(WritableProgramRecord(), InstallDir(), &table);
  return table;
}
