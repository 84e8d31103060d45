// The archive writer: the uninstaller's copy of "MAIN" and the images, limits,
// the flag rules of CopyEntry and the adders.
#include <cstring>

#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"
#include "native/archive/archive_fixture.h"
#include "platform/byte_order.h"

namespace {

// The names are copied in this order by WriteUninstaller and skipped by name in SetupEntries, so
// the directory of an uninstaller lists them in this order after MAIN.
const char* const ImageNames[] = {"BLUE",      "DIMENSION", "LOGO",      "BRENVALDT",
                                  "TOPSHADOW", "ORANGE",    "BLUEWHITE", "WHITEBLUE"};

// Each test uses the writer_ and reader_ that ArchiveTest provides, and the Path, Open,
// CreateOutput, CloseInput and CloseOutput helpers.
class WriterTest : public ArchiveTest {
 protected:
  // A setup archive: the program image as "MAIN", the eight images (some masked),
  // and three files; without the image named by skip.
  std::vector<EntrySpec> SetupEntries(const std::string& skip = "") {
    // MAIN comes first and is 60000 bytes, which the uninstaller test later finds at offset 0 of
    // the copied file.
    std::vector<EntrySpec> entries = {{"MAIN", Pattern(60000, 100), 0, false}};
    for (int i = 0; i < 8; ++i) {
      if (skip == ImageNames[i]) continue;
      // Sizes grow by 4321 per slot (BLUE 1000, WHITEBLUE 31247), and a slot divisible by 3 stays
      // unmasked: BLUE, BRENVALDT and BLUEWHITE get flags 0, while DIMENSION gets 0x41.
      entries.push_back({ImageNames[i], Pattern(1000 + i * 4321, i), i % 3 == 0 ? 0u : 0x40u + i, false});
    }
    // These three 500-byte files are never copied by WriteUninstaller, so they show that only MAIN
    // and the images reach the uninstaller.
    for (int i = 1; i <= 3; ++i) entries.push_back({"File" + std::to_string(i), Pattern(500, 50 + i), 0, false});
    return entries;
  }

  // Copies "MAIN" and the images from the input archive, as the installer does.
  void WriteUninstaller(const std::string& path) {
    ASSERT_TRUE(CreateOutput(path));
    EXPECT_EQ(CopyEntry(writer_, reader_, "MAIN", 0), TransferStatus::Done);
    // The status of each image copy is not checked, because the image left out by skip is absent
    // from the input and its copy must simply add nothing.
    for (const char* name : ImageNames) CopyEntry(writer_, reader_, name, 0);
    CloseOutput();
  }
};

TEST_F(WriterTest, UninstallerHoldsMainAndTheImages) {
  // The test runs twice: once with all eight images, and once with LOGO missing from the input.
  for (std::string skip : {"", "LOGO"}) {
    SCOPED_TRACE("without " + skip);
    auto entries = SetupEntries(skip);
    WriteArchive(Path("setup"), entries);
    ASSERT_TRUE(Open(Path("setup")));
    WriteUninstaller(Path("uninst"));
    CloseInput();

    Bytes file = ReadWholeFile(Path("uninst"));
    ASSERT_TRUE(Open(Path("uninst")));
    // The count is MAIN plus the eight images, or seven images without LOGO; the three files are
    // never counted.
    int32_t expectedCount = skip.empty() ? 9 : 8;
    ASSERT_EQ(InputEntryCount(reader_), expectedCount);
    // The records end the file: the last one is MAIN with the count at offset 0.
    Bytes tail(file.end() - expectedCount * 40, file.end());
    DecipherDirectory(tail, expectedCount, nullptr);
    // The first byte of the last record holds the count. The name starts at byte 3, and comparing
    // 5 bytes also checks the terminating NUL after "MAIN".
    EXPECT_EQ(tail[tail.size() - 40], expectedCount);
    EXPECT_EQ(std::memcmp(&tail[tail.size() - 40 + 3], "MAIN", 5), 0);
    uint32_t offset = 0;
    // The entries vector was built without the skipped image, so input index k lines up with
    // entries[k] in both passes, and each data offset is the sum of the sizes stored before it.
    for (int32_t k = 0; k < expectedCount; ++k) {
      const ArchiveEntry* e = InputEntryAt(reader_, k);
      const EntrySpec& wanted = entries[k];
      SCOPED_TRACE(wanted.name);
      EXPECT_STREQ(EntryName(*e), wanted.name.c_str());
      EXPECT_EQ(EntryDataOffset(*e), offset);
      EXPECT_EQ(EntryMask(*e), wanted.flags & MaskByte);
      EXPECT_EQ(EntryKindOf(*e), Stored);
      EXPECT_EQ(EntryStoredSize(*e), wanted.data.size());
      EXPECT_EQ(EntryUnpackedSize(*e), wanted.data.size());
      // Only entry 0 carries the entry count in this field; every other copied entry reads 0.
      EXPECT_EQ(EntryCountOrLength(*e), k == 0 ? expectedCount : 0);
      // The stored bytes are copied unchanged, mask and all.
      EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + wanted.data.size()),
                Xored(wanted.data, static_cast<uint8_t>(wanted.flags)));
      offset += EntryStoredSize(*e);
    }
    // With all images, the data is 60000 + 8 × 1000 + 4321 × 28 = 188988 bytes, and 9 records
    // bring the file to 189348.
    EXPECT_EQ(file.size(), offset + expectedCount * 40u);
    // The uninstaller's image is the program image: MAIN starts the file.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 60000), entries[0].data);
    CloseInput();
  }
}

// The archive holds 32 entries at most, so after 32 copies every way of adding a 33rd must fail
// and leave both the write position and the count unchanged.
TEST_F(WriterTest, ThirtyThirdEntryFailsAndWritesNothing) {
  std::vector<EntrySpec> entries;
  for (int i = 0; i < 32; ++i) entries.push_back({"E" + std::to_string(i), Pattern(10, i), 0, false});
  WriteArchive(Path("full"), entries);
  ASSERT_TRUE(Open(Path("full")));
  ASSERT_TRUE(CreateOutput(Path("copy")));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(CopyEntry(writer_, reader_, ("E" + std::to_string(i)).c_str(), 0), TransferStatus::Done);
  // A null free slot is how the writer reports that its directory is full.
  EXPECT_EQ(NextFreeSlot(writer_), nullptr);
  uint8_t bytes[3] = {1, 2, 3};
  EXPECT_NE(CopyEntry(writer_, reader_, "E0", 0), TransferStatus::Done);
  EXPECT_EQ(AddMemoryEntry(writer_, bytes, 3, "More", 0), 0);
  EXPECT_EQ(AddFileEntry(writer_, Path("full").c_str(), "More", 0), 0);
  EXPECT_EQ(AddInlineEntry(writer_, "More", bytes, 3), 0);
  EXPECT_EQ(AddAliasEntry(writer_, "More", "E1"), 0);
  // AppendEntry returns nothing, so its refusal shows only in the unchanged count and position
  // checked next.
  AppendEntry(writer_, "More", 0, 1, 1, 0, 0);
  EXPECT_EQ(OutputEntryCount(writer_), 32);
  // Thirty-two entries of 10 bytes each make 320 bytes of data.
  EXPECT_EQ(OutputWritePosition(writer_), 320u);
  CloseOutput();
  // 320 bytes of data plus 32 records of 40 bytes make 1600, and the copy matches the source byte
  // for byte.
  EXPECT_EQ(ReadWholeFile(Path("copy")).size(), 320u + 32 * 40);
  EXPECT_EQ(ReadWholeFile(Path("copy")), ReadWholeFile(Path("full")));
}

// The record position is a signed field inside the entry's data: sizes are
// compared unsigned, and a scan count past 2 GiB (negative once cast) is none.
TEST_F(WriterTest, RecordPositionInsideLargeEntries) {
  // The cases cover a position inside the entry (kept), a position at its end and a position of 0
  // (both read back as -1), and an entry larger than 2 GiB. In that entry, position 100 is kept
  // because the comparison is unsigned, while 0x88000000 becomes negative as an int32 and reads
  // back as -1 even though it is below 0x90000000.
  struct Case {
    uint32_t unpacked;
    int32_t position;
    int32_t stored;
  } cases[] = {
      {1000, 100, 100},
      {1000, 1000, -1},
      {1000, 0, -1},
      {0x90000000u, 100, 100},
      {0x90000000u, static_cast<int32_t>(0x88000000u), -1},
  };
  ASSERT_TRUE(CreateOutput(Path("large")));
  // All five records share the name "E", so they are read back by index, not by name.
  for (const Case& c : cases) AppendEntry(writer_, "E", 0, 0, c.unpacked, 0, c.position);
  CloseOutput();
  ASSERT_TRUE(Open(Path("large")));
  ASSERT_EQ(InputEntryCount(reader_), 5);
  for (int32_t k = 0; k < 5; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(testing::Message() << "unpacked " << c.unpacked << ", position " << c.position);
    EXPECT_EQ(EntryRecordPosition(*InputEntryAt(reader_, k)), c.stored);
  }
  CloseInput();
}

// The first output receives File2 and File3, and creating the second must finish it with its
// directory intact.
TEST_F(WriterTest, CreatingAnOutputClosesThePreviousOne) {
  WriteArchive(Path("setup"), SetupEntries());
  ASSERT_TRUE(Open(Path("setup")));
  ASSERT_TRUE(CreateOutput(Path("first")));
  ASSERT_EQ(CopyEntry(writer_, reader_, "File2", 0), TransferStatus::Done);
  ASSERT_EQ(CopyEntry(writer_, reader_, "File3", 0), TransferStatus::Done);
  // Over an existing, longer file: it is replaced.
  WriteWholeFile(Path("second"), Pattern(100000, 1));
  ASSERT_TRUE(CreateOutput(Path("second")));
  EXPECT_EQ(OutputEntryCount(writer_), 0);
  ASSERT_EQ(CopyEntry(writer_, reader_, "File1", 0), TransferStatus::Done);
  CloseOutput();
  CloseInput();

  ASSERT_TRUE(Open(Path("first")));
  EXPECT_EQ(InputEntryCount(reader_), 2);
  // File3 starts at 500 because File2, the only entry before it, is 500 bytes.
  EXPECT_EQ(EntryDataOffset(*FindEntry(reader_, "File3", FindData)), 500u);
  CloseInput();
  ASSERT_TRUE(Open(Path("second")));
  EXPECT_EQ(InputEntryCount(reader_), 1);
  // 500 bytes of File1 and one 40-byte record: the earlier 100000-byte contents are gone.
  EXPECT_EQ(ReadWholeFile(Path("second")).size(), 540u);
  CloseInput();

  // An archive closed without entries has no directory.
  ASSERT_TRUE(CreateOutput(Path("empty")));
  CloseOutput();
  // A zero-length file has no records to read, so opening it as input fails.
  EXPECT_EQ(ReadWholeFile(Path("empty")).size(), 0u);
  EXPECT_FALSE(Open(Path("empty")));
  EXPECT_FALSE(CreateOutput(Path("no/folder")));
}

TEST_F(WriterTest, CopyEntryMissingOrInlineMovesNothing) {
  // The fourth field marks Tiny as inline, so it has no data bytes for CopyEntry to move.
  WriteArchive(Path("setup"), {{"MAIN", Pattern(100, 1), 0, false}, {"Tiny", {1}, 0, true}});
  ASSERT_TRUE(CreateOutput(Path("out")));
  // Open has not run yet, so reader_ has no input archive at this point.
  EXPECT_NE(CopyEntry(writer_, reader_, "MAIN", 0), TransferStatus::Done) << "no input archive";
  ASSERT_TRUE(Open(Path("setup")));
  EXPECT_NE(CopyEntry(writer_, reader_, "Nothing", 0), TransferStatus::Done);
  EXPECT_NE(CopyEntry(writer_, reader_, "Tiny", 0), TransferStatus::Done);
  // Flags 0x12 carry a mask byte of their own, which CopyEntry refuses.
  EXPECT_NE(CopyEntry(writer_, reader_, "MAIN", 0x12), TransferStatus::Done) << "a mask of the caller's own is refused";
  // None of the refused copies moved the write position or took a directory slot.
  EXPECT_EQ(OutputWritePosition(writer_), 0u);
  EXPECT_EQ(OutputEntryCount(writer_), 0);
  CloseOutput();
  EXPECT_NE(CopyEntry(writer_, reader_, "MAIN", 0), TransferStatus::Done) << "no output archive";
}

// The rows of the flag table that need no decoder; a Compressed source entry is
// made from a Stored one by setting its kind in the directory.
TEST_F(WriterTest, CopyEntryFlagTable) {
  // Entry 3 is relabelled Compressed with a claimed unpacked size of 99999 while its bytes stay
  // raw; no row decodes, so the bytes are never checked against that size.
  Bytes data = Pattern(20000, 7);
  const uint8_t m = 0x6B;
  WriteArchive(Path("setup"), {{"MAIN", Pattern(10, 1), 0, false},
                               {"Stored", data, m, false},
                               {"Plain", data, 0, false},
                               {"Packed", data, m, false}});
  Bytes setup = ReadWholeFile(Path("setup"));
  EditDirectory(setup, 4, [](int32_t k, ArchiveEntry& e) {
    if (k == 3) {
      SetEntryKind(e, Compressed);
      SetEntryUnpackedSize(e, 99999);
    }
  });
  WriteWholeFile(Path("setup"), setup);

  // The field written holds the bytes expected at offset 10 of the copy; kind, mask and unpacked
  // are the directory values expected for the copied entry.
  struct Row {
    const char* label;
    uint32_t flags;
    const char* source;
    Bytes written;
    uint8_t kind;
    uint8_t mask;
    uint32_t unpacked;
  } rows[] = {
      {"0, Stored mask m", 0, "Stored", Xored(data, m), Stored, m, 20000},
      {"0, Compressed mask m", 0, "Packed", Xored(data, m), Compressed, m, 99999},
      {"0, Stored mask 0", 0, "Plain", data, Stored, 0, 20000},
      {"MaskFirst, Stored mask m", MaskFirst, "Stored", data, Stored, 0, 20000},
      {"MaskFirst, Stored mask 0", MaskFirst, "Plain", data, Stored, 0, 20000},
      {"Decompress, Stored mask m", Decompress, "Stored", Xored(data, m), Stored, m, 20000},
      {"MarkCompressed, Stored mask m", MarkCompressed, "Stored", data, Compressed, 0, 20000},
      {"MarkCompressed, Compressed mask m", MarkCompressed, "Packed", Xored(data, m), Compressed, m,
       99999},
      {"MaskAround, Stored mask m", MaskAround, "Stored", Xored(data, m), Stored, m, 20000},
  };
  ASSERT_TRUE(Open(Path("setup")));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(CreateOutput(Path("copy")));
    // MAIN is 10 bytes here, so the copied entry always starts at offset 10.
    ASSERT_EQ(CopyEntry(writer_, reader_, "MAIN", 0), TransferStatus::Done);
    ASSERT_EQ(CopyEntry(writer_, reader_, row.source, row.flags), TransferStatus::Done);
    CloseOutput();
    Bytes copy = ReadWholeFile(Path("copy"));
    ASSERT_TRUE(Open(Path("copy")));
    const ArchiveEntry* e = FindEntry(reader_, row.source, FindData);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(EntryKindOf(*e), row.kind);
    EXPECT_EQ(EntryMask(*e), row.mask);
    EXPECT_EQ(EntryDataOffset(*e), 10u);
    EXPECT_EQ(EntryStoredSize(*e), row.written.size());
    EXPECT_EQ(EntryUnpackedSize(*e), row.unpacked);
    EXPECT_EQ(Bytes(copy.begin() + 10, copy.begin() + 10 + row.written.size()), row.written);
    CloseInput();
    // reader_ was switched to the copy, so the source archive is reopened for the next row.
    ASSERT_TRUE(Open(Path("setup")));
  }
}

// The block 0 of a stream that announces length bytes.
Bytes LengthBlock(uint32_t length) {
  // The block lays out a tag at 0, a checksum at 2, the block size at 4 and the length at 6. The
  // checksum is stored only after the length, because it is computed over 4 bytes past the header.
  Bytes block(RcLengthBlockSize);
  StoreLe16(block.data(), RcBlockTag);
  StoreLe32(block.data() + 6, length);
  StoreLe16(block.data() + 2, RcChecksum(block.data() + RcHeaderSize, 4));
  StoreLe16(block.data() + 4, RcLengthBlockSize);
  return block;
}

// These are globals because the hooks take plain function pointers with no user data; they record
// the count handed to the before hook and how many times the after hook ran.
uint32_t addersBefore = 0;
int addersAfter = 0;
void BeforeHookForAdders(HANDLE, uint32_t count) { addersBefore = count; }
void AfterHookForAdders(HANDLE) { ++addersAfter; }

TEST_F(WriterTest, AddersBuildEntries) {
  Bytes fileData = Pattern(30000, 3);
  WriteWholeFile(Path("payload"), fileData);
  Bytes stream = LengthBlock(123456);
  Bytes notAStream = Pattern(40, 4);
  WriteWholeFile(Path("stream"), stream);

  ASSERT_TRUE(CreateOutput(Path("out")));
  uint8_t inlineBytes[20];
  for (int i = 0; i < 20; ++i) inlineBytes[i] = static_cast<uint8_t>(i + 1);
  // Slot 0 refuses inline data, so nothing is added, and "First" is absent from the seven entries
  // counted later.
  EXPECT_EQ(AddInlineEntry(writer_, "First", inlineBytes, 3), 0) << "entry 0 holds the count";
  TransferHooks hooks;
  hooks.before = BeforeHookForAdders;
  hooks.after = AfterHookForAdders;
  // The before hook receives the file's full size, 30000, and the after hook runs once per added
  // file.
  ASSERT_EQ(AddFileEntry(writer_, Path("payload").c_str(), "FromFile", 0x21, hooks), 1);
  EXPECT_EQ(addersBefore, 30000u);
  EXPECT_EQ(addersAfter, 1);
  // The stream file is 10 bytes, as its stored size shows, and MarkCompressed drops the 0x21 mask.
  ASSERT_EQ(AddFileEntry(writer_, Path("stream").c_str(), "StreamFile", MarkCompressed | 0x21), 1);
  ASSERT_EQ(AddMemoryEntry(writer_, stream.data(), 10, "StreamMem", MarkCompressed), 1);
  // Forty bytes that are not a block stream keep their own length as the unpacked size.
  ASSERT_EQ(AddMemoryEntry(writer_, notAStream.data(), 40, "Junk", MarkCompressed), 1);
  EXPECT_EQ(AddFileEntry(writer_, Path("missing").c_str(), "Missing", 0), 0);
  // Twenty bytes are offered, but only 16 come back from ReadInlineEntry.
  ASSERT_EQ(AddInlineEntry(writer_, "Long", inlineBytes, 20), 1);
  // A negative length is stored as an entry whose length reads back as 0.
  ASSERT_EQ(AddInlineEntry(writer_, "Negative", inlineBytes, -4), 1);
  // The target is looked up without regard to case: "fromfile" finds "FromFile".
  ASSERT_EQ(AddAliasEntry(writer_, "Again", "fromfile"), 1);
  EXPECT_EQ(AddAliasEntry(writer_, "Again2", "Nothing"), 0);
  // Renaming looks names up without regard to case, and the old name is gone afterwards, so
  // renaming "StreamMem" again fails.
  ASSERT_EQ(RenameOutputEntry(writer_, "streammem", "Renamed"), 1);
  EXPECT_EQ(RenameOutputEntry(writer_, "StreamMem", "Twice"), 0);
  CloseOutput();

  ASSERT_TRUE(Open(Path("out")));
  ASSERT_EQ(InputEntryCount(reader_), 7);
  const ArchiveEntry* e = FindEntry(reader_, "FromFile", FindData);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(EntryMask(*e), 0x21);
  EXPECT_EQ(EntryUnpackedSize(*e), 30000u);
  ASSERT_EQ(ExtractEntry(reader_, "FromFile", Path("x").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("x")), fileData);
  // A block stream decodes to the length its block 0 announces; the mask is dropped.
  e = FindEntry(reader_, "StreamFile", FindData);
  EXPECT_EQ(EntryKindOf(*e), Compressed);
  EXPECT_EQ(EntryMask(*e), 0);
  EXPECT_EQ(EntryStoredSize(*e), 10u);
  EXPECT_EQ(EntryUnpackedSize(*e), 123456u);
  e = FindEntry(reader_, "Renamed", FindData);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(EntryUnpackedSize(*e), 123456u);
  EXPECT_EQ(EntryUnpackedSize(*FindEntry(reader_, "Junk", FindData)), 40u);
  EXPECT_EQ(FindEntry(reader_, "StreamMem", FindData), nullptr);

  uint8_t bytes[16];
  int32_t length = 0;
  ASSERT_EQ(ReadInlineEntry(reader_, "Long", bytes, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::memcmp(bytes, inlineBytes, 16), 0);
  ASSERT_EQ(ReadInlineEntry(reader_, "Negative", bytes, &length), 1);
  EXPECT_EQ(length, 0);

  EXPECT_EQ(EntriesShareData(reader_, "Again", "FromFile"), 1);
  EXPECT_EQ(EntriesShareData(reader_, "Again", "StreamFile"), 0);
  EXPECT_EQ(EntriesShareData(reader_, "Again", "Nothing"), 0);
  EXPECT_EQ(EntryCountOrLength(*FindEntry(reader_, "Again", FindData)), 0);

  // Inline entries copy into a new archive.
  ASSERT_TRUE(CreateOutput(Path("copy")));
  ASSERT_EQ(CopyEntry(writer_, reader_, "FromFile", 0), TransferStatus::Done);
  // CopyInlineEntry accepts only inline entries, so the data entry FromFile is refused.
  ASSERT_EQ(CopyInlineEntry(writer_, reader_, "Long"), 1);
  EXPECT_EQ(CopyInlineEntry(writer_, reader_, "FromFile"), 0);
  CloseOutput();
  CloseInput();
  ASSERT_TRUE(Open(Path("copy")));
  // The lower-case name finds "Long", and byte 15 holds 16 because inlineBytes[i] is i + 1.
  ASSERT_EQ(ReadInlineEntry(reader_, "long", bytes, &length), 1);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(bytes[15], 16);
}

// The directory is written at close; a file that takes no more says so.
TEST_F(WriterTest, CloseReportsTheDirectoryWrite) {
  ASSERT_TRUE(CreateOutput(Path("out")));
  // With no data bytes, nothing reaches the file until CloseArchive writes the directory.
  ASSERT_EQ(AddMemoryEntry(writer_, nullptr, 0, "MAIN", 0), 1);
  EXPECT_TRUE(CloseArchive(writer_));
  // The file is exactly one directory record.
  EXPECT_EQ(ReadWholeFile(Path("out")).size(), ArchiveEntrySize);
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens but fails every write with "no space left", so only the directory write at
  // close can fail.
  ASSERT_TRUE(CreateOutput("/dev/full"));
  ASSERT_EQ(AddMemoryEntry(writer_, nullptr, 0, "MAIN", 0), 1) << "no data: nothing written yet";
  EXPECT_FALSE(CloseArchive(writer_));
  // A second close finds nothing open and reports success.
  EXPECT_TRUE(CloseArchive(writer_)) << "nothing to close, nothing failed";
}

}  // namespace
