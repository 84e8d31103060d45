/*
 * Loads the program's own file table from the setup archive once and keeps it, with its state, in
 * one file-wide record; ProgramTableView hands out its view only while Loaded, and
 * UnloadProgramTable frees it so the next load reads again. BuildRunTable turns a view into the
 * run's install table, in UTF-8 paths when asked and possible.
 */
#include "engine/program_table.h"

#include "archive/file_table_io.h"
#include "engine/file_calls.h"
#include "engine/setup_archive.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

struct ProgramTable {
  ProgramTableState state = ProgramTableState::NotLoaded;
  LoadedFileTable table;
} program;

}  // namespace

ProgramTableState LoadProgramTable(bool carried) {
  // Any state but NotLoaded is kept: a refused or absent table is not read again until
  // UnloadProgramTable.
  if (program.state != ProgramTableState::NotLoaded) return program.state;
  TableMarker marker;
  MarkerKind kind = ReadTableMarker(ProgramRecord().formatMarker, &marker);
  if (kind == MarkerKind::None) return program.state = ProgramTableState::None;
  TableStatus status = TableStatus::BadHeader;
  if (kind == MarkerKind::Table) {
    // The setup's reader, opened for this alone when nobody has it open.
    ArchiveReader& reader = SetupArchive();
    // True when the reader is opened here and so closed here; a reader already open is left open.
    bool opened = reader.file == INVALID_HANDLE_VALUE;
    if (!opened || OpenInputArchive(reader, nullptr)) {
      status = carried ? LoadCarriedFileTable(reader, &marker, &program.table)
                       : LoadFileTable(reader, &marker, &program.table);
      if (opened) CloseArchive(reader);
    }
  }
  if (status == TableStatus::Ok) return program.state = ProgramTableState::Loaded;
  LogLine(LogTableRefused, TableStatusText(status));
  return program.state = ProgramTableState::Refused;
}

const FileTableView* ProgramTableView() {
  return program.state == ProgramTableState::Loaded ? &program.table.view : nullptr;
}

void UnloadProgramTable() {
  FreeFileTable(&program.table);
  program.state = ProgramTableState::NotLoaded;
}

TableStatus BuildRunTable(const SetupRecord& record, const FileTableView* view, const char* dir, bool utf8,
                          InstallTable* table) {
  char utf8Dir[InstallPathSize];
  if (utf8 && view != nullptr && AnsiPathToUtf8(dir, utf8Dir, sizeof utf8Dir)) {
    TableStatus status = BuildUtf8InstallTable(record, view, utf8Dir, table);
    // An Ok build that did not come out UTF-8 falls through to the ANSI build, as does a folder
    // that fails to convert.
    if (status != TableStatus::Ok || table->utf8) return status;
  }
  return BuildInstallTable(record, view, dir, table);
}
