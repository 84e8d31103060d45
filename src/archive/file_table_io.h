// Reading a format-2 setup's file table and its files' data from an open
// archive: the FILETABLE entry decoded and checked, and one row's range of
// PAYLOAD decoded or copied, its size and CRC-32 checked.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "archive/file_table.h"

// A table read from an archive: the decoded bytes (owned, malloc'd) and the
// checked view into them.
struct LoadedFileTable {
  uint8_t* bytes = nullptr;
  FileTableView view;
};
// Reads FILETABLE from reader, checks it (against PAYLOAD's size and, when
// marker is not null, against the record's marker) and fills table. Anything
// table held before is freed first. A missing entry is TableStatus::BadHeader.
TableStatus LoadFileTable(ArchiveReader& reader, const TableMarker* marker, LoadedFileTable* table);
// The same for an archive that carries the table without PAYLOAD (the
// uninstaller's): the table is checked against the payload size its own header
// names and, when marker is not null, against the marker. Its rows' data
// cannot be read from that archive.
TableStatus LoadCarriedFileTable(ArchiveReader& reader, const TableMarker* marker, LoadedFileTable* table);
// Frees the table's bytes; the view becomes empty.
void FreeFileTable(LoadedFileTable* table);

// Writes row's data from reader's PAYLOAD into the file at path (created or
// replaced; hooks.overwrite as for ExtractEntry): decodes or copies its range,
// then checks the bytes written against the row's size and CRC-32 (either one
// differing is DamagedData). The decode hooks see the progress as in ExtractEntry.
TransferOutcome ExtractTableRow(ArchiveReader& reader, const TableFile& row, const char* path,
                                const TransferHooks& hooks = TransferHooks());
// The same into a destination its caller holds open (a sink, for one): nothing
// is created or closed. reached: the row was found in PAYLOAD, so that
// ExtractTableRow would have created its file.
TransferOutcome ExtractTableRowTo(ArchiveReader& reader, const TableFile& row, const StreamEndpoint& destination,
                                  const StreamHooks& hooks, bool* reached);
// The same into memory of capacity bytes (never written past).
TransferOutcome ReadTableRowToMemory(ArchiveReader& reader, const TableFile& row, void* buffer, uint32_t capacity);
