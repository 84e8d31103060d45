/*
 * Loads and interprets the file table of a format-2 setup for the reading commands. IsFormatTwo
 * decides the format from the record's marker and a non-inline FILETABLE entry. SetupTable::Load
 * reads the marker, opens the archive, loads and checks the table through the runtime's loader,
 * then builds a path for every folder. FilePath and SharedRows use the loaded view and those
 * paths, so they are valid only after Load has succeeded. The name functions turn the table's
 * enums into display words.
 */
#include "reading/setup_table.h"

#include <memory>

#include "archive/archive.h"

namespace {

// Inline entries are skipped, so an inline record with the same name does not count as the entry.
bool HasEntry(const SetupContents& setup, const char* name) {
  for (const auto& e : setup.entries)
    if (e.kind != Inline && e.name == name) return true;
  return false;
}

}  // namespace

bool IsFormatTwo(const SetupContents& setup) {
  if (!setup.recordFound || !HasEntry(setup, FileTableEntryName)) return false;
  // A null output only classifies the marker, so a damaged marker still counts as format 2, as it
  // does for the runtime; Load is what tells sound from damaged.
  return ReadTableMarker(setup.programRecord.formatMarker, nullptr) != MarkerKind::None;
}

bool SetupTable::Load(const SetupContents& setup, std::string* error) {
  // Freeing the previous table and clearing the paths first means a second Load on the same object
  // starts from nothing, and a failed one leaves no stale rows.
  FreeFileTable(&loaded_);
  folderPaths_.clear();
  if (ReadTableMarker(setup.programRecord.formatMarker, &marker_) != MarkerKind::Table) {
    *error = "the record's file table marker is damaged";
    return false;
  }
  auto archive = std::make_unique<ArchiveReader>();
  if (!OpenInputArchive(*archive, setup.path.c_str())) {
    *error = "the archive cannot be opened";
    return false;
  }
  // The archive is closed right after loading, before the status is tested, so every path out of
  // Load releases it.
  TableStatus status = LoadFileTable(*archive, &marker_, &loaded_);
  CloseArchive(*archive);
  if (status != TableStatus::Ok) {
    *error = TableStatusText(status);
    return false;
  }
  // Parents come before their children in a checked table.
  const FileTableView& view = loaded_.view;
  // Folder 0 stays "" because resize fills with empty strings and the loop starts at 1. Each
  // parent's path must already be built; for example, folder 1 "bin" with parent 0 gives "bin",
  // and folder 2 "x" with parent 1 gives "bin/x".
  folderPaths_.resize(view.folderCount);
  for (uint32_t i = 1; i < view.folderCount; ++i) {
    TableFolder folder = TableFolderAt(view, i);
    const std::string& parent = folderPaths_[folder.parent];
    folderPaths_[i] = parent.empty() ? folder.name : parent + "/" + folder.name;
  }
  return true;
}

std::string SetupTable::FilePath(uint32_t index) const {
  TableFile file = TableFileAt(loaded_.view, index);
  // A file in folder 0 gets its bare name; any other file gets its folder's path, a slash and its
  // name.
  const std::string& folder = folderPaths_[file.folder];
  return folder.empty() ? std::string(file.name) : folder + "/" + file.name;
}

uint32_t SetupTable::SharedRows() const {
  // Rows are in PAYLOAD order: one that starts before the end of the data so
  // far can only repeat an earlier range (the table's check made sure of it).
  uint64_t end = 0;
  uint32_t shared = 0;
  for (uint32_t i = 0; i < loaded_.view.fileCount; ++i) {
    TableFile file = TableFileAt(loaded_.view, i);
    // Empty rows hold no data and take part in neither the count nor the running end.
    if (file.packedSize == 0) continue;
    // Example: rows at offset 0 of 100 bytes and at 100 of 50 bytes bring the end to 150; a row at
    // 40 of 20 bytes starts before 150, so it counts as shared and leaves the end unchanged.
    if (file.offset < end) {
      ++shared;
    } else {
      end = static_cast<uint64_t>(file.offset) + file.packedSize;
    }
  }
  return shared;
}

const char* RowKindName(RowKind kind) {
  switch (kind) {
    case RowKind::Empty: return "empty";
    case RowKind::Stored: return "stored";
    case RowKind::Lzhuf: return "lzhuf";
    case RowKind::Deflate: return "deflate";
  }
  // Reached only for a value outside the four enumerators, because every named case returns.
  return "unknown";
}

const char* FileRoleName(FileRole role) {
  // Roles other than main program and help give "", so callers print nothing for them.
  return role == FileRole::MainProgram ? "main program" : role == FileRole::Help ? "help" : "";
}

const char* ShortcutPlaceName(ShortcutPlace place) {
  return place == ShortcutPlace::Startup ? "Startup" : place == ShortcutPlace::Desktop ? "Desktop" : "Programs";
}
