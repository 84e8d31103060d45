// The file table this program carries when its record has a table marker:
// the setup's in its archive beside PAYLOAD, the uninstaller's alone (it
// installs nothing). Loaded once, checked against the record's marker.
#pragma once

#include "archive/file_table.h"
#include "startup/install_table.h"

// What the program's record says about a table, once LoadProgramTable ran.
enum class ProgramTableState : uint8_t {
  NotLoaded,
  None,     // no marker: the record's list is the whole product
  Loaded,   // ProgramTableView() holds it
  Refused,  // a damaged marker, or a table missing or refused (logged)
};

// Loads the table of this program's record from its own file. carried: the
// file is an uninstaller, whose archive holds the table without PAYLOAD. The
// state it ends in; a second call loads nothing again.
ProgramTableState LoadProgramTable(bool carried);
// The loaded table, or null when there is none.
const FileTableView* ProgramTableView();
// Frees the loaded table: the next LoadProgramTable reads the record's again
// (the worker's tests, which install one setup after another in one process).
void UnloadProgramTable();

// The table of record (and its file table view) installed into the ANSI
// folder dir: with UTF-8 paths (the folder converted) when utf8 asks for them
// and the table can have them, else in code page 1252 as always. The worker
// builds its run's and the installed copy's tables so, the uninstaller the
// one it removes.
TableStatus BuildRunTable(const SetupRecord& record, const FileTableView* view, const char* dir, bool utf8,
                          InstallTable* table);
