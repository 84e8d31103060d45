// The packager's side of the file table: rows in, the table's bytes out.
// Linked by the packager and the tests only, never by the runtime.
#include "archive/file_table_writer.h"

#include <algorithm>
#include <map>

#include "codec/crc32.h"
#include "platform/byte_order.h"

namespace {

// The name pool: offset 0 holds the empty name, every other name once.
class NamePool {
 public:
  // Byte 0 is a lone NUL, so offset 0 reads as the empty name and no other name can get it.
  NamePool() { bytes_.push_back(0); }
  // Returns the offset of the name's first byte in the pool, and a name seen before gets its first
  // offset back. Example: Add("a") gives 1 and makes the bytes 0,'a',0; Add("bc") then gives 3; a
  // second Add("a") gives 1 again.
  uint32_t Add(const std::string& name) {
    if (name.empty()) return 0;
    auto found = offsets_.find(name);
    if (found != offsets_.end()) return found->second;
    uint32_t offset = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    offsets_.emplace(name, offset);
    return offset;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  // Maps each stored name to its offset, and is used only for lookups.
  std::map<std::string, uint32_t> offsets_;
};

}  // namespace

// Lays out the header, then all folder rows, then file rows, then shortcut rows, then the name
// pool, in one buffer. The header is filled last because its sizes and CRC need the rows and the
// pool finished.
std::vector<uint8_t> EncodeFileTable(const FileTableInput& input) {
  NamePool pool;
  const size_t folders = input.folders.size(), files = input.files.size(), shortcuts = input.shortcuts.size();
  // Example: 2 folders, 3 files and no shortcuts take 2 * TableFolderSize + 3 * TableFileSize
  // bytes.
  const size_t rowsSize = TableFolderSize * folders + TableFileSize * files + TableShortcutSize * shortcuts;
  // Zero-filled, so any row byte that no field covers stays 0.
  std::vector<uint8_t> rows(rowsSize, 0);
  uint8_t* at = rows.data();
  for (const TableFolderInput& folder : input.folders) {
    StoreLe32(at + FolderFieldAt::parent, folder.parent);
    StoreLe32(at + FolderFieldAt::name, pool.Add(folder.name));
    StoreLe32(at + FolderFieldAt::attributes, folder.attributes);
    StoreLe32(at + FolderFieldAt::flags, folder.flags);
    at += TableFolderSize;
  }
  for (const TableFileInput& file : input.files) {
    StoreLe32(at + FileFieldAt::folder, file.folder);
    StoreLe32(at + FileFieldAt::name, pool.Add(file.name));
    at[FileFieldAt::kind] = static_cast<uint8_t>(file.kind);
    at[FileFieldAt::role] = static_cast<uint8_t>(file.role);
    StoreLe32(at + FileFieldAt::offset, file.offset);
    StoreLe32(at + FileFieldAt::packedSize, file.packedSize);
    StoreLe32(at + FileFieldAt::size, file.size);
    StoreLe32(at + FileFieldAt::attributes, file.attributes);
    // The time field is 8 bytes, low word first.
    StoreLe32(at + FileFieldAt::time, file.timeLow);
    StoreLe32(at + FileFieldAt::time + 4, file.timeHigh);
    StoreLe32(at + FileFieldAt::crc, file.crc);
    at += TableFileSize;
  }
  for (const TableShortcutInput& shortcut : input.shortcuts) {
    at[ShortcutFieldAt::where] = static_cast<uint8_t>(shortcut.where);
    StoreLe32(at + ShortcutFieldAt::name, pool.Add(shortcut.name));
    StoreLe32(at + ShortcutFieldAt::target, shortcut.target);
    StoreLe32(at + ShortcutFieldAt::arguments, pool.Add(shortcut.arguments));
    // A negative index keeps its bits, so -1 is stored as 0xFFFFFFFF.
    StoreLe32(at + ShortcutFieldAt::iconIndex, static_cast<uint32_t>(shortcut.iconIndex));
    at += TableShortcutSize;
  }

  // The pool is complete only here, once every row has added its names, so its size and bytes are
  // taken now.
  const std::vector<uint8_t>& names = pool.Bytes();
  std::vector<uint8_t> table(TableHeaderSize + rows.size() + names.size(), 0);
  std::copy(rows.begin(), rows.end(), table.begin() + TableHeaderSize);
  std::copy(names.begin(), names.end(), table.begin() + TableHeaderSize + rows.size());
  uint8_t* header = table.data();
  StoreLe32(header + TableHeaderAt::magic, TableMagic);
  StoreLe16(header + TableHeaderAt::version, TableVersion);
  StoreLe16(header + TableHeaderAt::headerSize, static_cast<uint16_t>(TableHeaderSize));
  StoreLe32(header + TableHeaderAt::tableSize, static_cast<uint32_t>(table.size()));
  StoreLe32(header + TableHeaderAt::folderCount, static_cast<uint32_t>(folders));
  StoreLe32(header + TableHeaderAt::fileCount, static_cast<uint32_t>(files));
  StoreLe32(header + TableHeaderAt::shortcutCount, static_cast<uint32_t>(shortcuts));
  StoreLe32(header + TableHeaderAt::namePoolSize, static_cast<uint32_t>(names.size()));
  StoreLe32(header + TableHeaderAt::payloadSize, input.payloadSize);
  // The CRC covers the header up to the tableCrc field and every byte after the header, leaving
  // out the header's bytes from tableCrc to its end. Every other header field must be stored
  // before this.
  uint32_t crc = Crc32Update(0, header, TableHeaderAt::tableCrc);
  crc = Crc32Update(crc, header + TableHeaderSize, table.size() - TableHeaderSize);
  StoreLe32(header + TableHeaderAt::tableCrc, crc);
  return table;
}

// The marker's CRC runs over the whole table as stored, tableCrc field included, unlike the
// table's own CRC.
TableMarker MarkerOfTable(const std::vector<uint8_t>& table) {
  TableMarker marker = {};
  marker.format = TableFormatNumber;
  marker.flags = 0;
  marker.tableCrc = Crc32Update(0, table.data(), table.size());
  marker.tableSize = static_cast<uint32_t>(table.size());
  // A table shorter than the header gives a fileCount of 0 instead of a read past its end.
  marker.fileCount = table.size() >= TableHeaderSize ? LoadLe32(table.data() + TableHeaderAt::fileCount) : 0;
  return marker;
}
