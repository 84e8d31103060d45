// The file table: encode and decode, every damaged or hostile table refused
// with its status, the name rules, and one row's data read from PAYLOAD.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/file_table.h"
#include "archive/file_table_io.h"
#include "archive/file_table_writer.h"
#include "codec/crc32.h"
#include "codec/deflate_encoder.h"
#include "codec/lzhuf_encoder.h"
#include "native/archive/archive_fixture.h"
#include "platform/byte_order.h"

namespace {

// Seeds the CRC with 0 and runs it over the whole buffer, the same seed Reseal uses, so the values
// agree with the marker's tableCrc and with the rows' crc fields.
uint32_t Crc(const Bytes& bytes) { return Crc32Update(0, bytes.data(), bytes.size()); }

// Appends count copies of text, so a count of 0 gives an empty string; the name tests use it to
// build long names measured in UTF-16 units.
std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A small product: folders two deep, a file of each kind, a file stored once
// for two rows, shortcuts with and without arguments.
FileTableInput SmallProduct() {
  // Each folder entry is parent, name, attributes, flags. Folder 0 is the root, with NoIndex as
  // parent and an empty name, and every other folder names a parent with a lower index; the
  // hostile cases below break each of these rules.
  FileTableInput in;
  in.folders = {{NoIndex, "", 0, 0},
                {0, "bin", 0, 0},
                {1, "plug ins", 0x01, 0},
                {0, "Docs", 0, FolderKeep},
                {3, "\xC3\xA9t\xC3\xA9", 0x02, 0}};  // "été"
  // The main program is an Lzhuf row: PAYLOAD bytes 0 to 100 decode to 300 bytes.
  TableFileInput app;
  app.folder = 1, app.name = "app.exe", app.kind = RowKind::Lzhuf, app.role = FileRole::MainProgram;
  app.offset = 0, app.packedSize = 100, app.size = 300, app.attributes = 0x20, app.timeLow = 7, app.timeHigh = 9;
  app.crc = 0x11111111;
  // A stored row's packed size and size must be equal, so one assignment sets both to 50; it
  // occupies PAYLOAD bytes 100 to 150.
  TableFileInput readme;
  readme.folder = 3, readme.name = "Read me.txt", readme.kind = RowKind::Stored, readme.offset = 100;
  readme.packedSize = readme.size = 50, readme.crc = 0x22222222, readme.role = FileRole::Help;
  // Left at the defaults with no data; the hostile cases treat row 2 as the empty row, whose size
  // must stay 0.
  TableFileInput empty;
  empty.folder = 4, empty.name = "empty.dat";
  // The copy keeps app's offset, packedSize, size and crc. A row that reuses an earlier range must
  // agree on all four, which the "earlier range" cases test by changing one at a time.
  TableFileInput copy = app;  // an identical file: the same range
  copy.folder = 2, copy.name = "app copy.exe", copy.role = FileRole::None, copy.attributes = 0x01;
  // Stored bytes 150 to 160 end exactly at payloadSize. Offset 151 would end at 161, which the
  // "range past PAYLOAD" case refuses.
  TableFileInput last;
  last.folder = 0, last.name = "last.bin", last.kind = RowKind::Stored, last.offset = 150, last.packedSize = 10;
  last.size = 10, last.crc = 0x33333333;
  in.files = {app, readme, empty, copy, last};
  // Each shortcut is place, name, target file index, arguments and icon index. The first targets
  // file 0, and its arguments hold quotes. The second has no target, empty arguments and a
  // negative icon index.
  in.shortcuts = {{ShortcutPlace::Programs, "App", 0, "/start \"x\"", 1},
                  {ShortcutPlace::Desktop, "Uninstall App", NoIndex, "", -2}};
  // 160 is the end of the last row, 150 + 10; every Decode call on this product passes the same
  // 160, since another size is refused.
  in.payloadSize = 160;
  return in;
}

// Recomputes the header's CRC after a hand-made change.
void Reseal(Bytes& table) {
  // Runs the CRC over the header up to the CRC field, then continues it over everything after the
  // header, leaving out the header bytes from the CRC field onward. Each patch must be followed by
  // this call, or the decoder stops at BadCrc before reaching the check a case aims at.
  uint32_t crc = Crc32Update(0, table.data(), TableHeaderAt::tableCrc);
  crc = Crc32Update(crc, table.data() + TableHeaderSize, table.size() - TableHeaderSize);
  StoreLe32(table.data() + TableHeaderAt::tableCrc, crc);
}

// Lets callers that only want the status omit the view by decoding into a local one; the byte
// count is narrowed to uint32_t as DecodeFileTable takes it.
TableStatus Decode(const Bytes& table, uint32_t payloadSize, FileTableView* view = nullptr) {
  FileTableView local;
  return DecodeFileTable(table.data(), static_cast<uint32_t>(table.size()), payloadSize, view ? view : &local);
}

// Rows lie at fixed sizes: the header, then the folder rows, then the file rows. The folder count
// is read back from the bytes, so this follows a patched count. The shortcut cases pass index 5,
// one past the five file rows, to reach the first shortcut row.
size_t FileRowAt(const Bytes& table, uint32_t index) {
  return TableHeaderSize + TableFolderSize * LoadLe32(table.data() + TableHeaderAt::folderCount) +
         TableFileSize * index;
}

// Encodes the small product, decodes it against PAYLOAD's 160 bytes and compares every field of
// every row with its input.
TEST(FileTable, RoundTrip) {
  FileTableInput in = SmallProduct();
  Bytes table = EncodeFileTable(in);
  FileTableView view;
  ASSERT_EQ(Decode(table, in.payloadSize, &view), TableStatus::Ok);
  EXPECT_EQ(view.folderCount, 5u);
  EXPECT_EQ(view.fileCount, 5u);
  EXPECT_EQ(view.shortcutCount, 2u);
  EXPECT_EQ(view.payloadSize, 160u);

  for (uint32_t i = 0; i < view.folderCount; ++i) {
    SCOPED_TRACE(i);
    TableFolder f = TableFolderAt(view, i);
    EXPECT_EQ(f.parent, in.folders[i].parent);
    EXPECT_EQ(f.name, in.folders[i].name);
    EXPECT_EQ(f.attributes, in.folders[i].attributes);
    EXPECT_EQ(f.flags, in.folders[i].flags);
  }
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    SCOPED_TRACE(i);
    TableFile f = TableFileAt(view, i);
    const TableFileInput& e = in.files[i];
    EXPECT_EQ(f.folder, e.folder);
    EXPECT_EQ(f.name, e.name);
    EXPECT_EQ(f.kind, e.kind);
    EXPECT_EQ(f.role, e.role);
    EXPECT_EQ(f.offset, e.offset);
    EXPECT_EQ(f.packedSize, e.packedSize);
    EXPECT_EQ(f.size, e.size);
    EXPECT_EQ(f.attributes, e.attributes);
    EXPECT_EQ(f.timeLow, e.timeLow);
    EXPECT_EQ(f.timeHigh, e.timeHigh);
    EXPECT_EQ(f.crc, e.crc);
  }
  // Shortcut names and arguments come back as C strings read from the name pool, so they are
  // compared with EXPECT_STREQ.
  TableShortcut s0 = TableShortcutAt(view, 0), s1 = TableShortcutAt(view, 1);
  EXPECT_EQ(s0.where, ShortcutPlace::Programs);
  EXPECT_STREQ(s0.name, "App");
  EXPECT_EQ(s0.target, 0u);
  EXPECT_STREQ(s0.arguments, "/start \"x\"");
  EXPECT_EQ(s0.iconIndex, 1);
  EXPECT_EQ(s1.where, ShortcutPlace::Desktop);
  EXPECT_EQ(s1.target, NoIndex);
  EXPECT_STREQ(s1.arguments, "");
  EXPECT_EQ(s1.iconIndex, -2);

  // TableFolderPath joins folder names from the root down with backslashes; the root itself gives
  // an empty path.
  char path[64];
  ASSERT_TRUE(TableFolderPath(view, 0, path, sizeof path));
  EXPECT_STREQ(path, "");
  ASSERT_TRUE(TableFolderPath(view, 2, path, sizeof path));
  EXPECT_STREQ(path, "bin\\plug ins");
  ASSERT_TRUE(TableFolderPath(view, 4, path, sizeof path));
  EXPECT_STREQ(path, "Docs\\\xC3\xA9t\xC3\xA9");
  // "bin\plug ins" is 3 + 1 + 8 = 12 characters, so it needs 13 bytes with the NUL: 12 bytes are
  // refused, and 13 fit exactly.
  EXPECT_FALSE(TableFolderPath(view, 2, path, 12)) << "12 bytes hold 11 characters and the NUL";
  EXPECT_TRUE(TableFolderPath(view, 2, path, 13));
  // Index 5 equals the folder count, so it names no folder and the call fails.
  EXPECT_FALSE(TableFolderPath(view, 5, path, sizeof path));

  // The marker ties a record to exactly this table.
  TableMarker marker = MarkerOfTable(table);
  // Written to TableMarkerSize bytes and read back, the marker must keep the format, size, CRC and
  // file count of the encoded table.
  uint8_t bytes[TableMarkerSize];
  WriteTableMarker(marker, bytes);
  TableMarker read;
  ASSERT_EQ(ReadTableMarker(bytes, &read), MarkerKind::Table);
  EXPECT_EQ(read.format, 2);
  EXPECT_EQ(read.tableSize, table.size());
  EXPECT_EQ(read.tableCrc, Crc(table));
  EXPECT_EQ(read.fileCount, 5u);
  // CheckTableAgainstMarker reports BadCrc both for a CRC that differs by one bit and for a file
  // count that differs, so either mismatch refuses the table.
  EXPECT_EQ(CheckTableAgainstMarker(view, read), TableStatus::Ok);
  TableMarker other = read;
  other.tableCrc ^= 1;
  EXPECT_EQ(CheckTableAgainstMarker(view, other), TableStatus::BadCrc);
  other = read;
  other.fileCount = 4;
  EXPECT_EQ(CheckTableAgainstMarker(view, other), TableStatus::BadCrc);
}

TEST(FileTable, Marker) {
  // All-zero bytes read as no marker at all, not as a damaged one; a null output pointer is
  // accepted when only the kind is wanted.
  uint8_t zero[TableMarkerSize] = {};
  EXPECT_EQ(ReadTableMarker(zero, nullptr), MarkerKind::None);
  // Fields in order: format, flags, table CRC, table size, file count.
  TableMarker good = {TableFormatNumber, 0, 0x12345678, 1000, 3};
  uint8_t bytes[TableMarkerSize];
  WriteTableMarker(good, bytes);
  ASSERT_EQ(ReadTableMarker(bytes, nullptr), MarkerKind::Table);
  // Any byte of a sound marker changed: a damaged marker or another sound one,
  // never format 1.
  for (size_t at = 0; at < TableMarkerSize; ++at) {
    uint8_t changed[TableMarkerSize];
    memcpy(changed, bytes, sizeof changed);
    changed[at] ^= 0x40;
    SCOPED_TRACE(at);
    MarkerKind kind = ReadTableMarker(changed, nullptr);
    EXPECT_NE(kind, MarkerKind::None);
    if (at < 8) {
      EXPECT_EQ(kind, MarkerKind::Damaged) << "magic, format and flags";
    }
  }
  // WriteTableMarker writes each of these as given; all validation happens on reading.
  // MarkerDefaultPerUser is refused with no scope bits and with the user scope alone; the loop
  // below accepts it only together with MarkerScopeEither.
  struct Case {
    const char* what;
    TableMarker marker;
  } damaged[] = {{"format 1", {1, 0, 0, 1000, 3}},
                 {"a flag not defined", {2, 8, 0, 1000, 3}},
                 {"scope 3", {2, MarkerScopeMask, 0, 1000, 3}},
                 {"a default scope of a machine-only setup", {2, MarkerDefaultPerUser, 0, 1000, 3}},
                 {"a default scope of a user-only setup", {2, MarkerScopeUser | MarkerDefaultPerUser, 0, 1000, 3}},
                 {"smaller than a header", {2, 0, 0, 47, 0}},
                 {"larger than the limit", {2, 0, 0, MaxTableSize + 1, 0}},
                 {"too many files", {2, 0, 0, 1000, MaxTableFiles + 1}}};
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.what);
    WriteTableMarker(c.marker, bytes);
    EXPECT_EQ(ReadTableMarker(bytes, nullptr), MarkerKind::Damaged);
  }
  // The scopes a setup may offer, read back as written.
  for (uint16_t flags : {MarkerScopeMachine, MarkerScopeUser, MarkerScopeEither,
                         static_cast<uint16_t>(MarkerScopeEither | MarkerDefaultPerUser)}) {
    SCOPED_TRACE(flags);
    WriteTableMarker({2, flags, 0, 1000, 3}, bytes);
    TableMarker back = {};
    EXPECT_EQ(ReadTableMarker(bytes, &back), MarkerKind::Table);
    EXPECT_EQ(back.flags, flags);
  }
}

// Every byte of a small table changed, one at a time, by two masks: refused,
// and never read past (the sanitizers of the fuzz preset watch the same code).
TEST(FileTable, OneByteDamageAnywhereIsRefused) {
  // Mask 0x01 flips one bit and 0xA5 flips four, so each byte is tried with two kinds of damage;
  // every variant must be refused.
  const Bytes table = EncodeFileTable(SmallProduct());
  std::map<TableStatus, int> seen;
  for (size_t at = 0; at < table.size(); ++at) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0xA5}}) {
      Bytes damaged = table;
      damaged[at] ^= mask;
      TableStatus status = Decode(damaged, 160);
      EXPECT_NE(status, TableStatus::Ok) << "byte " << at << " ^ " << int(mask);
      ++seen[status];
    }
  }
  // The tally of statuses is only printed for inspection; it takes no part in passing or failing.
  for (const auto& s : seen) std::printf("  %s: %d\n", TableStatusText(s.first), s.second);
}

// Hand-made hostile tables with a correct CRC: each refused with its own status.
TEST(FileTable, HostileTablesAreRefused) {
  using Edit = std::function<void(FileTableInput&)>;
  using Patch = std::function<void(Bytes&)>;
  // A case changes the input before encoding, patches the encoded bytes, or both; either may be
  // null, and the loop below skips a null one.
  struct Case {
    const char* what;
    Edit edit;
    Patch patch;  // on the encoded bytes, before the CRC is recomputed
    TableStatus expected;
  };
  // Returns a function rather than a pointer so each patch finds row i in the very buffer it is
  // given, after the folder count has fixed where the rows start.
  auto file = [](uint32_t i) { return [i](Bytes& t) { return t.data() + FileRowAt(t, i); }; };
  // The name pool ends the table, so it starts namePoolSize bytes before the end.
  auto poolAt = [](Bytes& t) { return t.size() - LoadLe32(t.data() + TableHeaderAt::namePoolSize); };
  const Case cases[] = {
      {"a parent after its child", [](FileTableInput& in) { in.folders[1].parent = 2; }, nullptr,
       TableStatus::BadFolder},
      {"a folder its own parent", [](FileTableInput& in) { in.folders[3].parent = 3; }, nullptr,
       TableStatus::BadFolder},
      {"folder 0 with a parent", [](FileTableInput& in) { in.folders[0].parent = 0; }, nullptr,
       TableStatus::BadFolder},
      {"folder 0 with a name", [](FileTableInput& in) { in.folders[0].name = "x"; }, nullptr, TableStatus::BadFolder},
      {"a folder's attribute outside the mask", [](FileTableInput& in) { in.folders[2].attributes = 0x20; }, nullptr,
       TableStatus::BadFolder},
      {"a folder flag not defined", [](FileTableInput& in) { in.folders[2].flags = 2; }, nullptr,
       TableStatus::BadFolder},
      {"a name offset in the middle of a name", nullptr,
       [&](Bytes& t) { StoreLe32(file(0)(t) + FileFieldAt::name, LoadLe32(file(0)(t) + FileFieldAt::name) + 1); },
       TableStatus::BadName},
      {"a name offset past the pool", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + FileRowAt(t, 1) + FileFieldAt::name, 0x7FFFFFF0); },
       TableStatus::BadName},
      {"a pool without its end NUL", nullptr, [](Bytes& t) { t.back() = 'x'; }, TableStatus::BadPool},
      {"a pool not starting with the empty name", nullptr, [&](Bytes& t) { t[poolAt(t)] = 'x'; },
       TableStatus::BadPool},
      {"a name the rules refuse", [](FileTableInput& in) { in.files[1].name = "a<b.txt"; }, nullptr,
       TableStatus::BadName},
      {"a folder named a device", [](FileTableInput& in) { in.folders[1].name = "aux"; }, nullptr,
       TableStatus::BadName},
      {"a file row's folder past the folders", [](FileTableInput& in) { in.files[2].folder = 5; }, nullptr,
       TableStatus::BadFile},
      {"an unknown kind", nullptr, [&](Bytes& t) { file(2)(t)[FileFieldAt::kind] = 4; }, TableStatus::BadFile},
      {"an unknown role", [](FileTableInput& in) { in.files[2].role = static_cast<FileRole>(3); }, nullptr,
       TableStatus::BadFile},
      {"a reserved byte set", nullptr, [&](Bytes& t) { file(4)(t)[FileFieldAt::reserved + 1] = 1; },
       TableStatus::BadFile},
      {"a file attribute outside the mask", [](FileTableInput& in) { in.files[4].attributes = 0x100; }, nullptr,
       TableStatus::BadFile},
      {"two main programs", [](FileTableInput& in) { in.files[4].role = FileRole::MainProgram; }, nullptr,
       TableStatus::BadFile},
      {"a range past PAYLOAD", [](FileTableInput& in) { in.files[4].offset = 151; }, nullptr, TableStatus::BadRange},
      {"a range whose end wraps around", [](FileTableInput& in) {
         // Offset 0xFFFFFFF8 plus last's 10 packed bytes is 0x100000002, which wraps to 2 in 32
         // bits and would seem to end inside PAYLOAD; the decoder must still see a range past
         // PAYLOAD.
         in.files[4].offset = 0xFFFFFFF8u;
       }, nullptr, TableStatus::BadRange},
      {"an empty row's offset past PAYLOAD", [](FileTableInput& in) { in.files[2].offset = 161; }, nullptr,
       TableStatus::BadRange},
      {"a range inside an earlier one", [](FileTableInput& in) { in.files[4].offset = 120; }, nullptr,
       TableStatus::BadRange},
      {"an earlier range, one byte longer", [](FileTableInput& in) {
         // Row 3 keeps app's offset 0 but claims 101 bytes against app's 100, so the shared range
         // no longer matches.
         in.files[3].packedSize = 101;
       }, nullptr, TableStatus::BadRange},
      {"an earlier range, decoding to another size", [](FileTableInput& in) { in.files[3].size = 301; }, nullptr,
       TableStatus::BadRange},
      {"an earlier range with another check", [](FileTableInput& in) { in.files[3].crc = 1; }, nullptr,
       TableStatus::BadRange},
      {"a stored row whose sizes differ", [](FileTableInput& in) { in.files[4].size = 11; }, nullptr,
       TableStatus::BadRange},
      {"an empty row with data", [](FileTableInput& in) { in.files[2].size = 1; }, nullptr, TableStatus::BadRange},
      {"a deflate range shorter than any stream",
       [](FileTableInput& in) { in.files[0].kind = RowKind::Deflate, in.files[0].packedSize = 1; }, nullptr,
       TableStatus::BadRange},
      {"a stream shorter than its length block", [](FileTableInput& in) {
         // Both rows sharing the range change together, so they still agree with each other; only
         // the length check of the Lzhuf stream itself can refuse them.
         in.files[0].packedSize = in.files[3].packedSize = 9;
       }, nullptr, TableStatus::BadRange},
      {"a shortcut place not defined", nullptr,
       [](Bytes& t) { t[FileRowAt(t, 5)] = 3; }, TableStatus::BadShortcut},
      {"a shortcut's reserved byte", nullptr, [](Bytes& t) { t[FileRowAt(t, 5) + 2] = 1; },
       TableStatus::BadShortcut},
      {"a shortcut to no file", [](FileTableInput& in) { in.shortcuts[0].target = 5; }, nullptr,
       TableStatus::BadShortcut},
      {"a shortcut named a device", [](FileTableInput& in) { in.shortcuts[0].name = "con"; }, nullptr,
       TableStatus::BadName},
      {"a shortcut's arguments in the middle of a name", nullptr,
       [](Bytes& t) {
         // Points the arguments one byte past the start of the shortcut's own name, so the offset
         // lands inside a name rather than at the start of one.
         uint8_t* row = t.data() + FileRowAt(t, 5);
         StoreLe32(row + ShortcutFieldAt::arguments, LoadLe32(row + ShortcutFieldAt::name) + 1);
       },
       TableStatus::BadName},
      {"two files equal ignoring case", [](FileTableInput& in) { in.files[4].name = "LAST.BIN", in.files[4].folder = 0;
                                          // Both rows go to folder 0 with names that differ only
                                          // in ASCII case.
                                          in.files[2].folder = 0, in.files[2].name = "last.bin"; },
       nullptr, TableStatus::DuplicatePath},
      {"\xC3\xA9 and \xC3\x89 in one folder", [](FileTableInput& in) {
         // File 2 moves into folder 3, whose child folder 4 is named été, so the upper-case name
         // collides with a folder rather than with another file.
         in.files[2].folder = 3, in.files[2].name = "\xC3\x89T\xC3\x89";
       }, nullptr, TableStatus::DuplicatePath},
      {"a file named as a folder beside it", [](FileTableInput& in) { in.files[4].name = "BIN"; }, nullptr,
       TableStatus::DuplicatePath},
      {"\xC5\xA1 and \xC5\xA0 (Windows folds them)", [](FileTableInput& in) {
         // Row 4 lies in folder 0 and folder 3 is a child of folder 0, so the file and the renamed
         // folder share a parent and differ only in case.
         in.files[4].name = "\xC5\xA1";
         in.folders[3].name = "\xC5\xA0";
       }, nullptr, TableStatus::DuplicatePath},
      {"\xCE\xA9 and \xCF\x89 (Greek) in one folder", [](FileTableInput& in) {
         // Both rows end up in folder 0, differing in the case of the first character and of the
         // extension.
         in.files[4].name = "\xCE\xA9.txt";
         in.files[2].folder = 0, in.files[2].name = "\xCF\x89.TXT";
       }, nullptr, TableStatus::DuplicatePath},
      {"\xD0\xAF and \xD1\x8F (Cyrillic) as folder and file", [](FileTableInput& in) {
         // As above: a file and a folder under folder 0 that differ only in case.
         in.files[4].name = "\xD1\x8F";
         in.folders[3].name = "\xD0\xAF";
       }, nullptr, TableStatus::DuplicatePath},
      {"names in any script", [](FileTableInput& in) {
         // The long file name counts 2 UTF-16 units for the character outside the BMP, 1 for the
         // space and 250 for the repeated Ω, 253 in all, under the limit of 255.
         in.folders[1].name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
         in.files[4].name = "\xF0\x9F\x98\x80 " + Repeat("\xCE\xA9", 250);
       }, nullptr, TableStatus::Ok},
      {"a name that is not UTF-8", [](FileTableInput& in) { in.files[4].name = "caf\xE9"; }, nullptr,
       TableStatus::BadName},
      {"one name in two folders is fine", [](FileTableInput& in) { in.files[4].name = "app.exe"; }, nullptr,
       TableStatus::Ok},
      {"file counts past the limit", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::fileCount, MaxTableFiles + 1); }, TableStatus::TooLarge},
      {"folder counts past the limit", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::folderCount, MaxTableFolders + 1); },
       TableStatus::TooLarge},
      {"shortcut counts past the limit", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::shortcutCount, MaxTableShortcuts + 1); },
       TableStatus::TooLarge},
      {"a pool past the limit", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::namePoolSize, 0xFFFFFFFF); }, TableStatus::TooLarge},
      {"a table size past the limit", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::tableSize, MaxTableSize + 1); }, TableStatus::TooLarge},
      {"counts within limits that the bytes do not hold", nullptr,
       [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::fileCount, 60000); }, TableStatus::SizeMismatch},
      {"no folder at all", nullptr, [](Bytes& t) { StoreLe32(t.data() + TableHeaderAt::folderCount, 0); },
       TableStatus::BadFolder},
      {"another magic", nullptr, [](Bytes& t) { t[0] ^= 1; }, TableStatus::BadHeader},
      {"another version", nullptr, [](Bytes& t) { t[TableHeaderAt::version] = 2; }, TableStatus::BadHeader},
      {"another header size", nullptr, [](Bytes& t) { t[TableHeaderAt::headerSize] = 52; }, TableStatus::BadHeader},
      {"a flag", nullptr, [](Bytes& t) { t[TableHeaderAt::flags] = 1; }, TableStatus::BadHeader},
      {"a reserved byte", nullptr, [](Bytes& t) { t[TableHeaderAt::reserved + 7] = 1; }, TableStatus::BadHeader},
      {"a byte after the pool", nullptr, [](Bytes& t) { t.push_back(0); }, TableStatus::SizeMismatch},
  };
  // Each case starts from a fresh small product: edit, encode, patch, reseal, then decode against
  // 160 bytes; a refused decode must leave the view empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileTableInput in = SmallProduct();
    if (c.edit) c.edit(in);
    Bytes table = EncodeFileTable(in);
    if (c.patch) c.patch(table);
    Reseal(table);
    FileTableView view;
    TableStatus status = Decode(table, 160, &view);
    EXPECT_EQ(status, c.expected) << TableStatusText(status);
    if (status != TableStatus::Ok) {
      EXPECT_EQ(view.bytes, nullptr) << "a refused table leaves no view";
    }
  }

  // Around the header itself: the bytes given, PAYLOAD's size and the check.
  const Bytes table = EncodeFileTable(SmallProduct());
  // The header records 160 bytes of PAYLOAD, so a PAYLOAD of 161 bytes does not match.
  EXPECT_EQ(Decode(table, 161), TableStatus::SizeMismatch) << "PAYLOAD of another size";
  // The first 47 bytes alone, and the table minus its last byte, are both refused as SizeMismatch.
  EXPECT_EQ(Decode(Bytes(table.begin(), table.begin() + 47), 160), TableStatus::SizeMismatch);
  EXPECT_EQ(Decode(Bytes(table.begin(), table.end() - 1), 160), TableStatus::SizeMismatch);
  Bytes badCrc = table;
  badCrc[TableHeaderAt::tableCrc] ^= 1;
  // Here the CRC byte is changed without resealing, so the stored check no longer matches the
  // bytes.
  EXPECT_EQ(Decode(badCrc, 160), TableStatus::BadCrc);
  FileTableView view;
  // The buffer is the real, small table, but the size passed is past the limit; TooLarge must come
  // from that number alone, since reading that many bytes would run past the buffer.
  EXPECT_EQ(DecodeFileTable(table.data(), MaxTableSize + 1, 160, &view), TableStatus::TooLarge)
      << "refused on the size alone, before a byte is read";
}

// Many rows: the duplicate check sorts, so one pair among thousands is found.
TEST(FileTable, DuplicateAmongThousands) {
  // Folder f takes f / 8 as its parent: folders 1 to 7 hang off the root and folder 60 off folder
  // 7, so a parent always precedes its child. The 4000 rows spread over the 61 folders with names
  // made unique by their index.
  FileTableInput in;
  in.folders.push_back({NoIndex, "", 0, 0});
  for (uint32_t f = 1; f <= 60; ++f) in.folders.push_back({f / 8, "folder " + std::to_string(f), 0, 0});
  for (uint32_t i = 0; i < 4000; ++i) {
    TableFileInput row;
    row.folder = i % 61;
    row.name = "file " + std::to_string(i) + ".txt";
    in.files.push_back(row);
  }
  Bytes table = EncodeFileTable(in);
  // The rows keep their default fields and hold no data, so they decode against a PAYLOAD of 0
  // bytes.
  EXPECT_EQ(Decode(table, 0), TableStatus::Ok);
  // Row 3999 moves from folder 34 (3999 % 61) to row 17's folder 17 and takes an upper-case copy
  // of its name, "file 17.txt".
  in.files[3999].folder = in.files[17].folder;
  in.files[3999].name = "FILE 17.TXT";
  table = EncodeFileTable(in);
  EXPECT_EQ(Decode(table, 0), TableStatus::DuplicatePath);
}

TEST(FileTable, NameRules) {
  struct Case {
    std::string name;
    NameFault expected;
  };
  // Dot and space rules: "." and ".." are DotName, while "..." ends in a dot and is refused as
  // TrailingDotSpace. Leading dots and inner double dots pass.
  const Case cases[] = {
      {"CON", NameFault::DeviceName},
      {"con.txt", NameFault::DeviceName},
      {"COM1.x", NameFault::DeviceName},
      {"LPT9", NameFault::DeviceName},
      {"nul .tar.gz", NameFault::DeviceName},
      {"Aux", NameFault::DeviceName},
      {"COM\xC2\xB9", NameFault::DeviceName},
      {"console", NameFault::None},
      {"COM10", NameFault::None},
      {"LPT", NameFault::None},
      {"a.", NameFault::TrailingDotSpace},
      {"a ", NameFault::TrailingDotSpace},
      {".", NameFault::DotName},
      {"..", NameFault::DotName},
      {"...", NameFault::TrailingDotSpace},
      {"", NameFault::Empty},
      {"a<b", NameFault::ForbiddenChar},
      {"a>b", NameFault::ForbiddenChar},
      {"a:b", NameFault::ForbiddenChar},
      {"a\"b", NameFault::ForbiddenChar},
      {"a/b", NameFault::ForbiddenChar},
      {"a\\b", NameFault::ForbiddenChar},
      {"a|b", NameFault::ForbiddenChar},
      {"a?b", NameFault::ForbiddenChar},
      {"a*b", NameFault::ForbiddenChar},
      {"a\tb", NameFault::ForbiddenChar},
      {std::string("a\0b", 3), NameFault::ForbiddenChar},
      // The limit is 255 UTF-16 units, however many UTF-8 bytes they take.
      {std::string(255, 'n'), NameFault::None},
      {std::string(256, 'n'), NameFault::TooLong},
      {Repeat("\xE6\x97\xA5", 255), NameFault::None},                  // 日 x 255: 765 bytes
      {Repeat("\xE6\x97\xA5", 256), NameFault::TooLong},
      {Repeat("\xF0\x9F\x98\x80", 127) + "n", NameFault::None},         // 127 pairs and one: 255 units
      {Repeat("\xF0\x9F\x98\x80", 128), NameFault::TooLong},          // 256 units in 512 bytes
      {Repeat("\xC3\xA9", 255), NameFault::None},
      {"\xC3", NameFault::BadEncoding},                     // cut
      {"a\xE9", NameFault::BadEncoding},                    // a code page byte, not UTF-8
      {"\xC0\xAF", NameFault::BadEncoding},                 // overlong
      {"\xE0\x80\xAF", NameFault::BadEncoding},             // overlong, three bytes
      {"\xED\xA0\x80", NameFault::BadEncoding},             // a surrogate written in UTF-8
      {"\xF4\x90\x80\x80", NameFault::BadEncoding},         // above U+10FFFF
      {"\xFF", NameFault::BadEncoding},
      {"\xCE\xA9", NameFault::None},                        // Ω
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", NameFault::None},  // 日本語.txt
      {"\xF0\x9F\x98\x80", NameFault::None},                // outside the BMP
      {"\xC2\x81", NameFault::None},                        // a C1 control is a character to Windows
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.", NameFault::TrailingDotSpace},
      {"CON.\xCE\xA9", NameFault::DeviceName},
      {"\xEF\xBC\xA3ON", NameFault::None},                  // a fullwidth C is no device
      {"a\xEF\xBC\x9A" "b", NameFault::None},               // nor is a fullwidth colon forbidden
      {"My Program 2.exe", NameFault::None},
      {"caf\xC3\xA9 cr\xC3\xA8me", NameFault::None},
      {"\xE2\x82\xAC and \xE2\x84\xA2", NameFault::None},   // € and ™
      {".hidden", NameFault::None},
      {"a..b", NameFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is passed explicitly, so the embedded NUL in "a\0b" is checked as a character
    // rather than ending the name.
    NameFault fault = CheckTableName(c.name.data(), c.name.size());
    EXPECT_EQ(fault, c.expected) << NameFaultText(fault);
  }

  char text[8];
  // Four characters become four single bytes plus the NUL, filling 5 of the 8 bytes.
  ASSERT_TRUE(NameToCodePage1252("\xC3\xA9\xE2\x82\xAC\xC5\xB8z", text, sizeof text));
  EXPECT_STREQ(text, "\xE9\x80\x9Fz");
  // A character with no byte in the code page makes the conversion fail.
  EXPECT_FALSE(NameToCodePage1252("\xCE\xA9", text, sizeof text));
  // Eight characters plus the NUL need 9 bytes, one more than the 8 available; seven characters
  // fit.
  EXPECT_FALSE(NameToCodePage1252("12345678", text, sizeof text)) << "no room for the NUL";
  EXPECT_TRUE(NameToCodePage1252("1234567", text, sizeof text));

  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {{"a.txt", "A.TXT", true},       {"\xC3\xA9", "\xC3\x89", true},
                        {"\xC3\xBF", "\xC5\xB8", true}, {"\xC5\x93", "\xC5\x92", true},
                        {"\xC5\xBE", "\xC5\xBD", true}, {"\xC3\x9F", "ss", false},
                        {"a", "ab", false},             {"\xC3\xB7", "\xC3\x97", false},  // ÷ and × are no letters
                        {"\xCE\xA9", "\xCF\x89", true},                                  // Ω ω
                        {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3", true},                // σς ΣΣ
                        {"\xD0\x96\xD1\x91", "\xD0\xB6\xD0\x81", true},                // Жё жЁ
                        {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},                        // fullwidth a A
                        {"\xEF\xBC\xA1", "A", false},                                 // fullwidth A is not A
                        {"\xE6\x97\xA5", "\xE6\x97\xA5", true},
                        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false}};
  // Each pair is compared in both orders, so SameNameIgnoringCase must give the same answer
  // whichever name comes first.
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(SameNameIgnoringCase(p.a, p.b), p.same);
    EXPECT_EQ(SameNameIgnoringCase(p.b, p.a), p.same);
  }
}

// Text-like bytes, so that streams are shorter than their data and span blocks.
Bytes Words(size_t size, uint32_t seed) {
  // Each noise byte picks one of five words until exactly size bytes are written, so the last word
  // may be cut short. The same seed gives the same bytes, which is how "big copy.txt" matches
  // "big.txt".
  Bytes noise = Pattern(size + 1, seed), bytes;
  const char* words[] = {"folder ", "file ", "table ", "payload ", "row "};
  for (size_t w = 0; bytes.size() < size; ++w)
    for (const char* c = words[noise[w % size] % 5]; *c != '\0' && bytes.size() < size; ++c) bytes.push_back(*c);
  return bytes;
}

// Frames data with EncodeBlockStream at the Fast level; EXPECT_TRUE records a failure but still
// returns what was produced.
Bytes Stream(const Bytes& data) {
  std::vector<uint8_t> framed;
  EXPECT_TRUE(EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &framed));
  return framed;
}

// Deflates at the Best level, with the same failure handling as Stream.
Bytes Deflated(const Bytes& data) {
  Bytes packed;
  EXPECT_TRUE(EncodeDeflate(data.data(), data.size(), EncodeLevel::Best, &packed));
  return packed;
}

// An archive with FILETABLE and PAYLOAD, built as the packager lays them out.
class TableRowTest : public ArchiveTest {
 protected:
  struct Row {
    std::string name;
    RowKind kind;
    Bytes data;
    int sameAs = -1;  // an earlier row whose range this one reuses
  };
  // Lays PAYLOAD out in row order. A packed row appends its bytes at the current end, a row with
  // sameAs takes an earlier row's offset and packed size without adding bytes, and an empty row
  // gets no range.
  void SetUp() override {
    ArchiveTest::SetUp();
    rows_ = {{"big.txt", RowKind::Lzhuf, Words(100000, 1)},  // several blocks
             {"nine.bin", RowKind::Lzhuf, Words(9, 4)},  // the shortest stream
             {"none.dat", RowKind::Lzhuf, Bytes{}},
             {"raw.bin", RowKind::Stored, Pattern(40000, 2)},
             {"empty.dat", RowKind::Empty, Bytes{}},
             {"big copy.txt", RowKind::Lzhuf, Words(100000, 1), 0},
             {"small.txt", RowKind::Lzhuf, Words(3000, 3)},
             {"deflated.txt", RowKind::Deflate, Words(100000, 5)},
             {"one.bin", RowKind::Deflate, Words(1, 6)}};
    input_.folders = {{NoIndex, "", 0, 0}};
    for (const Row& r : rows_) {
      TableFileInput f;
      f.name = r.name;
      f.kind = r.kind;
      f.size = static_cast<uint32_t>(r.data.size());
      f.crc = Crc(r.data);
      if (r.sameAs >= 0) {
        f.offset = input_.files[r.sameAs].offset;
        f.packedSize = input_.files[r.sameAs].packedSize;
      } else if (r.kind != RowKind::Empty) {
        // The kind picks the encoder; a stored row's data goes into PAYLOAD unchanged.
        Bytes packed = r.kind == RowKind::Lzhuf ? Stream(r.data) : r.kind == RowKind::Deflate ? Deflated(r.data) : r.data;
        f.offset = static_cast<uint32_t>(payload_.size());
        f.packedSize = static_cast<uint32_t>(packed.size());
        payload_.insert(payload_.end(), packed.begin(), packed.end());
      }
      input_.files.push_back(f);
    }
    // payloadSize is the total of all appended bytes, so the table matches exactly the PAYLOAD
    // entry written below.
    input_.payloadSize = static_cast<uint32_t>(payload_.size());
    table_ = EncodeFileTable(input_);
    Write(Path("setup"), table_);
  }
  // The archive holds MAIN, the table framed as a stream and marked compressed, and PAYLOAD stored
  // as is; the table is the second entry, which EditDirectory later reaches as index 1.
  void Write(const std::string& path, const Bytes& table) {
    WriteArchive(path, {{"MAIN", Pattern(3000, 9), 0, false},
                        {FileTableEntryName, Stream(table), MarkCompressed, false},
                        {PayloadEntryName, payload_, 0, false}});
  }
  // Builds a row straight from the input, not from a decoded table. The name points into input_'s
  // string, so the row stays usable only while input_ is unchanged. Fields not copied stay zero.
  TableFile RowOf(size_t i) {
    TableFile f = {};
    const TableFileInput& in = input_.files[i];
    f.name = in.name.c_str(), f.kind = in.kind, f.offset = in.offset, f.packedSize = in.packedSize;
    f.size = in.size, f.crc = in.crc;
    return f;
  }
  std::vector<Row> rows_;
  FileTableInput input_;
  Bytes payload_, table_;
};

TEST_F(TableRowTest, LoadsTheTableAndWritesEveryRow) {
  ASSERT_TRUE(Open(Path("setup")));
  LoadedFileTable table;
  TableMarker marker = MarkerOfTable(table_);
  // Loading with the marker of the very bytes written ties the loaded table to that encoding.
  ASSERT_EQ(LoadFileTable(reader_, &marker, &table), TableStatus::Ok);
  ASSERT_EQ(table.view.fileCount, rows_.size());
  for (uint32_t i = 0; i < table.view.fileCount; ++i) {
    TableFile row = TableFileAt(table.view, i);
    SCOPED_TRACE(row.name);
    std::string out = Path(row.name);
    TransferOutcome outcome = ExtractTableRow(reader_, row, out.c_str());
    EXPECT_EQ(outcome.status, TransferStatus::Done) << TransferStatusText(outcome.status);
    EXPECT_EQ(outcome.written, rows_[i].data.size());
    EXPECT_EQ(ReadWholeFile(out), rows_[i].data);
    // The buffer has one spare byte set to 0xEE, and the room passed is exactly the data size, so
    // the spare byte must survive every read.
    Bytes memory(rows_[i].data.size() + 1, 0xEE);
    outcome = ReadTableRowToMemory(reader_, row, memory.data(), static_cast<uint32_t>(rows_[i].data.size()));
    EXPECT_EQ(outcome.status, TransferStatus::Done);
    EXPECT_EQ(Bytes(memory.begin(), memory.end() - 1), rows_[i].data);
    EXPECT_EQ(memory.back(), 0xEE);
    if (row.size > 0) {
      memory.assign(row.size, 0xEE);
      // With one byte less room than the row's size, the read must report DestinationFull and
      // leave the last byte, just past the room, untouched.
      outcome = ReadTableRowToMemory(reader_, row, memory.data(), row.size - 1);
      EXPECT_EQ(outcome.status, TransferStatus::DestinationFull);
      EXPECT_EQ(memory.back(), 0xEE) << "never past the room";
    }
  }
  // Freeing must clear both the bytes pointer and the view's counts.
  FreeFileTable(&table);
  EXPECT_EQ(table.bytes, nullptr);
  EXPECT_EQ(table.view.fileCount, 0u);
}

// Rows that do not match their data: each DamagedData, refused ranges before
// any file is made.
TEST_F(TableRowTest, RefusesRowsThatDoNotMatchTheirData) {
  ASSERT_TRUE(Open(Path("setup")));
  struct Case {
    const char* what;
    size_t row;
    std::function<void(TableFile&)> edit;
    bool fileMade;
  };
  // fileMade tells which checks refuse a row before the output file is created (ranges, stored
  // sizes) and which can only fail once decoding has begun. With row 3, offset payloadSize -
  // packedSize + 1 makes the range end one byte past PAYLOAD.
  const Case cases[] = {
      {"a range past the entry", 3, [&](TableFile& r) { r.offset = input_.payloadSize - r.packedSize + 1; }, false},
      {"a range whose end wraps around", 3, [](TableFile& r) { r.offset = 0xFFFFFFF0u; }, false},
      {"a stored row whose sizes differ", 3, [](TableFile& r) { r.size -= 1; }, false},
      {"another size", 6, [](TableFile& r) { r.size -= 1; }, true},
      {"another check", 3, [](TableFile& r) { r.crc ^= 1; }, true},
      {"an empty row with a check", 4, [](TableFile& r) { r.crc = 1; }, true},
      {"a stream whose range ends before it", 0, [](TableFile& r) { r.packedSize -= 1; }, true},
      {"a stream whose range runs on after it", 1, [](TableFile& r) { r.packedSize += 1; }, true},
      {"a stream range one block short", 0, [](TableFile& r) { r.packedSize -= RcBlockSize; }, true},
      {"a deflate stream cut by its range", 7, [](TableFile& r) { r.packedSize -= 1; }, true},
      {"a deflate range running into the next row", 7, [](TableFile& r) { r.packedSize += 1; }, true},
      {"a deflate row of another size", 7, [](TableFile& r) { r.size -= 1; }, true},
      {"a deflate row with another check", 8, [](TableFile& r) { r.crc ^= 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableFile row = RowOf(c.row);
    c.edit(row);
    std::string out = Path("damaged");
    TransferOutcome outcome = ExtractTableRow(reader_, row, out.c_str());
    EXPECT_EQ(outcome.status, TransferStatus::DamagedData) << TransferStatusText(outcome.status);
    EXPECT_EQ(PathExists(out), c.fileMade);
    std::remove(out.c_str());
    // The room is 16 bytes more than the row's size, so any refusal here comes from the damaged
    // row, not from a lack of room.
    Bytes memory(row.size + 16);
    EXPECT_NE(ReadTableRowToMemory(reader_, row, memory.data(), static_cast<uint32_t>(memory.size())).status,
              TransferStatus::Done);
  }
}

// One payload byte changed inside each row's range: that row is damaged data.
TEST_F(TableRowTest, FlippedPayloadByteIsDamagedData) {
  Bytes file = ReadWholeFile(Path("setup"));
  ASSERT_TRUE(Open(Path("setup")));
  // Finds where PAYLOAD's data starts in the file so a row's bytes can be located as payloadAt +
  // offset.
  const uint32_t payloadAt = EntryDataOffset(*FindEntry(reader_, PayloadEntryName, FindData));
  CloseInput();
  // Rows 0, 1, 3, 6 and 7 each own a range: Lzhuf with several blocks, the shortest stream,
  // stored, a small stream and deflate. Row 5 shares row 0's range, and rows 2 and 4 hold no data.
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}, size_t{6}, size_t{7}}) {
    TableFile row = RowOf(i);
    // A deflate stream's last byte may end in padding bits that no decoder
    // reads: its middle stands for its end.
    uint32_t last = row.kind == RowKind::Deflate ? row.packedSize / 2 + 1 : row.packedSize - 1;
    // Each row is damaged at its first byte, its middle and its last byte that still matters, each
    // in a fresh copy of the file.
    for (uint32_t within : {0u, row.packedSize / 2, last}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(within));
      Bytes damaged = file;
      damaged[payloadAt + row.offset + within] ^= 0x10;
      WriteWholeFile(Path("damaged"), damaged);
      ASSERT_TRUE(Open(Path("damaged")));
      TransferOutcome outcome = ExtractTableRow(reader_, row, Path("out").c_str());
      EXPECT_EQ(outcome.status, TransferStatus::DamagedData) << TransferStatusText(outcome.status);
      CloseInput();
    }
  }
}

// The decode hooks see a row's bytes and may stop it.
TEST_F(TableRowTest, HooksSeeProgressAndCancel) {
  ASSERT_TRUE(Open(Path("setup")));
  struct Progress {
    uint32_t written = 0;
    uint32_t ticksLeft = 1000000;
  };
  for (size_t i : {size_t{0}, size_t{3}, size_t{7}}) {
    SCOPED_TRACE(rows_[i].name);
    Progress progress;
    TransferHooks hooks;
    hooks.decode.user = &progress;
    // Post-decrement makes the tick callback return true while ticksLeft is above 0. With
    // ticksLeft 1 the first tick returns true and leaves 0, and the second returns false, which
    // must cancel the extraction.
    hooks.decode.tick = [](void* user) { return static_cast<Progress*>(user)->ticksLeft-- > 0; };
    hooks.decode.wrote = [](void* user, uint32_t count) {
      static_cast<Progress*>(user)->written += count;
      return true;
    };
    EXPECT_EQ(ExtractTableRow(reader_, RowOf(i), Path("out").c_str(), hooks).status, TransferStatus::Done);
    // The counts passed to wrote must add up to the row's full size.
    EXPECT_EQ(progress.written, rows_[i].data.size());
    progress.ticksLeft = 1;
    // written is not reset, so only the Cancelled status is checked on this run.
    EXPECT_EQ(ExtractTableRow(reader_, RowOf(i), Path("out").c_str(), hooks).status, TransferStatus::Cancelled);
  }
}

TEST_F(TableRowTest, LoadRefusesAMissingOrMismatchedTable) {
  ASSERT_TRUE(Open(Path("setup")));
  LoadedFileTable table;
  TableMarker marker = MarkerOfTable(table_);
  marker.tableCrc ^= 1;
  // A marker whose CRC differs refuses the table and leaves no bytes held.
  EXPECT_EQ(LoadFileTable(reader_, &marker, &table), TableStatus::BadCrc);
  EXPECT_EQ(table.bytes, nullptr);
  // With no marker there is nothing to compare, so the same table loads.
  EXPECT_EQ(LoadFileTable(reader_, nullptr, &table), TableStatus::Ok);
  CloseInput();

  // A table claiming more than the limit is refused on the directory's word.
  Bytes file = ReadWholeFile(Path("setup"));
  // Entry 1 of 3 is the table; raising its recorded unpacked size past the limit must refuse the
  // load before any of its data is read.
  EditDirectory(file, 3, [](int32_t k, ArchiveEntry& e) {
    if (k == 1) SetEntryUnpackedSize(e, MaxTableSize + 1);
  });
  WriteWholeFile(Path("huge"), file);
  ASSERT_TRUE(Open(Path("huge")));
  EXPECT_EQ(LoadFileTable(reader_, nullptr, &table), TableStatus::TooLarge);
  CloseInput();

  // A damaged stream, a table with no PAYLOAD, an archive with no table.
  file = ReadWholeFile(Path("setup"));
  ASSERT_TRUE(Open(Path("setup")));
  uint32_t tableAt = EntryDataOffset(*FindEntry(reader_, FileTableEntryName, FindData));
  CloseInput();
  // Changes a byte inside the table entry's stored data, which must end in BadCrc.
  file[tableAt + 20] ^= 0x01;
  WriteWholeFile(Path("damaged"), file);
  ASSERT_TRUE(Open(Path("damaged")));
  EXPECT_EQ(LoadFileTable(reader_, nullptr, &table), TableStatus::BadCrc);
  CloseInput();
  // The table without a PAYLOAD entry has rows whose ranges lie in no data, so the load fails with
  // BadRange.
  WriteArchive(Path("nopayload"), {{"MAIN", Pattern(100, 1), 0, false},
                                   {FileTableEntryName, Stream(table_), MarkCompressed, false}});
  ASSERT_TRUE(Open(Path("nopayload")));
  EXPECT_EQ(LoadFileTable(reader_, nullptr, &table), TableStatus::BadRange);
  CloseInput();
  // An archive holding only MAIN has no table entry at all; the load reports BadHeader, and
  // extracting a row is refused outright.
  WriteArchive(Path("format1"), {{"MAIN", Pattern(100, 1), 0, false}});
  ASSERT_TRUE(Open(Path("format1")));
  EXPECT_EQ(LoadFileTable(reader_, nullptr, &table), TableStatus::BadHeader);
  EXPECT_EQ(ExtractTableRow(reader_, RowOf(3), Path("out").c_str()).status, TransferStatus::Refused);
}

}  // namespace
