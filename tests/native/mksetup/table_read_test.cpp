// mksetup's reading commands on a setup with a file table: list, info,
// extract and verify, as a user runs them. The setup is assembled from a
// built one: its record cut to the uninstaller and given the table's marker,
// its images copied, then FILETABLE and PAYLOAD.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>

#include "archive/archive.h"
#include "archive/file_table_writer.h"
#include "archive/record_container.h"
#include "archive/setup_format.h"
#include "codec/crc32.h"
#include "codec/deflate_encoder.h"
#include "codec/lzhuf_encoder.h"
#include "commands.h"
#include "manifest/record_codec.h"
#include "native/mksetup/fixtures.h"
#include "native/mksetup/run_tool.h"
#include "reading/setup_reader.h"

namespace fs = std::filesystem;
using namespace mksetup_fixtures;

namespace {

using Bytes = std::vector<uint8_t>;

struct TreeFile {
  uint32_t folder;
  std::string name;
  RowKind kind;
  Bytes data;
  FileRole role = FileRole::None;
  int sameAs = -1;  // an earlier row whose data this one shares
};

class TableReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named after the test. remove_all clears anything an earlier
    // run left there before the subfolders are made.
    dir_ = (fs::temp_directory_path() /
            ("mksetup-table-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    fs::remove_all(dir_);
    for (const char* sub : {"files", "art", "out"}) fs::create_directories(dir_ + "/" + sub);
    ASSERT_TRUE(WriteFixtureProduct(dir_));
    // The runtime that build wraps. out/One.exe, built from it and the fixture product, is the
    // setup that Assemble later takes its record, MAIN entry and images from.
    ASSERT_TRUE(WriteBytes(Path("setup.exe"), MakeRuntime(200000, 70001)));
    std::string err;
    ASSERT_EQ(RunTool({"build", Path("manifest.toml"), "-q", "-o", Path("out/One.exe"), "--runtime",
                       Path("setup.exe")},
                      nullptr, &err),
              ExitDone)
        << err;
    // Each folder names its parent by index, and the root has NoIndex. So "plug ins" lies under
    // bin, and the last folder lies under Docs. Only Docs carries FolderKeep, which list prints as
    // "[kept on uninstall]". list and info count 4 folders for these five entries.
    folders_ = {{NoIndex, "", 0, 0}, {0, "bin", 0, 0}, {1, "plug ins", 0, 0},
                {0, "Docs", 0, FolderKeep}, {3, "\xC3\xA9t\xC3\xA9", 0, 0}};  // "Docs/été", left empty
    // Rows give their folder by index into folders_, so row 2 and row 3 land in "bin/plug ins".
    // Row 3 has the same bytes as row 0 and sameAs 0, so it is the one row that list and info
    // report as stored once with an earlier one. Row 2 is Empty and has no data.
    files_ = {{1, "app.exe", RowKind::Lzhuf, TextPayload(30000, 1), FileRole::MainProgram},
              {3, "Read me.txt", RowKind::Stored, TextPayload(2000, 2), FileRole::Help},
              {2, "empty.dat", RowKind::Empty, {}},
              {2, "app copy.exe", RowKind::Lzhuf, TextPayload(30000, 1), FileRole::None, 0},
              {0, "caf\xC3\xA9.txt", RowKind::Deflate, TextPayload(12000, 3)}};
  }
  // Removes the whole test folder, with both setups and any extracted trees.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  // The table of files_ and folders_, and the PAYLOAD it points into.
  FileTableInput Table(Bytes* payload) const {
    FileTableInput in;
    in.folders = folders_;
    for (const TreeFile& f : files_) {
      TableFileInput row;
      row.folder = f.folder, row.name = f.name, row.kind = f.kind, row.role = f.role;
      row.size = static_cast<uint32_t>(f.data.size());
      // The CRC is taken over the unpacked bytes with a seed of 0, so an Empty row gets the CRC of
      // no bytes.
      row.crc = Crc32Update(0, f.data.data(), f.data.size());
      // A shared row takes the earlier row's offset and packed size instead of packing again.
      // in.files[f.sameAs] must already exist, so sameAs must be smaller than the row's own index.
      if (f.sameAs >= 0) {
        row.offset = in.files[f.sameAs].offset;
        row.packedSize = in.files[f.sameAs].packedSize;
      } else if (f.kind != RowKind::Empty) {
        Bytes packed = f.data;
        if (f.kind == RowKind::Lzhuf) {
          EXPECT_TRUE(EncodeBlockStream(f.data.data(), f.data.size(), EncodeLevel::Fast, &packed));
        } else if (f.kind == RowKind::Deflate) {
          EXPECT_TRUE(EncodeDeflate(f.data.data(), f.data.size(), EncodeLevel::Best, &packed));
        }
        // Offsets are relative to the start of PAYLOAD and equal its size before the append. Here
        // row 0 is at 0, row 1 starts at row 0's packed size, and row 4 follows row 1's 2000
        // stored bytes.
        row.offset = static_cast<uint32_t>(payload->size());
        row.packedSize = static_cast<uint32_t>(packed.size());
        payload->insert(payload->end(), packed.begin(), packed.end());
      }
      in.files.push_back(row);
    }
    // The first shortcut targets row 0 and passes "-tray". The second has a NoIndex target, which
    // list shows as Uninst.exe.
    in.shortcuts = {{ShortcutPlace::Programs, "Cindervane", 0, "-tray", 0},
                    {ShortcutPlace::Desktop, "Uninstall Cindervane", NoIndex, "", 0}};
    // payloadSize is set only after every row has been appended, so it covers all packed data.
    in.payloadSize = static_cast<uint32_t>(payload->size());
    return in;
  }

  // Writes out/Two.exe from out/One.exe and a table. recordFiles: the names the
  // record keeps (the uninstaller alone, as a build writes it); marked: the
  // record carries the marker of markerOf (or of the table itself).
  void Assemble(const Bytes& table, const Bytes& payload, size_t recordFiles = 1, bool marked = true,
                const Bytes* markerOf = nullptr) {
    // Assemble rebuilds a format-2 setup from One.exe. It rewrites the record inside the MAIN
    // entry's bytes, then writes MAIN, the images, FILETABLE and PAYLOAD in that order.
    SetupContents one;
    std::string error;
    ASSERT_TRUE(ReadSetup(Path("out/One.exe"), &one, &error)) << error;
    Bytes main;
    // entries[0] is taken as the MAIN entry, and its stored bytes are read raw so that the record
    // can be rewritten in place.
    ASSERT_TRUE(ReadRaw(one.path, one.entries[0].offset, one.entries[0].storedSize, &main));
    RecordFields fields = one.record;
    // Cutting the list to 1 keeps only the first name, the uninstaller. A larger count such as 7
    // leaves the record still listing files, which verify refuses.
    fields.fileNames.resize(recordFiles);
    uint8_t body[RecordBodySize];
    ASSERT_TRUE(EncodeRecordBody(fields, body));
    // The marker is computed from the table's bytes, or from markerOf's, and written into the body
    // before sealing, so the sealed record carries it. With marked false the record keeps no new
    // marker.
    if (marked) WriteTableMarker(MarkerOfTable(markerOf != nullptr ? *markerOf : table), body);
    // Writes the sealed record back over its place at recordOffset inside main, so the MAIN entry
    // added below holds the new record.
    SealRecordContainer(body, main.data() + one.recordOffset);

    auto reader = std::make_unique<ArchiveReader>();
    auto writer = std::make_unique<ArchiveWriter>();
    ASSERT_TRUE(OpenInputArchive(*reader, one.path.c_str()));
    ASSERT_TRUE(CreateOutputArchive(*writer, Path("out/Two.exe").c_str()));
    ASSERT_TRUE(AddMemoryEntry(*writer, main.data(), static_cast<uint32_t>(main.size()), MainEntryName, 0));
    for (const char* image : BackgroundImageNames)
      ASSERT_EQ(CopyEntry(*writer, *reader, image, 0), TransferStatus::Done) << image;
    Bytes stream;
    // The table goes in as an lzhuf block stream and is flagged MarkCompressed. PAYLOAD below is
    // added as it is, flag 0, because its rows are already packed one by one.
    ASSERT_TRUE(EncodeBlockStream(table.data(), table.size(), EncodeLevel::Fast, &stream));
    ASSERT_TRUE(AddMemoryEntry(*writer, stream.data(), static_cast<uint32_t>(stream.size()), FileTableEntryName,
                               MarkCompressed));
    ASSERT_TRUE(AddMemoryEntry(*writer, payload.data(), static_cast<uint32_t>(payload.size()), PayloadEntryName, 0));
    ASSERT_TRUE(CloseArchive(*writer));
    CloseArchive(*reader);
  }

  void AssembleGood() {
    Bytes payload;
    Bytes table = EncodeFileTable(Table(&payload));
    Assemble(table, payload);
  }

  // Where PAYLOAD's data begin in out/Two.exe.
  uint32_t PayloadAt() {
    SetupContents two;
    std::string error;
    EXPECT_TRUE(ReadSetup(Path("out/Two.exe"), &two, &error)) << error;
    for (const auto& e : two.entries)
      if (e.name == PayloadEntryName) return e.offset;
    // Returns 0 after recording the failure, so a caller that goes on works from offset 0.
    ADD_FAILURE() << "no PAYLOAD";
    return 0;
  }

  std::string dir_;
  std::vector<TableFolderInput> folders_;
  std::vector<TreeFile> files_;
};

TEST_F(TableReadTest, ListShowsTheTreeInTextAndJson) {
  AssembleGood();
  std::string out, err;
  ASSERT_EQ(RunTool({"list", Path("out/Two.exe")}, &out, &err), ExitDone) << err;
  // Each expected piece is found somewhere in the text output. The pieces check the summary
  // counts, folder paths with their flags, a stored row's size, roles, an empty row's zero CRC,
  // and both shortcut targets.
  for (const char* line : {"file table: 4 folders, 5 files, 2 shortcuts; PAYLOAD ",
                           "; 1 file stored once with an earlier one\n",
                           "folder   Docs/  [kept on uninstall]\n",
                           "folder   Docs/\xC3\xA9t\xC3\xA9/\n",
                           "folder   bin/plug ins/\n",
                           "      2000 stored ",
                           "  Docs/Read me.txt  [help]\n",
                           "  bin/app.exe  [main program]\n",
                           "         0 empty  00000000  bin/plug ins/empty.dat\n",
                           "shortcut Programs\\Brenvaldt\\Cindervane\\Cindervane -> bin/app.exe -tray\n",
                           "shortcut Desktop\\Uninstall Cindervane -> Uninst.exe\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Samples"), std::string::npos) << "no format-1 paths:\n" << out;

  ASSERT_EQ(RunTool({"list", Path("out/Two.exe"), "--json"}, &out, &err), ExitDone) << err;
  char crc[16];
  // The CRC of row 4 is printed as eight upper-case hex digits, the form the JSON "crc" value must
  // match.
  std::snprintf(crc, sizeof crc, "%08X", Crc32Update(0, files_[4].data.data(), files_[4].data.size()));
  // Inside the JSON, the shortcut link's backslashes show up escaped, so the C++ literal doubles
  // them twice.
  for (std::string part : {std::string("\"format\": 2, \"payload\": "),
                           std::string("{\"path\": \"Docs/\xC3\xA9t\xC3\xA9\", \"attributes\": 0, \"keep\": false}"),
                           std::string("{\"path\": \"caf\xC3\xA9.txt\", \"size\": 12000, \"kind\": \"deflate\", \"crc\": \"") +
                               crc + "\"",
                           std::string("\"path\": \"bin/plug ins/app copy.exe\", \"size\": 30000"),
                           std::string("\"link\": \"Programs\\\\Brenvaldt\\\\Cindervane\\\\Cindervane.lnk\", "
                                       "\"target\": \"bin/app.exe\", \"arguments\": \"-tray\""),
                           std::string("\"target\": \"Uninst.exe\"")})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

TEST_F(TableReadTest, InfoSaysFormatTwoAndWhatTheTableHolds) {
  AssembleGood();
  std::string out, err;
  ASSERT_EQ(RunTool({"info", Path("out/Two.exe")}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("format 2: a file table of 4 folders, 5 files and 2 shortcuts; PAYLOAD "), std::string::npos)
      << out;
  // "1 of the files stored once" is row 3, which shares row 0's range.
  EXPECT_NE(out.find("; 1 of the files stored once with an earlier one; compression lzhuf; "
                     "install.scope machine\n"), std::string::npos)
      << out;
  ASSERT_EQ(RunTool({"info", Path("out/Two.exe"), "--json"}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find("\"format\": 2,\n \"table\": {\"folders\": 4, \"files\": 5, \"shortcuts\": 2, \"payload\": "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"stored_once\": 1, \"compression\": \"lzhuf\", \"scope\": \"machine\"}"), std::string::npos) << out;
  // A format-1 setup says nothing of it.
  ASSERT_EQ(RunTool({"info", Path("out/One.exe"), "--json"}, &out, &err), ExitDone) << err;
  EXPECT_EQ(out.find("\"format\""), std::string::npos) << out;
}

TEST_F(TableReadTest, ExtractWritesTheTreeUnderTheFolder) {
  AssembleGood();
  std::string out, err;
  ASSERT_EQ(RunTool({"extract", Path("out/Two.exe"), "-C", Path("x")}, &out, &err), ExitDone) << err;
  // These paths are in files_ order, so paths[i] is where files_[i] must land.
  const char* paths[] = {"bin/app.exe", "Docs/Read me.txt", "bin/plug ins/empty.dat", "bin/plug ins/app copy.exe",
                         "caf\xC3\xA9.txt"};
  for (size_t i = 0; i < files_.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_TRUE(fs::is_regular_file(Path(std::string("x/") + paths[i])));
    // The extracted bytes must equal the unpacked source, including the zero-length empty.dat.
    EXPECT_EQ(ReadBytes(Path(std::string("x/") + paths[i])), files_[i].data);
  }
  EXPECT_TRUE(fs::is_directory(Path("x/Docs/\xC3\xA9t\xC3\xA9"))) << "the empty folder too";
  // The FILETABLE and PAYLOAD entries are not written out as files, while the copied images such
  // as BLUE.bmp are.
  EXPECT_FALSE(fs::exists(Path("x/FILETABLE"))) << "the table's entries are no files";
  EXPECT_FALSE(fs::exists(Path("x/PAYLOAD")));
  EXPECT_TRUE(fs::exists(Path("x/BLUE.bmp")));

  // One file by its installed path, with either separator, or by its name.
  for (const char* wanted : {"bin/app.exe", "bin\\app.exe", "CAF\xC3\xA9.TXT"}) {
    SCOPED_TRACE(wanted);
    // y is cleared on each pass, so the count covers this extraction alone: exactly one file for
    // each form of the wanted name.
    fs::remove_all(Path("y"));
    ASSERT_EQ(RunTool({"extract", Path("out/Two.exe"), "-C", Path("y"), wanted}, &out, &err), ExitDone) << err;
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Path("y"))) count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, 1u);
  }
  // A name the table does not hold fails the command.
  EXPECT_NE(RunTool({"extract", Path("out/Two.exe"), "-C", Path("y"), "bin/none.exe"}, &out, &err), ExitDone);
}

// A table whose names would leave the folder is refused whole: nothing is
// written, and the command fails with the table's words.
TEST_F(TableReadTest, ExtractRefusesATableThatWouldLeaveTheFolder) {
  for (const char* name : {"..", "a\\..\\..", "..\\evil.txt", "con"}) {
    SCOPED_TRACE(name);
    // Row 4 sits in the root folder. A name like "..\\evil.txt" would land beside deep/x, which is
    // why the test makes deep/x and checks deep/evil.txt. The rename carries over to the next pass
    // but is overwritten at once.
    files_[4].name = name;
    Bytes payload;
    Bytes table = EncodeFileTable(Table(&payload));
    Assemble(table, payload);
    fs::create_directories(Path("deep/x"));
    std::string out, err;
    EXPECT_EQ(RunTool({"extract", Path("out/Two.exe"), "-C", Path("deep/x")}, &out, &err), ExitFailed);
    EXPECT_NE(err.find("the file table holds a damaged or refused name"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("deep/evil.txt")));
    // bin would hold row 0, the first row. Its absence shows that the table was refused before any
    // file was written.
    EXPECT_FALSE(fs::exists(Path("deep/x/bin"))) << "no file of a refused table is written";
    // list and verify refuse the same table.
    EXPECT_NE(RunTool({"list", Path("out/Two.exe")}, &out, &err), ExitDone);
    EXPECT_NE(RunTool({"verify", Path("out/Two.exe")}, &out, &err), ExitDone);
  }
}

TEST_F(TableReadTest, VerifyChecksEveryRowAndNamesTheDamagedOne) {
  AssembleGood();
  std::string out, err;
  ASSERT_EQ(RunTool({"verify", Path("out/Two.exe")}, &out, &err), ExitDone) << err;
  EXPECT_NE(out.find(": OK: 11 entries, format 2: 5 files in 4 folders, record of \"Cindervane\" 1.0\n"),
            std::string::npos)
      << out;
  // One byte of each stored range changed: that row is named, no other.
  Bytes good = ReadBytes(Path("out/Two.exe"));
  Bytes payload;
  // Table runs again on the unchanged rows to get each row's offset and packed size within
  // PAYLOAD.
  FileTableInput in = Table(&payload);
  const uint32_t payloadAt = PayloadAt();
  struct Case {
    size_t row;
    const char* named;
  } cases[] = {{1, "file \"Docs/Read me.txt\" is damaged"},
               {4, "file \"caf\xC3\xA9.txt\" is damaged"},
               {0, "file \"bin/app.exe\" is damaged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Bytes damaged = good;
    // Flips the low bit of the middle byte of the row's packed range. For row 1, 2000 stored
    // bytes, that is payloadAt + offset + 1000.
    damaged[payloadAt + in.files[c.row].offset + in.files[c.row].packedSize / 2] ^= 0x01;
    ASSERT_TRUE(WriteBytes(Path("out/Damaged.exe"), damaged));
    EXPECT_EQ(RunTool({"verify", Path("out/Damaged.exe")}, &out, &err), ExitFailed);
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    size_t damagedRows = 0;
    // Counts every " is damaged" in stderr, starting each search one past the last hit.
    for (size_t at = err.find(" is damaged"); at != std::string::npos; at = err.find(" is damaged", at + 1))
      ++damagedRows;
    // The shared range damages both rows that point at it.
    EXPECT_EQ(damagedRows, c.row == 0 ? 2u : 1u) << err;
  }
}

// The record and the table must belong together.
TEST_F(TableReadTest, VerifyRefusesARecordThatDoesNotMatchItsTable) {
  // table and payload come from the fixture rows. Renaming row 4 then gives other, a table that
  // differs only in one name, whose marker the first case puts into the record.
  Bytes payload;
  Bytes table = EncodeFileTable(Table(&payload));
  files_[4].name = "other.txt";
  Bytes otherPayload;
  Bytes other = EncodeFileTable(Table(&otherPayload));
  struct Case {
    const char* what;
    std::function<void()> assemble;
    const char* expected;
  } cases[] = {
      {"the marker of another table", [&] { Assemble(table, payload, 1, true, &other); },
       "file table: the file table is damaged (its check or its marker does not match)"},
      {"no marker", [&] { Assemble(table, payload, 1, false); }, "carries no table marker"},
      {"a record that still lists the files", [&] { Assemble(table, payload, 7); },
       "lists the uninstaller alone in its record, but it lists 7 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes out/Two.exe anew with the same table and payload, changing only the record.
    c.assemble();
    std::string out, err;
    EXPECT_EQ(RunTool({"verify", Path("out/Two.exe")}, &out, &err), ExitFailed);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}

}  // namespace
