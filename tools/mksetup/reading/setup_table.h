// The file table of a format-2 setup, for the reading commands: which format
// a setup is, its table loaded and checked by the runtime's own code, and each
// row's installed path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/file_table.h"
#include "archive/file_table_io.h"
#include "reading/setup_reader.h"

// Format 2: the record carries a table marker (sound or not) and the archive
// holds FILETABLE. Anything else reads as format 1, as the runtime reads it.
bool IsFormatTwo(const SetupContents& setup);

// A setup's table, loaded from its archive and checked against its record's
// marker; the bytes are freed with the value.
class SetupTable {
 public:
  SetupTable() = default;
  SetupTable(const SetupTable&) = delete;
  SetupTable& operator=(const SetupTable&) = delete;
  ~SetupTable() { FreeFileTable(&loaded_); }

  // Loads the table of setup; false, with *error worded for the user, when the
  // marker is damaged or the table is missing or refused.
  bool Load(const SetupContents& setup, std::string* error);
  const FileTableView& View() const { return loaded_.view; }
  // Folder index's path below the installation folder, "/"-separated ("" for
  // folder 0), and a file row's ("bin/app.exe"); UTF-8 as the table holds them.
  const std::string& FolderPath(uint32_t index) const { return folderPaths_[index]; }
  std::string FilePath(uint32_t index) const;
  // Rows that reuse an earlier row's data (an identical file stored once).
  uint32_t SharedRows() const;
  // The marker's values.
  const TableMarker& Marker() const { return marker_; }

 private:
  LoadedFileTable loaded_;
  TableMarker marker_ = {};
  std::vector<std::string> folderPaths_;
};

// "empty", "stored", "lzhuf" or "deflate".
const char* RowKindName(RowKind kind);
// "main program", "help" or "".
const char* FileRoleName(FileRole role);
// "Programs", "Startup" or "Desktop".
const char* ShortcutPlaceName(ShortcutPlace place);
