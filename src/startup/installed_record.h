// The setup record of an installed copy, read from its uninstaller: a copy of
// the setup program that installed it, whose MAIN entry holds that setup's
// record container. Read only; the running program's own record is not touched.
#pragma once

#include "archive/file_table_io.h"
#include "startup/setup_record.h"

enum class InstalledRecordStatus {
  Read,           // record holds the installed copy's record, deciphered
  CannotOpen,     // the file is not there or cannot be read
  NotASetup,      // no archive directory, or no MAIN entry as the runtime stores it
  NoRecord,       // MAIN holds no record container
  UnknownLayout,  // a container of another length (a later layout), or one whose
                  // fields do not hold together (damaged)
};

// Reads the record of the setup program at path into *record; it opens and
// closes the file as an archive of its own. One call at a time: the reader it
// uses lives in static storage.
InstalledRecordStatus ReadInstalledRecord(const char* path, SetupRecord* record);
// A few words on a status for the log ("its record is of an unknown layout").
const char* InstalledRecordStatusText(InstalledRecordStatus status);
// Reads the file table that the uninstaller at path carries for record (read
// by ReadInstalledRecord) into *table. Ok with an empty table when record has
// no table marker; otherwise the table's status (a damaged marker: BadHeader).
TableStatus ReadInstalledFileTable(const char* path, const SetupRecord& record, LoadedFileTable* table);
