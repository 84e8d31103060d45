// Decodes arbitrary bytes as a file table followed by its PAYLOAD, and reads
// every row of a table that checks out from an archive made of the two. No
// input may make the table's checks, its accessors or the row reads go outside
// a buffer.
//
// The input is the table's bytes (as many as its header's tableSize says)
// then PAYLOAD. Each input is decoded twice: as it is, and with its header's
// PAYLOAD size and CRC made to agree, so that mutations reach the rows.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_table.h"
#include "archive/file_table_io.h"
#include "archive/file_table_writer.h"
#include "codec/crc32.h"
#include "platform/byte_order.h"
#include "platform/unicode_text.h"

namespace {

// Rows read per input, and the room of a memory read: enough to reach every
// path of the code without making one input slow.
constexpr uint32_t RowsRead = 64;
constexpr uint32_t MemoryCap = 1u << 16;

std::string dir;

void RemoveScratch() {
  for (const char* name : {"/setup", "/out"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

void MakeScratch() {
  if (!dir.empty()) return;
  char shm[] = "/dev/shm/table_fuzz_XXXXXX";
  char tmp[] = "/tmp/table_fuzz_XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  if (made == nullptr) abort();
  dir = made;
  atexit(RemoveScratch);
}

// Every accessor over a checked view; what a checked view promises is checked too.
void WalkView(const FileTableView& view) {
  char path[4096];
  for (uint32_t i = 0; i < view.folderCount; ++i) {
    TableFolder folder = TableFolderAt(view, i);
    if (i > 0 && (folder.parent >= i || CheckTableName(folder.name, strlen(folder.name)) != NameFault::None)) abort();
    TableFolderPath(view, i, path, sizeof path);
    // A checked name is UTF-8 of at most MaxNameUnits units: the runtime's
    // buffer of that many (and its NUL) holds it.
    uint16_t wide[MaxNameUnits + 1];
    if (i > 0 && Utf8ToUtf16(folder.name, strlen(folder.name), wide, MaxNameUnits + 1, nullptr) != TextStatus::Ok)
      abort();
  }
  uint32_t mains = 0;
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    TableFile file = TableFileAt(view, i);
    if (file.folder >= view.folderCount || static_cast<uint64_t>(file.offset) + file.packedSize > view.payloadSize)
      abort();
    if (file.role == FileRole::MainProgram) ++mains;
    if (i > 0 && SameNameIgnoringCase(file.name, TableFileAt(view, i - 1).name) &&
        file.folder == TableFileAt(view, i - 1).folder)
      abort();
  }
  if (mains > 1) abort();
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    TableShortcut shortcut = TableShortcutAt(view, i);
    if (shortcut.target != NoIndex && shortcut.target >= view.fileCount) abort();
    (void)strlen(shortcut.arguments);
  }
}

// The table and PAYLOAD as a setup's archive, and every row read from it.
void ReadRows(const uint8_t* table, uint32_t tableSize, const uint8_t* payload, uint32_t payloadSize) {
  static ArchiveWriter writer;
  static ArchiveReader reader;
  const std::string setup = dir + "/setup";
  if (!CreateOutputArchive(writer, setup.c_str())) return;
  AddMemoryEntry(writer, table, tableSize, FileTableEntryName, 0);
  AddMemoryEntry(writer, payload, payloadSize, PayloadEntryName, 0);
  CloseArchive(writer);
  if (!OpenInputArchive(reader, setup.c_str())) abort();
  std::vector<uint8_t> bytes(table, table + tableSize);
  LoadedFileTable loaded;
  TableMarker marker = MarkerOfTable(bytes);
  if (LoadFileTable(reader, &marker, &loaded) != TableStatus::Ok) abort();
  std::vector<uint8_t> memory(MemoryCap);
  const std::string out = dir + "/out";
  for (uint32_t i = 0; i < loaded.view.fileCount && i < RowsRead; ++i) {
    TableFile row = TableFileAt(loaded.view, i);
    // Exactly the room given, so that the sanitizer sees a write past it.
    uint32_t room = row.size < MemoryCap ? row.size : MemoryCap;
    std::vector<uint8_t> exact(room > 0 ? room : 1);
    TransferOutcome read = ReadTableRowToMemory(reader, row, exact.data(), room);
    if (read.status == TransferStatus::Done && read.written != row.size) abort();
    if (i < 8) ExtractTableRow(reader, row, out.c_str());
  }
  FreeFileTable(&loaded);
  CloseArchive(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakeScratch();
  if (size > MaxTableSize) return 0;
  FileTableView view;
  uint32_t tableSize = size >= TableHeaderSize ? LoadLe32(data + TableHeaderAt::tableSize) : 0;
  if (tableSize < TableHeaderSize || tableSize > size) {
    DecodeFileTable(data, static_cast<uint32_t>(size), 0, &view);
    return 0;
  }
  const uint32_t payloadSize = static_cast<uint32_t>(size - tableSize);
  if (DecodeFileTable(data, tableSize, payloadSize, &view) == TableStatus::Ok) WalkView(view);

  std::vector<uint8_t> table(data, data + tableSize);
  StoreLe32(table.data() + TableHeaderAt::payloadSize, payloadSize);
  uint32_t crc = Crc32Update(0, table.data(), TableHeaderAt::tableCrc);
  crc = Crc32Update(crc, table.data() + TableHeaderSize, tableSize - TableHeaderSize);
  StoreLe32(table.data() + TableHeaderAt::tableCrc, crc);
  if (DecodeFileTable(table.data(), tableSize, payloadSize, &view) != TableStatus::Ok) return 0;
  WalkView(view);
  ReadRows(table.data(), tableSize, data + tableSize, payloadSize);
  return 0;
}
