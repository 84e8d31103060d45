// Directory discovery, lookup, nested archives and the error latch.
#include <cstring>

#include "codec/pc1_cipher.h"
#include "native/archive/archive_fixture.h"

namespace {

// The ArchiveTest fixture is used unchanged. Path, Open, CloseInput, reader_ and writer_ come from
// it.
class ReaderTest : public ArchiveTest {};

std::vector<EntrySpec> Entries(int count) {
  std::vector<EntrySpec> entries;
  for (int i = 0; i < count; ++i) {
    // Entry i gets length 100 + 37i and seed i, so entries differ in size and content. Each has no
    // mask and is not inline.
    entries.push_back({"File" + std::to_string(i), Pattern(100 + i * 37, i), 0, false});
  }
  return entries;
}

TEST_F(ReaderTest, DiscoveryAcceptsAndRefusesFiles) {
  std::string good = Path("good");
  WriteArchive(good, Entries(3));
  Bytes archive = ReadWholeFile(good);

  // The directory is deciphered with the default key and re-enciphered under another key. The
  // records stay well formed but cannot be read as this archive's directory.
  Bytes wrongKey = archive;
  DecipherDirectory(wrongKey, 3, nullptr);
  EncipherDirectory(wrongKey, 3, "OVEN");
  Bytes appended = archive;
  appended.push_back(0);
  Bytes oneByteChanged = archive;
  oneByteChanged[oneByteChanged.size() - 40] ^= 0x01;  // the first byte of entry 0's record
  Bytes truncated(archive.begin(), archive.end() - 1);
  // An appended byte is refused, yet 70000 leading bytes still open. Only the bytes at the
  // archive's end decide discovery.
  Bytes prefixed = Pattern(70000, 9);
  prefixed.insert(prefixed.end(), archive.begin(), archive.end());

  struct Case {
    const char* label;
    Bytes bytes;
    bool opens;
  } cases[] = {
      {"empty file", {}, false},
      {"39 bytes", Pattern(39, 1), false},
      {"a program image with nothing appended", Pattern(50000, 2), false},
      {"directory under another key", wrongKey, false},
      {"a byte appended after the directory", appended, false},
      {"one byte of the directory changed", oneByteChanged, false},
      {"the last byte cut off", truncated, false},
      {"the written archive", archive, true},
      {"any bytes before the archive", prefixed, true},
  };
  // Every case reuses one path. CloseInput after each case means the next Open starts from a
  // closed reader.
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Path("case");
    WriteWholeFile(path, c.bytes);
    EXPECT_EQ(Open(path), c.opens);
    if (c.opens) {
      EXPECT_EQ(InputEntryCount(reader_), 3);
    }
    CloseInput();
  }
  EXPECT_FALSE(Open(Path("missing")));
}

TEST_F(ReaderTest, OpensOneAndThirtyTwoEntries) {
  // The counts 1, 2, 31 and 32 sit at both edges of a five-bit count.
  for (int count : {1, 2, 31, 32}) {
    SCOPED_TRACE(count);
    std::string path = Path("n" + std::to_string(count));
    auto entries = Entries(count);
    WriteArchive(path, entries);
    size_t dataSize = 0;
    for (const auto& e : entries) dataSize += e.data.size();
    // The file is exactly the data plus one 40-byte record per entry, with no header or padding.
    // For count 1 that is 100 + 40 = 140.
    EXPECT_EQ(ReadWholeFile(path).size(), dataSize + count * 40u);
    ASSERT_TRUE(Open(path));
    ASSERT_EQ(InputEntryCount(reader_), count);
    // Entry 0 is the last record and carries the count.
    EXPECT_EQ(EntryCountOrLength(*InputEntryAt(reader_, 0)), count);
    // Data offsets run on from 0 with no gaps. Entry 1 starts at 100 and entry 2 at 100 + 137 =
    // 237.
    uint32_t offset = 0;
    for (int k = 0; k < count; ++k) {
      const ArchiveEntry* e = InputEntryAt(reader_, k);
      EXPECT_STREQ(EntryName(*e), entries[k].name.c_str());
      EXPECT_EQ(EntryDataOffset(*e), offset);
      EXPECT_EQ(EntryStoredSize(*e), entries[k].data.size());
      EXPECT_EQ(EntrySizeField(*e), 40);
      EXPECT_EQ(EntryTag(*e), ArchiveEntryTag);
      // -1 means no record position, since these entries were written without a record scan.
      EXPECT_EQ(EntryRecordPosition(*e), -1);
      offset += EntryStoredSize(*e);
    }
    CloseInput();
  }
}

TEST_F(ReaderTest, EntryFieldsAreLittleEndianAtTheirOffsets) {
  // The record starts zeroed, so any byte a setter does not store stays 0.
  ArchiveEntry e = {};
  SetEntryName(e, "ABCDEFGHIJKLMNOPQ");  // 17 characters: the first 16 are kept
  SetEntryDataOffset(e, 0x04030201);
  SetEntryStoredSize(e, 0x08070605);
  SetEntryUnpackedSize(e, 0x0C0B0A09);
  SetEntryRecordPosition(e, -2);
  SetEntrySizeField(e, 40);
  SetEntryTag(e, ArchiveEntryTag);
  // The name fills the 16 bytes starting at byte 3. The seventeenth character is dropped.
  EXPECT_EQ(std::memcmp(e.bytes + 3, "ABCDEFGHIJKLMNOP", 16), 0);
  // From byte 19 come the little-endian data offset, stored size and unpacked size, then -2 as FE
  // FF FF FF, the size byte 40 and the four tag bytes. That reaches byte 40, the record's full
  // length.
  const uint8_t tail[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFE, 0xFF, 0xFF, 0xFF,
                          40, 0x45, 0x55, 0x4C, 0x47};
  EXPECT_EQ(std::memcmp(e.bytes + 19, tail, sizeof tail), 0);
  // Matching folds case but needs the whole stored name. A query one character longer or shorter
  // fails.
  EXPECT_TRUE(EntryNameMatches(e, "abcdefghijklmnop"));
  EXPECT_FALSE(EntryNameMatches(e, "ABCDEFGHIJKLMNOPQ"));
  EXPECT_FALSE(EntryNameMatches(e, "ABCDEFGHIJKLMNO"));
}

TEST_F(ReaderTest, LookupIgnoresCaseAndTheFirstOfTwoNamesDecides) {
  std::string path = Path("lookup");
  WriteArchive(path, {{"MAIN", Pattern(10, 1), 0, false},
                      {"Twice", Pattern(20, 2), 0, false},
                      {"twice", Pattern(30, 3), 0, false},
                      {"Small", {1, 2, 3}, 0, true},
                      {"SMALL", Pattern(40, 4), 0, false},
                      {"a[z]@", Pattern(5, 5), 0, false}});
  ASSERT_TRUE(Open(path));
  // FindData matches only data entries, FindInline only inline ones, and both together match
  // either. Lookup stops at the first name that matches. "small" with FindData fails because entry
  // 3 is inline, even though entry 4 of that name holds data.
  struct Case {
    const char* name;
    LookupMode mode;
    int expectedEntry;  // -1: none
  } cases[] = {
      {"main", FindData, 0},       {"MaIn", FindData | FindInline, 0},
      {"MAIN", FindInline, -1},    {"TWICE", FindData, 1},
      {"small", FindInline, 3},    {"small", FindData, -1},  // the inline one is first
      {"SMALL", FindData | FindInline, 3},
      {"A[Z]@", FindData, 5},      {"a{z}@", FindData, -1},  // only A-Z fold
      {"MAI", FindData, -1},       {"MAINX", FindData, -1},
      {"", FindData, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    const ArchiveEntry* e = FindEntry(reader_, c.name, c.mode);
    EXPECT_EQ(e, c.expectedEntry < 0 ? nullptr : InputEntryAt(reader_, c.expectedEntry));
  }
  // "twice" reports entry 1's 20 bytes, the first of the two names. The inline entry and a missing
  // name both give -1.
  EXPECT_EQ(GetEntryUnpackedSize(reader_, "twice"), 20);
  EXPECT_EQ(GetEntryUnpackedSize(reader_, "small"), -1);
  EXPECT_EQ(GetEntryUnpackedSize(reader_, "nothing"), -1);
}

TEST_F(ReaderTest, OperationsFailAfterAFailedOpen) {
  std::string path = Path("good");
  WriteArchive(path, Entries(2));
  ASSERT_TRUE(Open(path));
  WriteWholeFile(Path("junk"), Pattern(1000, 3));
  // The failed Open closes the archive opened just before it.
  EXPECT_FALSE(Open(Path("junk")));
  // The old directory is still in memory, but nothing reads from a closed archive.
  uint8_t buffer[200];
  // The length starts at 5 to show that a failed inline read sets it to 0.
  int32_t length = 5;
  EXPECT_NE(ExtractEntry(reader_, "File0", Path("out").c_str()).status, TransferStatus::Done);
  EXPECT_FALSE(PathExists(Path("out")));
  EXPECT_NE(ReadEntryToMemory(reader_, "File0", buffer, sizeof buffer).status, TransferStatus::Done);
  EXPECT_EQ(ReadInlineEntry(reader_, "File0", buffer, &length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(CreateOutput(Path("copy")));
  EXPECT_NE(CopyEntry(writer_, reader_, "File0", 0), TransferStatus::Done);
  // The write position staying 0 shows the failed copy wrote nothing.
  EXPECT_EQ(OutputWritePosition(writer_), 0u);
}

TEST_F(ReaderTest, NestedArchiveIsRebasedAndUnmasked) {
  std::string innerPath = Path("inner");
  Bytes a = Pattern(3000, 11), b = Pattern(17000, 12);
  WriteArchive(innerPath, {{"A", a, 0, false}, {"B", b, 0x5A, false}, {"Tiny", {7, 8}, 0, true}});
  Bytes inner = ReadWholeFile(innerPath);
  std::string outerPath = Path("outer");
  // "MAIN" is 999 bytes and comes first, so "Inner" begins at outer offset 999.
  WriteArchive(outerPath, {{"MAIN", Pattern(999, 1), 0, false},
                           {"Inner", inner, 0x33, false},
                           {"Plain", inner, 0, false},
                           {"Last", Pattern(5, 2), 0, false}});

  ASSERT_TRUE(Open(outerPath));
  ASSERT_TRUE(OpenNestedArchive(reader_, "Inner"));
  ASSERT_EQ(InputEntryCount(reader_), 3);
  // "A" was at offset 0 inside the inner archive. Opening it nested shifts that by Inner's start,
  // giving 999.
  EXPECT_EQ(EntryDataOffset(*FindEntry(reader_, "A", FindData)), 999u);
  // Masks combine by XOR: B's own 0x5A with Inner's 0x33 gives 0x69.
  EXPECT_EQ(EntryMask(*FindEntry(reader_, "B", FindData)), 0x5A ^ 0x33);
  ASSERT_EQ(ExtractEntry(reader_, "A", Path("a").c_str()).status, TransferStatus::Done);
  ASSERT_EQ(ExtractEntry(reader_, "B", Path("b").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("a")), a);
  EXPECT_EQ(ReadWholeFile(Path("b")), b);
  uint8_t tiny[16];
  int32_t length = 0;
  // The inline read returns 1 on success and sets the length to the stored byte count, 2.
  EXPECT_EQ(ReadInlineEntry(reader_, "Tiny", tiny, &length), 1);
  EXPECT_EQ(length, 2);

  // An archive nested in a nested one's entry is not there: B holds plain data.
  EXPECT_FALSE(OpenNestedArchive(reader_, "B"));

  struct Case {
    const char* label;
    const char* name;
  } failures[] = {
      {"no such entry", "Nothing"},
      {"an entry without an archive", "MAIN"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.label);
    // The outer archive is reopened each time, because a failed nested open leaves the reader
    // closed.
    ASSERT_TRUE(Open(outerPath));
    EXPECT_FALSE(OpenNestedArchive(reader_, c.name));
    // The reader is closed: nothing extracts any more.
    EXPECT_NE(ExtractEntry(reader_, "MAIN", Path("x").c_str()).status, TransferStatus::Done);
  }
  // A reader that is not open has nothing to nest into.
  EXPECT_FALSE(OpenNestedArchive(reader_, "Inner"));
}

TEST_F(ReaderTest, NestedArchiveInACompressedEntryFails) {
  std::string innerPath = Path("inner");
  WriteArchive(innerPath, {{"A", Pattern(100, 1), 0, false}});
  std::string outerPath = Path("outer");
  WriteArchive(outerPath, {{"MAIN", Pattern(10, 1), 0, false},
                           {"Inner", ReadWholeFile(innerPath), MarkCompressed, false}});
  ASSERT_TRUE(Open(outerPath));
  EXPECT_FALSE(OpenNestedArchive(reader_, "Inner"));
}

TEST_F(ReaderTest, ErrorLatchRefusesEverythingUntilCleared) {
  std::string path = Path("good");
  WriteArchive(path, Entries(2));
  ASSERT_TRUE(Open(path));

  // Disarmed, failures leave no trace.
  EXPECT_NE(ExtractEntry(reader_, "Nothing", Path("x").c_str()).status, TransferStatus::Done);
  // While disarmed, a failed extraction leaves the latch clear and later calls work.
  EXPECT_FALSE(ErrorLatchIsSet(reader_.latch));
  EXPECT_EQ(ExtractEntry(reader_, "File0", Path("x").c_str()).status, TransferStatus::Done);

  // Once armed, a success leaves the latch clear and the first failure sets it.
  SetErrorLatchMode(reader_.latch, true);
  EXPECT_EQ(ExtractEntry(reader_, "File0", Path("y").c_str()).status, TransferStatus::Done);
  EXPECT_FALSE(ErrorLatchIsSet(reader_.latch));
  EXPECT_NE(ExtractEntry(reader_, "Nothing", Path("y2").c_str()).status, TransferStatus::Done);
  EXPECT_TRUE(ErrorLatchIsSet(reader_.latch));

  uint8_t buffer[1000];
  // With the latch set, the extraction refuses before it creates the destination file.
  EXPECT_NE(ExtractEntry(reader_, "File0", Path("z").c_str()).status, TransferStatus::Done);
  EXPECT_FALSE(PathExists(Path("z")));
  EXPECT_NE(ReadEntryToMemory(reader_, "File0", buffer, sizeof buffer).status, TransferStatus::Done);
  // A path is accepted without opening anything.
  EXPECT_TRUE(SetSharedDestination(reader_, Path("shared").c_str()));
  EXPECT_FALSE(PathExists(Path("shared")));
  // A copy refuses while its reader's latch is set.
  ASSERT_TRUE(CreateOutput(Path("first")));
  EXPECT_NE(CopyEntry(writer_, reader_, "File1", 0), TransferStatus::Done);
  EXPECT_FALSE(CopyInlineEntry(writer_, reader_, "File0"));
  // OpenInputArchive still closes the reader first.
  EXPECT_FALSE(OpenInputArchive(reader_, path.c_str()));
  // Clearing the latch does not reopen the archive the refused OpenInputArchive closed.
  SetErrorLatchMode(reader_.latch, false);
  EXPECT_NE(ExtractEntry(reader_, "File0", Path("after").c_str()).status, TransferStatus::Done)
      << "the reader was closed";
  ASSERT_TRUE(Open(path));

  // The writer's latch: set by its own failures, then everything of it refuses.
  ASSERT_EQ(CopyEntry(writer_, reader_, "File1", 0), TransferStatus::Done);
  SetErrorLatchMode(writer_.latch, true);
  EXPECT_NE(CopyEntry(writer_, reader_, "Nothing", 0), TransferStatus::Done);
  EXPECT_TRUE(ErrorLatchIsSet(writer_.latch));
  EXPECT_FALSE(ErrorLatchIsSet(reader_.latch));
  EXPECT_NE(CopyEntry(writer_, reader_, "File0", 0), TransferStatus::Done);
  EXPECT_FALSE(CopyInlineEntry(writer_, reader_, "File0"));
  EXPECT_FALSE(AddMemoryEntry(writer_, buffer, 10, "M", 0));
  EXPECT_FALSE(AddAliasEntry(writer_, "Alias", "File1"));
  EXPECT_FALSE(RenameOutputEntry(writer_, "File1", "Other"));
  // The refused calls added nothing: the count is still the 1 from the earlier copy.
  EXPECT_EQ(OutputEntryCount(writer_), 1);
  // The reader goes on: its latch is its own.
  EXPECT_EQ(ExtractEntry(reader_, "File0", Path("reader").c_str()).status, TransferStatus::Done);
  // CreateOutputArchive still writes the open archive's directory.
  EXPECT_FALSE(CreateOutputArchive(writer_, Path("second").c_str()));
  EXPECT_FALSE(PathExists(Path("second")));
  SetErrorLatchMode(writer_.latch, false);

  // "first" holds just the entry copied before the writer's latch was armed.
  ASSERT_TRUE(Open(Path("first")));
  EXPECT_EQ(InputEntryCount(reader_), 1);
  EXPECT_NE(FindEntry(reader_, "File1", FindData), nullptr);
}

}  // namespace
