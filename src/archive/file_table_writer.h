// Writing a file table: the packager fills the rows and gets the table's
// bytes, laid out as archive/file_table.h says. Linked by the packager and the
// tests, never by the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/file_table.h"

struct TableFolderInput {
  uint32_t parent = NoIndex;  // NoIndex for folder 0 only
  std::string name;           // UTF-8; empty for folder 0
  uint32_t attributes = 0;
  uint32_t flags = 0;
};
struct TableFileInput {
  uint32_t folder = 0;
  std::string name;
  RowKind kind = RowKind::Empty;
  FileRole role = FileRole::None;
  uint32_t offset = 0;
  uint32_t packedSize = 0;
  uint32_t size = 0;
  uint32_t attributes = 0;
  uint32_t timeLow = 0;
  uint32_t timeHigh = 0;
  uint32_t crc = 0;
};
struct TableShortcutInput {
  ShortcutPlace where = ShortcutPlace::Programs;
  std::string name;
  uint32_t target = NoIndex;
  std::string arguments;
  int32_t iconIndex = 0;
};
struct FileTableInput {
  std::vector<TableFolderInput> folders;  // folder 0 first; parents before children
  std::vector<TableFileInput> files;      // in PAYLOAD order
  std::vector<TableShortcutInput> shortcuts;
  uint32_t payloadSize = 0;
};
// The table's bytes (names pooled, each distinct name once). It checks nothing:
// the caller runs DecodeFileTable on the result before it is stored.
std::vector<uint8_t> EncodeFileTable(const FileTableInput& input);
// The marker of a table's bytes.
TableMarker MarkerOfTable(const std::vector<uint8_t>& table);
