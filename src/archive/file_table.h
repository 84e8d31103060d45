// The file table of a format-2 setup: what a product made of folders and many
// files installs, and where each file's data lies.
//
// A format-2 setup's archive holds two more ordinary entries:
//   FILETABLE   Compressed: the table below, as one block stream
//   PAYLOAD     Stored, mask 0: every file's data back to back; a table row
//               points at its range. Identical files share one range.
// and its setup record carries the table marker in its 20 bytes at offset 8
// (SetupRecord::formatMarker), which ties the record to its table. A record
// whose marker is all zero, or an archive without FILETABLE, is format 1.
//
// The record of a format-2 setup lists one file only, the uninstaller (file
// 0); the table lists the rest.
//
// All integers little-endian; every offset and size is checked by
// DecodeFileTable before any row is read (a damaged or hostile table is
// refused with its status, never read past).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char FileTableEntryName[] = "FILETABLE";
inline constexpr char PayloadEntryName[] = "PAYLOAD";

// --- The table marker in the setup record ------------------------------------
//
//   0  4  magic       TableMarkerMagic ("SFT2")
//   4  2  format      2
//   6  2  flags       MarkerScope* in bits 0-1 (3 is refused), MarkerDefaultPerUser
//                     (Either only); every other bit zero. 0: per machine, as
//                     every setup before scopes
//   8  4  tableCrc    CRC-32 of the whole decoded table
//  12  4  tableSize   bytes of the decoded table
//  16  4  fileCount   the table's file rows (for a listing without the table)
inline constexpr size_t TableMarkerSize = 20;
inline constexpr uint32_t TableMarkerMagic = 0x32544653;  // "SFT2"
inline constexpr uint16_t TableFormatNumber = 2;
struct TableMarker {
  uint16_t format;
  uint16_t flags;
  uint32_t tableCrc;
  uint32_t tableSize;
  uint32_t fileCount;
};
// Whom the setup installs for: the manifest's [install] scope, read at start
// from the record so that the decision comes before the table is unpacked.
inline constexpr uint16_t MarkerScopeMask = 3;
inline constexpr uint16_t MarkerScopeMachine = 0;  // Program Files and HKLM only
inline constexpr uint16_t MarkerScopeUser = 1;     // the user's Programs folder and HKCU only
inline constexpr uint16_t MarkerScopeEither = 2;   // the user chooses
// Either: per user when nothing decides (default_scope = "user"); else per machine.
inline constexpr uint16_t MarkerDefaultPerUser = 1u << 2;
// Whether flags are a marker's sound flags.
bool MarkerFlagsValid(uint16_t flags);
enum class MarkerKind : uint8_t {
  None,     // all 20 bytes zero: format 1
  Table,    // a sound marker: format 2
  Damaged,  // anything else: refused
};
// Reads the 20 marker bytes at bytes.
MarkerKind ReadTableMarker(const uint8_t* bytes, TableMarker* marker);
// Writes marker (magic included) into the 20 bytes at bytes.
void WriteTableMarker(const TableMarker& marker, uint8_t* bytes);

// --- Limits --------------------------------------------------------------------
inline constexpr uint32_t MaxTableFolders = 4096;   // folder 0 included
inline constexpr uint32_t MaxTableFiles = 65535;
inline constexpr uint32_t MaxTableShortcuts = 1024;
inline constexpr uint32_t MaxTableSize = 16u << 20;        // decoded bytes, checked before allocating
inline constexpr uint32_t MaxPayloadSize = 0x7FFFFFFFu;    // 2 GiB - 1
inline constexpr uint32_t MaxNameUnits = 255;              // one component, in UTF-16 units
inline constexpr uint32_t MaxNameBytes = 3 * MaxNameUnits; // its most UTF-8 bytes, NUL not counted
inline constexpr uint32_t NoIndex = 0xFFFFFFFFu;

// --- The decoded table -------------------------------------------------------------
//
// Header, 48 bytes:
//   0  4  magic          TableMagic ("FTBL")
//   4  2  version        TableVersion
//   6  2  headerSize     TableHeaderSize
//   8  4  tableSize      all bytes of the table, header included
//  12  4  folderCount    1..MaxTableFolders (folder 0 is the installation folder)
//  16  4  fileCount      0..MaxTableFiles
//  20  4  shortcutCount  0..MaxTableShortcuts
//  24  4  namePoolSize   1.. bytes of the name pool
//  28  4  payloadSize    bytes of PAYLOAD the rows point into
//  32  4  flags          0
//  36  8  reserved       0
//  44  4  tableCrc       CRC-32 of the table's bytes without these four
// then folderCount folder rows, fileCount file rows, shortcutCount shortcut
// rows and the name pool, back to back, nothing after: tableSize = 48 +
// 16 * folders + 40 * files + 20 * shortcuts + namePoolSize.
inline constexpr uint32_t TableMagic = 0x4C425446;  // "FTBL"
inline constexpr uint16_t TableVersion = 1;
inline constexpr uint32_t TableHeaderSize = 48;
namespace TableHeaderAt {
inline constexpr size_t magic = 0, version = 4, headerSize = 6, tableSize = 8, folderCount = 12,
                        fileCount = 16, shortcutCount = 20, namePoolSize = 24, payloadSize = 28,
                        flags = 32, reserved = 36, tableCrc = 44;
}
static_assert(TableHeaderAt::tableCrc + 4 == TableHeaderSize);

// Folder row, 16 bytes:
//   0  4  parent      NoIndex for folder 0; else an index below its own
//   4  4  name        offset of its name in the pool; folder 0: 0 (the empty name)
//   8  4  attributes  FILE_ATTRIBUTE_READONLY | HIDDEN | SYSTEM bits only
//  12  4  flags       FolderKeep: the uninstaller leaves it (and what is in it)
inline constexpr uint32_t TableFolderSize = 16;
namespace FolderFieldAt {
inline constexpr size_t parent = 0, name = 4, attributes = 8, flags = 12;
}
static_assert(FolderFieldAt::flags + 4 == TableFolderSize);
inline constexpr uint32_t FolderKeep = 1u << 0;

// File row, 40 bytes; rows are in PAYLOAD order (each offset at or after the
// end of the previous row's range, or the range of an earlier identical row):
//   0  4  folder      index of its folder row
//   4  4  name        offset of its name in the pool
//   8  1  kind        RowKind
//   9  1  role        FileRole
//  10  2  reserved    0
//  12  4  offset      first byte of its data in PAYLOAD
//  16  4  packedSize  bytes of its data in PAYLOAD (Empty: 0; Stored: = size; Lzhuf:
//                      the whole stream, block 0 included, so at least 10; Deflate:
//                      the whole stream, so at least 2)
//  20  4  size        bytes once decoded
//  24  4  attributes  FILE_ATTRIBUTE_READONLY | HIDDEN | SYSTEM | ARCHIVE bits only
//  28  8  time        last write, a FILETIME (100 ns since 1601, UTC); 0 = the time of install
//  36  4  crc         CRC-32 of the decoded data
inline constexpr uint32_t TableFileSize = 40;
namespace FileFieldAt {
inline constexpr size_t folder = 0, name = 4, kind = 8, role = 9, reserved = 10, offset = 12,
                        packedSize = 16, size = 20, attributes = 24, time = 28, crc = 36;
}
static_assert(FileFieldAt::crc + 4 == TableFileSize);
enum class RowKind : uint8_t {
  Empty = 0,   // no data: a file of 0 bytes
  Stored = 1,  // the bytes as they are
  Lzhuf = 2,   // one RC-framed LZHUF block stream
  Deflate = 3, // one raw deflate stream, filling its range exactly
};
// The shortest deflate stream: one empty fixed-code block.
inline constexpr uint32_t MinDeflateStreamSize = 2;
// The sizes a row's kind allows: Empty holds nothing, Stored its bytes as
// they are, an LZHUF stream at least its length block, a deflate stream at
// least its shortest form; a stream decodes to at most MaxStreamLength bytes.
bool RowSizesFitKind(RowKind kind, uint32_t packedSize, uint32_t size);
enum class FileRole : uint8_t {
  None = 0,
  MainProgram = 1,  // the program started at the end and by the Startup link; one at most
  Help = 2,         // a help file: its index files go with it on uninstall
};

// Shortcut row, 20 bytes:
//   0  1  where       ShortcutPlace
//   1  3  reserved    0
//   4  4  name        offset of the link's name (without ".lnk") in the pool
//   8  4  target      index of the file row it starts; NoIndex: the uninstaller
//  12  4  arguments   offset of its arguments in the pool (0: none)
//  16  4  iconIndex   icon index in the target (signed)
inline constexpr uint32_t TableShortcutSize = 20;
namespace ShortcutFieldAt {
inline constexpr size_t where = 0, reserved = 1, name = 4, target = 8, arguments = 12, iconIndex = 16;
}
static_assert(ShortcutFieldAt::iconIndex + 4 == TableShortcutSize);
enum class ShortcutPlace : uint8_t {
  Programs = 0,  // the product's group in the Programs menu
  Startup = 1,
  Desktop = 2,
};

// Name pool: NUL-ended UTF-8 names back to back; offset 0 holds the empty
// name; its last byte is a NUL. A name may hold any character; the runtime
// turns it into UTF-16 for the system's wide calls, or into the system's
// code page where it has an exact form there.
inline constexpr uint32_t FileAttributeMask = 0x27;   // READONLY | HIDDEN | SYSTEM | ARCHIVE
inline constexpr uint32_t FolderAttributeMask = 0x07; // READONLY | HIDDEN | SYSTEM

// --- Decoding -------------------------------------------------------------------------

enum class TableStatus : uint8_t {
  Ok,
  TooLarge,         // a size above its limit (checked before allocating)
  BadHeader,        // magic, version, header size, flags or reserved bytes
  SizeMismatch,     // tableSize does not match the counts or the bytes given, or payloadSize PAYLOAD's size
  BadCrc,           // tableCrc does not match, or the marker's CRC or size does not
  BadPool,          // empty, not starting and ending with a NUL
  BadName,          // a name offset outside the pool or not at a name's start, or a name the rules refuse
  BadFolder,        // a parent at or after its own index, or folder 0's fields
  BadFile,          // a folder index, kind, role, reserved byte or attribute refused, or two main programs
  BadRange,         // a range outside PAYLOAD, out of PAYLOAD order, or its sizes refused for its kind
  BadShortcut,      // place, target or reserved bytes refused
  DuplicatePath,    // two paths (files or folders) equal ignoring case
};
// The words of a status, for the log and mksetup ("the file table's name pool is damaged").
const char* TableStatusText(TableStatus status);

// A checked table: views into the caller's bytes, which must outlive it.
struct FileTableView {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t folderCount = 0;
  uint32_t fileCount = 0;
  uint32_t shortcutCount = 0;
  uint32_t payloadSize = 0;
  const uint8_t* folders = nullptr;
  const uint8_t* files = nullptr;
  const uint8_t* shortcuts = nullptr;
  const char* pool = nullptr;
  uint32_t poolSize = 0;
};
// Checks every field, offset, index, name and range of the size bytes at bytes
// (a whole decoded table) and fills view. payloadSize: PAYLOAD's size in the
// archive (the header must agree). Refuses with the first fault found.
TableStatus DecodeFileTable(const uint8_t* bytes, uint32_t size, uint32_t payloadSize, FileTableView* view);
// Also checks the table against its record's marker (size, CRC, file count).
TableStatus CheckTableAgainstMarker(const FileTableView& view, const TableMarker& marker);

// Rows of a checked view, decoded (index below the count).
struct TableFolder {
  uint32_t parent;
  const char* name;
  uint32_t attributes;
  uint32_t flags;
};
struct TableFile {
  uint32_t folder;
  const char* name;
  RowKind kind;
  FileRole role;
  uint32_t offset;
  uint32_t packedSize;
  uint32_t size;
  uint32_t attributes;
  uint32_t timeLow;
  uint32_t timeHigh;
  uint32_t crc;
};
struct TableShortcut {
  ShortcutPlace where;
  const char* name;
  uint32_t target;
  const char* arguments;
  int32_t iconIndex;
};
TableFolder TableFolderAt(const FileTableView& view, uint32_t index);
TableFile TableFileAt(const FileTableView& view, uint32_t index);
TableShortcut TableShortcutAt(const FileTableView& view, uint32_t index);
// The path of folder index below the installation folder ("" for folder 0,
// else "a\b"), backslash-separated, into text of size bytes. False when it
// does not fit.
bool TableFolderPath(const FileTableView& view, uint32_t index, char* text, size_t size);

// --- Names -------------------------------------------------------------------------

enum class NameFault : uint8_t {
  None,
  Empty,
  DotName,           // "." or ".."
  ForbiddenChar,     // < > : " / \ | ? * or a character below U+0020
  TrailingDotSpace,  // ends with '.' or ' '
  DeviceName,        // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension
  TooLong,           // more than MaxNameUnits UTF-16 units
  BadEncoding,       // not valid UTF-8 (overlong, a surrogate, above U+10FFFF, cut)
};
// Checks one path component of length bytes (UTF-8).
NameFault CheckTableName(const char* name, size_t length);
// The words of a fault, for mksetup's messages ("names a device").
const char* NameFaultText(NameFault fault);
// True when two UTF-8 names are equal ignoring case, by the fold of
// FoldNameChar (platform/unicode_text.h): Latin, Greek, Cyrillic and
// fullwidth Latin letters, as Windows compares names.
bool SameNameIgnoringCase(const char* first, const char* second);
// A UTF-8 name whose characters are in code page 1252 converted to its 1252
// bytes, NUL-ended, into text of size bytes; false when it has no such form
// or does not fit.
bool NameToCodePage1252(const char* name, char* text, size_t size);
