// The file table of a format-2 setup: its marker, the checks of a decoded
// table, its rows, and the rules of the names it may hold. Linked into the
// runtime: no STL, no exceptions; the one allocation (the index of the
// duplicate check) is malloc'd and freed before DecodeFileTable returns.
#include "archive/file_table.h"

#include <cstdlib>
#include <cstring>

#include "codec/block_stream.h"
#include "codec/crc32.h"
#include "platform/byte_order.h"
#include "platform/unicode_text.h"

// --- The marker -----------------------------------------------------------------

MarkerKind ReadTableMarker(const uint8_t* bytes, TableMarker* marker) {
  // ReadTableMarker: a marker of all zero bytes means no table was written, and it is reported as
  // None with a zeroed marker before any field is decoded. Any other marker is decoded first and
  // then judged.
  bool allZero = true;
  for (size_t i = 0; i < TableMarkerSize; ++i)
    if (bytes[i] != 0) allZero = false;
  TableMarker read = {};
  if (allZero) {
    if (marker != nullptr) *marker = read;
    return MarkerKind::None;
  }
  read.format = LoadLe16(bytes + 4);
  read.flags = LoadLe16(bytes + 6);
  read.tableCrc = LoadLe32(bytes + 8);
  read.tableSize = LoadLe32(bytes + 12);
  read.fileCount = LoadLe32(bytes + 16);
  // The decoded fields are handed back even when the marker turns out Damaged, so a caller can
  // still report what it held.
  if (marker != nullptr) *marker = read;
  // A marker whose sizes no table can have is as damaged as a wrong magic.
  if (LoadLe32(bytes) != TableMarkerMagic || read.format != TableFormatNumber || !MarkerFlagsValid(read.flags) ||
      read.tableSize < TableHeaderSize || read.tableSize > MaxTableSize || read.fileCount > MaxTableFiles)
    return MarkerKind::Damaged;
  return MarkerKind::Table;
}

// MarkerFlagsValid refuses bits outside the scope mask and the per-user bit, and refuses a scope
// with every scope bit set. The per-user default is accepted only when the scope is
// MarkerScopeEither.
bool MarkerFlagsValid(uint16_t flags) {
  uint16_t scope = flags & MarkerScopeMask;
  if ((flags & ~(MarkerScopeMask | MarkerDefaultPerUser)) != 0 || scope == MarkerScopeMask) return false;
  return (flags & MarkerDefaultPerUser) == 0 || scope == MarkerScopeEither;
}

// WriteTableMarker uses the same offsets that ReadTableMarker reads, and it always writes the
// magic at offset 0, so a written marker reads back as Table only when its fields pass the checks
// there.
void WriteTableMarker(const TableMarker& marker, uint8_t* bytes) {
  StoreLe32(bytes, TableMarkerMagic);
  StoreLe16(bytes + 4, marker.format);
  StoreLe16(bytes + 6, marker.flags);
  StoreLe32(bytes + 8, marker.tableCrc);
  StoreLe32(bytes + 12, marker.tableSize);
  StoreLe32(bytes + 16, marker.fileCount);
}

// --- Names ------------------------------------------------------------------------

namespace {

// The Unicode characters of code page 1252's bytes 0x80..0x9F; 0 where the
// code page defines none.
const uint16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98..9F
};

// The code page 1252 byte of a character, or -1 when the code page has none.
int ToCodePage1252(uint32_t code) {
  // Below 0x80 the code is ASCII, and 0xA0..0xFF is Latin-1. Both map to the same byte value, so
  // 'A' becomes 0x41 and U+00E9 becomes 0xE9.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  if (code < 0xA0) return -1;  // C1 controls: the code page puts printable characters there
  // For the bytes 0x80..0x9F the table is scanned: U+20AC is found at k = 0 and gives 0x80. A
  // character that is not in the table, such as U+4E00, falls through to -1.
  for (int k = 0; k < 32; ++k)
    if (Cp1252High[k] == code) return 0x80 + k;
  return -1;
}

// SameLetters uppercases only ASCII a..z in text, so word must already be uppercase. The lengths
// must match, so "CONX" never equals "CON".
bool SameLetters(const char* text, size_t length, const char* word) {
  if (strlen(word) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (c != word[i]) return false;
  }
  return true;
}

// True when the part of a name before its first dot, trailing spaces
// dropped, is a device: Windows opens the device for "con.txt" or "NUL .x".
bool IsDeviceName(const char* name, size_t length) {
  // base becomes the length of the part before the first dot, trailing spaces removed. For "NUL
  // .x" it goes 4 and then 3, so "NUL" is compared.
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : devices)
    if (SameLetters(name, base, device)) return true;
  // COM and LPT with a digit, or with the superscripts ¹ ² ³ (UTF-8 C2 B9/B2/B3),
  // which Windows takes for the same devices.
  if (base != 4 && base != 5) return false;
  // Reaching here means base is 4 or 5, so at least 4 or 5 bytes exist, and reading tail[0] and
  // tail[1] stays inside the name.
  if (!SameLetters(name, 3, "COM") && !SameLetters(name, 3, "LPT")) return false;
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(name) + 3;
  // Any ASCII digit 0..9 after COM or LPT counts, for example "com1.log" or "LPT0".
  if (base == 4) return tail[0] >= '0' && tail[0] <= '9';
  // The five-byte case is COM or LPT followed by the two UTF-8 bytes of one superscript.
  return tail[0] == 0xC2 && (tail[1] == 0xB9 || tail[1] == 0xB2 || tail[1] == 0xB3);
}

}  // namespace

// CheckTableName checks in a fixed order. The byte limit comes first, so the decode loop is
// bounded. "." and ".." are reported as DotName before the trailing-dot rule could claim them.
NameFault CheckTableName(const char* name, size_t length) {
  if (length == 0) return NameFault::Empty;
  if (length > MaxNameBytes) return NameFault::TooLong;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
    return NameFault::DotName;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  size_t at = 0, units = 0;
  while (at < length) {
    // DecodeUtf8Char moves at past one character, so the loop ends once every byte has been
    // decoded or a bad sequence has been found.
    uint32_t code = DecodeUtf8Char(bytes, length, &at);
    if (code == InvalidUtf8) return NameFault::BadEncoding;
    // Control characters and the nine reserved ASCII characters are refused. Characters from 0x80
    // up pass this test.
    if (code < 0x20 || (code < 0x80 && strchr("<>:\"/\\|?*", static_cast<int>(code)) != nullptr))
      return NameFault::ForbiddenChar;
    // A character from U+10000 up takes a surrogate pair in UTF-16. A name of 128 four-byte
    // characters is 512 bytes and counts 256 units.
    units += code >= 0x10000 ? 2 : 1;
  }
  // Windows limits a component in UTF-16 units, whatever the UTF-8 length.
  if (units > MaxNameUnits) return NameFault::TooLong;
  // Only the last byte is tested. A multibyte character never ends in '.' or ' ', because its
  // continuation bytes are all 0x80 or above.
  if (name[length - 1] == '.' || name[length - 1] == ' ') return NameFault::TrailingDotSpace;
  if (IsDeviceName(name, length)) return NameFault::DeviceName;
  return NameFault::None;
}

// NameFaultText gives a phrase that follows a name in a message, for example "x." plus "ends with
// a dot or a space".
const char* NameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None:
      return "is a valid name";
    case NameFault::Empty:
      return "is empty";
    case NameFault::DotName:
      return "is \".\" or \"..\"";
    case NameFault::ForbiddenChar:
      return "holds one of < > : \" / \\ | ? * or a control character";
    case NameFault::TrailingDotSpace:
      return "ends with a dot or a space";
    case NameFault::DeviceName:
      return "names a device";
    case NameFault::TooLong:
      return "is longer than 255 UTF-16 units";
    case NameFault::BadEncoding:
      return "is not valid UTF-8";
  }
  // This is reached only for a value outside the enumerators.
  return "is refused";
}

bool SameNameIgnoringCase(const char* first, const char* second) { return CompareNamesIgnoringCase(first, second) == 0; }

// NameToCodePage1252 fails as soon as one character has no code page 1252 byte or the next byte
// would leave no room for the final NUL. A name of n characters needs size of at least n + 1.
bool NameToCodePage1252(const char* name, char* text, size_t size) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  size_t length = strlen(name), at = 0, out = 0;
  while (at < length) {
    int byte = ToCodePage1252(DecodeUtf8Char(bytes, length, &at));
    if (byte < 0 || out + 1 >= size) return false;
    text[out++] = static_cast<char>(byte);
  }
  // An empty name skips the loop, so size is checked here before the NUL is stored.
  if (size == 0) return false;
  text[out] = '\0';
  return true;
}

// --- Rows --------------------------------------------------------------------------

TableFolder TableFolderAt(const FileTableView& view, uint32_t index) {
  // TableFolderAt does no bounds checks. index must be below folderCount, and the name points into
  // the pool at the stored offset, so the view must come from a successful DecodeFileTable.
  const uint8_t* row = view.folders + static_cast<size_t>(index) * TableFolderSize;
  TableFolder folder;
  folder.parent = LoadLe32(row + FolderFieldAt::parent);
  folder.name = view.pool + LoadLe32(row + FolderFieldAt::name);
  folder.attributes = LoadLe32(row + FolderFieldAt::attributes);
  folder.flags = LoadLe32(row + FolderFieldAt::flags);
  return folder;
}

// TableFileAt is the same kind of unchecked row read. The 64-bit time is split into two 32-bit
// halves, with the low half first.
TableFile TableFileAt(const FileTableView& view, uint32_t index) {
  const uint8_t* row = view.files + static_cast<size_t>(index) * TableFileSize;
  TableFile file;
  file.folder = LoadLe32(row + FileFieldAt::folder);
  file.name = view.pool + LoadLe32(row + FileFieldAt::name);
  file.kind = static_cast<RowKind>(row[FileFieldAt::kind]);
  file.role = static_cast<FileRole>(row[FileFieldAt::role]);
  file.offset = LoadLe32(row + FileFieldAt::offset);
  file.packedSize = LoadLe32(row + FileFieldAt::packedSize);
  file.size = LoadLe32(row + FileFieldAt::size);
  file.attributes = LoadLe32(row + FileFieldAt::attributes);
  file.timeLow = LoadLe32(row + FileFieldAt::time);
  file.timeHigh = LoadLe32(row + FileFieldAt::time + 4);
  file.crc = LoadLe32(row + FileFieldAt::crc);
  return file;
}

// In a shortcut row, target is a file index or NoIndex. arguments points into the pool like a name
// does.
TableShortcut TableShortcutAt(const FileTableView& view, uint32_t index) {
  const uint8_t* row = view.shortcuts + static_cast<size_t>(index) * TableShortcutSize;
  TableShortcut shortcut;
  shortcut.where = static_cast<ShortcutPlace>(row[ShortcutFieldAt::where]);
  shortcut.name = view.pool + LoadLe32(row + ShortcutFieldAt::name);
  shortcut.target = LoadLe32(row + ShortcutFieldAt::target);
  shortcut.arguments = view.pool + LoadLe32(row + ShortcutFieldAt::arguments);
  shortcut.iconIndex = static_cast<int32_t>(LoadLe32(row + ShortcutFieldAt::iconIndex));
  return shortcut;
}

// Example: folder 2 named "b" has parent 1 named "a", whose parent is 0. The first walk gives a
// length of 1, then 1 + 1 + 1 = 3. The second walk writes "b" at 2, then '\' at 1 and "a" at 0,
// which gives "a\b".
bool TableFolderPath(const FileTableView& view, uint32_t index, char* text, size_t size) {
  if (size == 0 || index >= view.folderCount) return false;
  // The length first, then the names from the end backwards; a checked view's
  // parents come before their children, so the walk ends at folder 0.
  size_t length = 0;
  // Folder 0 has no name and stops both walks, so index 0 yields an empty string.
  for (uint32_t at = index; at != 0; at = TableFolderAt(view, at).parent)
    length += strlen(TableFolderAt(view, at).name) + (length > 0 ? 1 : 0);
  // The whole path and its NUL must fit; otherwise nothing is written and the result is false.
  if (length >= size) return false;
  text[length] = '\0';
  size_t end = length;
  for (uint32_t at = index; at != 0; at = TableFolderAt(view, at).parent) {
    const char* name = TableFolderAt(view, at).name;
    size_t n = strlen(name);
    // The separator is written into the slot left before the name that was written on the previous
    // pass.
    if (end < length) text[end] = '\\';
    end -= n;
    memcpy(text + end, name, n);
    if (end > 0) --end;
  }
  return true;
}

// --- Checking a table --------------------------------------------------------------

const char* TableStatusText(TableStatus status) {
  switch (status) {
    case TableStatus::Ok:
      return "the file table is sound";
    case TableStatus::TooLarge:
      return "the file table declares more than its limits allow";
    case TableStatus::BadHeader:
      return "the file table is missing or its header is damaged";
    case TableStatus::SizeMismatch:
      return "the file table's sizes do not match";
    case TableStatus::BadCrc:
      return "the file table is damaged (its check or its marker does not match)";
    case TableStatus::BadPool:
      return "the file table's name pool is damaged";
    case TableStatus::BadName:
      return "the file table holds a damaged or refused name";
    case TableStatus::BadFolder:
      return "the file table holds a damaged folder row";
    case TableStatus::BadFile:
      return "the file table holds a damaged file row";
    case TableStatus::BadRange:
      return "a file's data lie outside PAYLOAD or out of order";
    case TableStatus::BadShortcut:
      return "the file table holds a damaged shortcut row";
    case TableStatus::DuplicatePath:
      return "the file table names one path twice (ignoring case)";
  }
  return "the file table is damaged";
}

namespace {

// True when offset starts a name in the pool (the pool ends with a NUL, so the
// name ends inside it).
bool NameStartsAt(const FileTableView& view, uint32_t offset) {
  // NameStartsAt: CheckPool makes pool[0] a NUL, so offset 0 is the empty string. The preceding
  // NUL test keeps a field from pointing into the middle of a name.
  return offset < view.poolSize && (offset == 0 || view.pool[offset - 1] == '\0');
}

// Checks a name field: BadName unless it starts a name the rules accept.
TableStatus CheckNameField(const FileTableView& view, uint32_t offset) {
  // A name field at offset 0 passes NameStartsAt but then fails CheckTableName as Empty.
  if (!NameStartsAt(view, offset)) return TableStatus::BadName;
  const char* name = view.pool + offset;
  return CheckTableName(name, strlen(name)) == NameFault::None ? TableStatus::Ok : TableStatus::BadName;
}

// CheckHeader checks the overall size limits before any counts are read. The counts are limited
// too, before the product in expected is formed, and it is computed in 64 bits so it cannot wrap.
TableStatus CheckHeader(const uint8_t* bytes, uint32_t size, uint32_t payloadSize) {
  if (size > MaxTableSize) return TableStatus::TooLarge;
  if (size < TableHeaderSize) return TableStatus::SizeMismatch;
  if (LoadLe32(bytes + TableHeaderAt::magic) != TableMagic ||
      LoadLe16(bytes + TableHeaderAt::version) != TableVersion ||
      LoadLe16(bytes + TableHeaderAt::headerSize) != TableHeaderSize || LoadLe32(bytes + TableHeaderAt::flags) != 0 ||
      LoadLe32(bytes + TableHeaderAt::reserved) != 0 || LoadLe32(bytes + TableHeaderAt::reserved + 4) != 0)
    return TableStatus::BadHeader;
  uint32_t folders = LoadLe32(bytes + TableHeaderAt::folderCount);
  uint32_t files = LoadLe32(bytes + TableHeaderAt::fileCount);
  uint32_t shortcuts = LoadLe32(bytes + TableHeaderAt::shortcutCount);
  uint32_t pool = LoadLe32(bytes + TableHeaderAt::namePoolSize);
  uint32_t tableSize = LoadLe32(bytes + TableHeaderAt::tableSize);
  uint32_t payload = LoadLe32(bytes + TableHeaderAt::payloadSize);
  if (folders > MaxTableFolders || files > MaxTableFiles || shortcuts > MaxTableShortcuts || pool > MaxTableSize ||
      tableSize > MaxTableSize || payload > MaxPayloadSize)
    return TableStatus::TooLarge;
  // A table needs at least folder 0, the root.
  if (folders == 0) return TableStatus::BadFolder;
  uint64_t expected = static_cast<uint64_t>(TableHeaderSize) + static_cast<uint64_t>(TableFolderSize) * folders +
                      static_cast<uint64_t>(TableFileSize) * files +
                      static_cast<uint64_t>(TableShortcutSize) * shortcuts + pool;
  // The sizes must agree three ways: the sum of the parts, the header's own tableSize, and the
  // size of the buffer. The payload size must also match the one the caller supplies.
  if (expected != tableSize || tableSize != size || payload != payloadSize) return TableStatus::SizeMismatch;
  // The CRC covers the header bytes before its tableCrc field and every byte after the header, so
  // the stored CRC does not cover itself.
  uint32_t crc = Crc32Update(0, bytes, TableHeaderAt::tableCrc);
  crc = Crc32Update(crc, bytes + TableHeaderSize, size - TableHeaderSize);
  if (crc != LoadLe32(bytes + TableHeaderAt::tableCrc)) return TableStatus::BadCrc;
  return TableStatus::Ok;
}

TableStatus CheckPool(const FileTableView& view) {
  // CheckPool: a pool that starts and ends with a NUL lets every name that starts inside it be
  // read with strlen without leaving it.
  if (view.poolSize == 0 || view.pool[0] != '\0' || view.pool[view.poolSize - 1] != '\0') return TableStatus::BadPool;
  return TableStatus::Ok;
}

TableStatus CheckFolders(const FileTableView& view) {
  for (uint32_t i = 0; i < view.folderCount; ++i) {
    const uint8_t* row = view.folders + static_cast<size_t>(i) * TableFolderSize;
    uint32_t parent = LoadLe32(row + FolderFieldAt::parent);
    uint32_t name = LoadLe32(row + FolderFieldAt::name);
    if (LoadLe32(row + FolderFieldAt::attributes) & ~FolderAttributeMask) return TableStatus::BadFolder;
    if (LoadLe32(row + FolderFieldAt::flags) & ~FolderKeep) return TableStatus::BadFolder;
    // Folder 0 is the root. It has no parent and has the empty name at offset 0, and it is kept
    // out of the name checks.
    if (i == 0) {
      if (parent != NoIndex || name != 0) return TableStatus::BadFolder;
      continue;
    }
    // Requiring parent < i puts parents before their children. That makes every parent walk end at
    // 0, which TableFolderPath relies on.
    if (parent >= i) return TableStatus::BadFolder;
    TableStatus status = CheckNameField(view, name);
    if (status != TableStatus::Ok) return status;
  }
  return TableStatus::Ok;
}

// The fields of a file row other than its range.
TableStatus CheckFileFields(const FileTableView& view, const uint8_t* row, uint32_t* mainPrograms) {
  if (LoadLe32(row + FileFieldAt::folder) >= view.folderCount) return TableStatus::BadFile;
  uint8_t kind = row[FileFieldAt::kind], role = row[FileFieldAt::role];
  if (kind > static_cast<uint8_t>(RowKind::Deflate) || role > static_cast<uint8_t>(FileRole::Help))
    return TableStatus::BadFile;
  if (LoadLe16(row + FileFieldAt::reserved) != 0) return TableStatus::BadFile;
  if (LoadLe32(row + FileFieldAt::attributes) & ~FileAttributeMask) return TableStatus::BadFile;
  // Because of && the counter is raised only for MainProgram rows.
  if (role == static_cast<uint8_t>(FileRole::MainProgram) && ++*mainPrograms > 1) return TableStatus::BadFile;
  return CheckNameField(view, LoadLe32(row + FileFieldAt::name));
}


// The rows that opened a new range, in PAYLOAD order (so by rising offset):
// a row that reuses a range finds the one it repeats by a binary search.
struct RangeIndex {
  uint32_t* rows;
  uint32_t count;
};

// The earlier row whose range starts at offset, or NoIndex.
uint32_t FindRange(const FileTableView& view, const RangeIndex& index, uint32_t offset) {
  uint32_t low = 0, high = index.count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    uint32_t at = LoadLe32(view.files + static_cast<size_t>(index.rows[middle]) * TableFileSize + FileFieldAt::offset);
    if (at == offset) return index.rows[middle];
    if (at < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return NoIndex;
}

// CheckFiles: each row with data must either start at or after the end of every earlier new range,
// or repeat exactly one earlier range. This keeps the new ranges in rising order, which is what
// FindRange needs.
TableStatus CheckFiles(const FileTableView& view, RangeIndex* ranges) {
  uint32_t mainPrograms = 0;
  uint64_t end = 0;  // the end of the last new range
  ranges->count = 0;
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    const uint8_t* row = view.files + static_cast<size_t>(i) * TableFileSize;
    TableStatus status = CheckFileFields(view, row, &mainPrograms);
    if (status != TableStatus::Ok) return status;
    RowKind kind = static_cast<RowKind>(row[FileFieldAt::kind]);
    uint32_t offset = LoadLe32(row + FileFieldAt::offset);
    uint32_t packed = LoadLe32(row + FileFieldAt::packedSize);
    uint32_t size = LoadLe32(row + FileFieldAt::size);
    if (!RowSizesFitKind(kind, packed, size)) return TableStatus::BadRange;
    // The sum is done in 64 bits, so an offset near 2^32 cannot wrap past the payload check.
    if (static_cast<uint64_t>(offset) + packed > view.payloadSize) return TableStatus::BadRange;
    // A row without data reads nothing: its offset only has to lie in PAYLOAD.
    if (packed == 0) continue;
    // Example: A (offset 0, 10 bytes) opens a range and end becomes 10. B (offset 10, 5 bytes)
    // opens another and end becomes 15. C at offset 0 goes to FindRange and finds A. A row at
    // offset 5 matches no start and fails.
    if (offset >= end) {
      end = static_cast<uint64_t>(offset) + packed;
      ranges->rows[ranges->count++] = i;
      continue;
    }
    // Before the end of the data so far: only an identical file's exact range.
    uint32_t earlier = FindRange(view, *ranges, offset);
    if (earlier == NoIndex) return TableStatus::BadRange;
    const uint8_t* first = view.files + static_cast<size_t>(earlier) * TableFileSize;
    // A row that shares a range must also match the earlier row's packed size, kind, size and CRC.
    if (LoadLe32(first + FileFieldAt::packedSize) != packed || first[FileFieldAt::kind] != row[FileFieldAt::kind] ||
        LoadLe32(first + FileFieldAt::size) != size ||
        LoadLe32(first + FileFieldAt::crc) != LoadLe32(row + FileFieldAt::crc))
      return TableStatus::BadRange;
  }
  return TableStatus::Ok;
}

// CheckShortcuts: a target of NoIndex is allowed, and any other target must be a file row.
TableStatus CheckShortcuts(const FileTableView& view) {
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    const uint8_t* row = view.shortcuts + static_cast<size_t>(i) * TableShortcutSize;
    if (row[ShortcutFieldAt::where] > static_cast<uint8_t>(ShortcutPlace::Desktop)) return TableStatus::BadShortcut;
    if (row[ShortcutFieldAt::reserved] != 0 || row[ShortcutFieldAt::reserved + 1] != 0 ||
        row[ShortcutFieldAt::reserved + 2] != 0)
      return TableStatus::BadShortcut;
    uint32_t target = LoadLe32(row + ShortcutFieldAt::target);
    if (target != NoIndex && target >= view.fileCount) return TableStatus::BadShortcut;
    TableStatus status = CheckNameField(view, LoadLe32(row + ShortcutFieldAt::name));
    if (status != TableStatus::Ok) return status;
    // Arguments are the product's command line, not a name: only where they start is checked.
    if (!NameStartsAt(view, LoadLe32(row + ShortcutFieldAt::arguments))) return TableStatus::BadName;
  }
  return TableStatus::Ok;
}

// One path of the duplicate check: the folder it lies in and its name.
struct PathKey {
  uint32_t folder;
  const char* name;
};

// ComparePathKeys orders keys by folder first and then by name, ignoring case. Because of that,
// equal keys end up next to each other after sorting.
int ComparePathKeys(const void* first, const void* second) {
  const PathKey* a = static_cast<const PathKey*>(first);
  const PathKey* b = static_cast<const PathKey*>(second);
  if (a->folder != b->folder) return a->folder < b->folder ? -1 : 1;
  return CompareNamesIgnoringCase(a->name, b->name);
}

// No two folders or files of one folder may have names equal ignoring case:
// the paths sorted by (folder, name), then each compared with the next.
TableStatus CheckDuplicatePaths(const FileTableView& view, PathKey* keys) {
  uint32_t count = 0;
  // Folder 0 is skipped: it has no name and no parent.
  for (uint32_t i = 1; i < view.folderCount; ++i) {
    TableFolder folder = TableFolderAt(view, i);
    keys[count].folder = folder.parent;
    keys[count].name = folder.name;
    ++count;
  }
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    TableFile file = TableFileAt(view, i);
    keys[count].folder = file.folder;
    keys[count].name = file.name;
    ++count;
  }
  qsort(keys, count, sizeof(PathKey), ComparePathKeys);
  for (uint32_t i = 1; i < count; ++i)
    if (ComparePathKeys(&keys[i - 1], &keys[i]) == 0) return TableStatus::DuplicatePath;
  return TableStatus::Ok;
}

}  // namespace

// RowSizesFitKind: Stored data are copied as they are, so the packed size must equal the size. The
// compressed kinds only need a packed stream at least as long as the kind's minimum, and a size
// within the stream limit.
bool RowSizesFitKind(RowKind kind, uint32_t packedSize, uint32_t size) {
  switch (kind) {
    case RowKind::Empty:
      return packedSize == 0 && size == 0;
    case RowKind::Stored:
      return packedSize == size;
    case RowKind::Lzhuf:
      return packedSize >= RcLengthBlockSize && size <= MaxStreamLength;
    case RowKind::Deflate:
      return packedSize >= MinDeflateStreamSize && size <= MaxStreamLength;
  }
  // This is reached for byte values that name no kind.
  return false;
}

// DecodeFileTable clears the view first, so on any failure the caller gets an empty view with
// bytes null. read is copied out only after every check has passed.
TableStatus DecodeFileTable(const uint8_t* bytes, uint32_t size, uint32_t payloadSize, FileTableView* view) {
  *view = FileTableView();
  TableStatus status = CheckHeader(bytes, size, payloadSize);
  if (status != TableStatus::Ok) return status;
  FileTableView read;
  read.bytes = bytes;
  read.size = size;
  read.folderCount = LoadLe32(bytes + TableHeaderAt::folderCount);
  read.fileCount = LoadLe32(bytes + TableHeaderAt::fileCount);
  read.shortcutCount = LoadLe32(bytes + TableHeaderAt::shortcutCount);
  read.payloadSize = payloadSize;
  // The sections follow one another in this order: header, folders, files, shortcuts, pool.
  // CheckHeader has already proved that their sizes sum to size.
  read.folders = bytes + TableHeaderSize;
  read.files = read.folders + static_cast<size_t>(TableFolderSize) * read.folderCount;
  read.shortcuts = read.files + static_cast<size_t>(TableFileSize) * read.fileCount;
  read.pool = reinterpret_cast<const char*>(read.shortcuts + static_cast<size_t>(TableShortcutSize) * read.shortcutCount);
  read.poolSize = LoadLe32(bytes + TableHeaderAt::namePoolSize);

  // The pool is checked before the folders because the folder checks read names from it.
  status = CheckPool(read);
  if (status == TableStatus::Ok) status = CheckFolders(read);
  if (status != TableStatus::Ok) return status;
  // One allocation serves both indexes; the counts are within their limits here.
  size_t paths = static_cast<size_t>(read.folderCount) + read.fileCount;
  PathKey* keys = static_cast<PathKey*>(malloc(paths * sizeof(PathKey)));
  if (keys == nullptr) return TableStatus::TooLarge;
  // The range index reuses the key buffer as uint32_t slots. It holds at most fileCount entries,
  // which is no more than paths, and its use is over before CheckDuplicatePaths overwrites the
  // buffer.
  RangeIndex ranges = {reinterpret_cast<uint32_t*>(keys), 0};
  static_assert(sizeof(PathKey) >= sizeof(uint32_t));
  status = CheckFiles(read, &ranges);
  if (status == TableStatus::Ok) status = CheckShortcuts(read);
  if (status == TableStatus::Ok) status = CheckDuplicatePaths(read, keys);
  free(keys);
  if (status == TableStatus::Ok) *view = read;
  return status;
}

// CheckTableAgainstMarker: the marker's CRC covers the whole table, header included. A view that
// failed to decode has null bytes and is reported as BadCrc.
TableStatus CheckTableAgainstMarker(const FileTableView& view, const TableMarker& marker) {
  if (view.bytes == nullptr || marker.tableSize != view.size || marker.fileCount != view.fileCount ||
      Crc32Update(0, view.bytes, view.size) != marker.tableCrc)
    return TableStatus::BadCrc;
  return TableStatus::Ok;
}
