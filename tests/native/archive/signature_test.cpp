// Signed archives: the archive found in front of a certificate table, bad
// security directories read as unsigned, the integrity entry, and the
// uninstaller's copy of "MAIN" without the signing fields.
#include <cstring>

#include "archive/signature.h"
#include "codec/crc32.h"
#include "native/archive/archive_fixture.h"
#include "platform/byte_order.h"

namespace {

// A small program image with real PE headers: e_lfanew 0x80, optional header at
// 0x98, so the checksum is at 0xD8 and the security entry at 0x118 (PE32) or
// 0x128 (PE32+).
constexpr uint32_t ChecksumAt = 0xD8;
uint32_t SecurityAt(bool plus) { return plus ? 0x128 : 0x118; }

Bytes ProgramImage(bool plus, size_t size = 1024) {
  Bytes image = Pattern(size, 77);
  std::memset(image.data(), 0, 0x200);
  image[0] = 'M';
  image[1] = 'Z';
  StoreLe32(&image[0x3C], 0x80);
  std::memcpy(&image[0x80], "PE\0\0", 4);
  StoreLe16(&image[0x84 + 16], plus ? 240 : 224);
  StoreLe16(&image[0x98], plus ? 0x20B : 0x10B);
  StoreLe32(&image[0x98 + (plus ? 108 : 92)], 16);
  StoreLe32(&image[ChecksumAt], 0x1234);
  return image;
}

// What a signing tool does: zeros to align the table to 8 bytes, one
// certificate record (length, revision, type, data) padded to 8, and the two
// header fields.
Bytes Signed(Bytes file, bool plus, size_t certificateBytes = 100) {
  while (file.size() % 8 != 0) file.push_back(0);
  uint32_t tableAt = static_cast<uint32_t>(file.size());
  Bytes record(8 + certificateBytes, 0xC5);
  StoreLe32(record.data(), static_cast<uint32_t>(record.size()));
  StoreLe16(record.data() + 4, 0x0200);
  StoreLe16(record.data() + 6, 0x0002);
  while (record.size() % 8 != 0) record.push_back(0);
  file.insert(file.end(), record.begin(), record.end());
  StoreLe32(&file[SecurityAt(plus)], tableAt);
  StoreLe32(&file[SecurityAt(plus) + 4], static_cast<uint32_t>(record.size()));
  StoreLe32(&file[ChecksumAt], 0xABCDEF01);
  return file;
}

class SignatureTest : public ArchiveTest {
 protected:
  // An archive of MAIN (the program image), a file and an image, with its
  // integrity entry.
  Bytes WriteSetup(const std::string& path, bool plus, size_t extra = 0) {
    WriteArchive(path, {{"MAIN", ProgramImage(plus)},
                        {"File1", Pattern(3000 + extra, 5)},
                        {"BLUE", Pattern(500, 6)}});
    EXPECT_EQ(AddIntegrityEntry(path.c_str()), 1);
    return ReadWholeFile(path);
  }
  // Opens bytes as the input archive: whether it opened, and its table.
  bool OpenBytes(const Bytes& bytes, uint32_t* tableAt = nullptr, uint32_t* tableSize = nullptr,
                 uint32_t* archiveEnd = nullptr) {
    std::string path = Path("case");
    WriteWholeFile(path, bytes);
    CloseInput();
    bool opened = OpenInputArchive(reader_, path.c_str());
    uint32_t a = 0, b = 0, c = 0;
    InputCertificateTable(reader_, &a, &b, &c);
    if (tableAt != nullptr) *tableAt = a;
    if (tableSize != nullptr) *tableSize = b;
    if (archiveEnd != nullptr) *archiveEnd = c;
    return opened;
  }
};

TEST(Crc32, KnownValuesAndPieces) {
  const uint8_t digits[] = "123456789";
  EXPECT_EQ(Crc32Update(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0, digits, 0), 0u);
  // Any split gives the same result as one run.
  for (size_t cut = 0; cut <= 9; ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Crc32Update(Crc32Update(0, digits, cut), digits + cut, 9 - cut), 0xCBF43926u);
  }
  Bytes zeros(32, 0);
  EXPECT_EQ(Crc32Update(0, zeros.data(), zeros.size()), 0x190A55ADu);
}

// The table follows the archive after 0..7 zeros: every alignment of the
// archive's end is found, and the entries read as before.
TEST_F(SignatureTest, ArchiveFoundInFrontOfTableAtEveryAlignment) {
  for (bool plus : {false, true}) {
    for (size_t extra = 0; extra < 8; ++extra) {
      SCOPED_TRACE(std::string(plus ? "PE32+" : "PE32") + ", extra " + std::to_string(extra));
      Bytes plain = WriteSetup(Path("plain"), plus, extra);
      Bytes file = Signed(plain, plus);
      uint32_t tableAt = 0, tableSize = 0, end = 0;
      ASSERT_TRUE(OpenBytes(file, &tableAt, &tableSize, &end));
      EXPECT_EQ(end, plain.size());
      EXPECT_EQ(tableAt % 8, 0u);
      EXPECT_EQ(tableAt + tableSize, file.size());
      EXPECT_EQ(InputEntryCount(reader_), 4);
      Bytes data(3000 + extra);
      EXPECT_EQ(ReadEntryToMemory(reader_, "File1", data.data(), static_cast<uint32_t>(data.size())).status, TransferStatus::Done);
      EXPECT_EQ(data, Pattern(3000 + extra, 5));
      // Signing changed only the two fields in front of the directory.
      EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), 1);
    }
  }
}

// A security directory that does not describe a table ending the file makes
// the file unsigned; the archive then has to end the file, which it does not.
TEST_F(SignatureTest, BadSecurityDirectoryReadsAsUnsigned) {
  Bytes plain = WriteSetup(Path("plain"), false);
  Bytes good = Signed(plain, false);
  uint32_t tableAt = LoadLe32(&good[SecurityAt(false)]);
  uint32_t tableSize = LoadLe32(&good[SecurityAt(false) + 4]);
  auto withEntry = [&](uint32_t offset, uint32_t size) {
    Bytes b = good;
    StoreLe32(&b[SecurityAt(false)], offset);
    StoreLe32(&b[SecurityAt(false) + 4], size);
    return b;
  };
  Bytes dataAfter = good;
  dataAfter.insert(dataAfter.end(), 8, 0);
  Bytes cut(good.begin(), good.end() - 8);
  Bytes longRecord = good;
  StoreLe32(&longRecord[tableAt], tableSize + 8);
  Bytes shortRecord = good;
  StoreLe32(&shortRecord[tableAt], 4);
  Bytes badPadding = good;
  badPadding[tableAt - 1] = 1;  // only zeros may stand between archive and table
  Bytes farHeader = good;
  StoreLe32(&farHeader[0x3C], 0xFFFFFFF0u);
  Bytes fewDirectories = good;
  StoreLe32(&fewDirectories[0x98 + 92], 4);
  Bytes shortOptional = good;
  StoreLe16(&shortOptional[0x84 + 16], 96 + 32);
  Bytes badMagic = good;
  StoreLe16(&badMagic[0x98], 0x107);
  Bytes noPe = good;
  noPe[0x81] = 'X';

  struct Case {
    const char* label;
    Bytes bytes;
  } cases[] = {
      {"table past the end", withEntry(tableAt + 8, tableSize)},
      {"table into the archive", withEntry(tableAt - 40, tableSize + 40)},
      {"table into the headers", withEntry(0x100, static_cast<uint32_t>(good.size()) - 0x100)},
      {"size that wraps", withEntry(tableAt + 16, static_cast<uint32_t>(tableSize - 16))},
      {"size that wraps past 4 GB", withEntry(0xFFFFFFF8u, static_cast<uint32_t>(good.size()) + 8)},
      {"zero size", withEntry(tableAt, 0)},
      {"data after the table", dataAfter},
      {"table cut short", cut},
      {"record longer than the table", longRecord},
      {"record shorter than its header", shortRecord},
      {"padding not zeros", badPadding},
      {"e_lfanew past the end", farHeader},
      {"four data directories", fewDirectories},
      {"optional header too short", shortOptional},
      {"neither PE32 nor PE32+", badMagic},
      {"no PE signature", noPe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(OpenBytes(c.bytes));
  }
  // The same headers on an unsigned archive change nothing: it ends the file.
  Bytes unsignedFar = plain;
  StoreLe32(&unsignedFar[0x3C], 0xFFFFFFF0u);
  uint32_t size = 1;
  EXPECT_TRUE(OpenBytes(unsignedFar, nullptr, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(OpenBytes(plain, nullptr, &size));
  EXPECT_EQ(size, 0u);
}

// One changed byte anywhere in front of the directory fails the check, except
// in the two fields a signing tool writes.
TEST_F(SignatureTest, IntegrityEntryCoversEverythingButTheSigningFields) {
  Bytes plain = WriteSetup(Path("plain"), false);
  ASSERT_TRUE(OpenBytes(plain));
  EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), 1);
  uint32_t directoryAt = static_cast<uint32_t>(plain.size() - 4 * ArchiveEntrySize);
  struct Case {
    const char* label;
    uint32_t at;
    bool accepted;
  } cases[] = {
      {"first byte", 0, false},
      {"e_lfanew", 0x3C, false},
      {"checksum field", ChecksumAt + 2, true},
      {"security entry", SecurityAt(false) + 5, true},
      {"byte after the security entry", SecurityAt(false) + 8, false},
      {"last byte of MAIN", 1023, false},
      {"middle of File1", 2500, false},
      {"last byte before the directory", directoryAt - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes changed = plain;
    changed[c.at] ^= 0x40;
    ASSERT_TRUE(OpenBytes(changed));
    EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), c.accepted ? 1 : 0);
  }
  // An archive without the entry passes; one cut short is not found at all.
  WriteArchive(Path("old"), {{"MAIN", ProgramImage(false)}, {"File1", Pattern(30, 1)}});
  ASSERT_TRUE(OpenBytes(ReadWholeFile(Path("old"))));
  EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), 1);
  EXPECT_FALSE(OpenBytes(Bytes(plain.begin(), plain.end() - 1)));
}

TEST_F(SignatureTest, IntegrityEntryOfWrongLengthOrPlaceFails) {
  Bytes plain = WriteSetup(Path("plain"), false);
  // The covered length must be where the directory begins.
  Bytes moved = plain;
  EditDirectory(moved, 4, [](int32_t k, ArchiveEntry& e) {
    if (k == 3) StoreLe32(e.bytes + InlineDataOffset, LoadLe32(e.bytes + InlineDataOffset) - 1);
  });
  ASSERT_TRUE(OpenBytes(moved));
  EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), 0);
  Bytes shortened = plain;
  EditDirectory(shortened, 4, [](int32_t k, ArchiveEntry& e) {
    if (k == 3) SetEntryCountOrLength(e, 4);
  });
  ASSERT_TRUE(OpenBytes(shortened));
  EXPECT_EQ(CheckInputIntegrity(reader_, nullptr), 0);
}

// The uninstaller's copy of a signed "MAIN" has neither checksum nor security
// entry, and otherwise the same bytes; the images follow unchanged. An
// unsigned "MAIN" is copied byte for byte.
TEST_F(SignatureTest, UninstallerCopyLosesTheSigningFields) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    Bytes file = Signed(WriteSetup(Path("plain"), plus), plus);
    ASSERT_TRUE(OpenBytes(file));
    std::string out = Path("uninst");
    ASSERT_TRUE(CreateOutput(out));
    const char* const names[] = {"BLUE"};
    EXPECT_EQ(CopyUninstallerEntries(writer_, reader_, names, 1), TransferStatus::Done);
    CloseOutput();
    Bytes uninstaller = ReadWholeFile(out);
    ASSERT_EQ(uninstaller.size(), 1024u + 500 + 2 * ArchiveEntrySize);
    Bytes expected = ProgramImage(plus);
    StoreLe32(&expected[ChecksumAt], 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), uninstaller.begin()));
    Bytes blue = Pattern(500, 6);
    EXPECT_TRUE(std::equal(blue.begin(), blue.end(), uninstaller.begin() + 1024));
    ASSERT_TRUE(OpenBytes(uninstaller));
    EXPECT_EQ(InputEntryCount(reader_), 2);
  }
  // Unsigned, "MAIN" is copied as it is, checksum and all.
  WriteSetup(Path("plain"), false);
  ASSERT_TRUE(OpenBytes(ReadWholeFile(Path("plain"))));
  ASSERT_TRUE(CreateOutput(Path("uninst")));
  EXPECT_EQ(CopyUninstallerEntries(writer_, reader_, nullptr, 0), TransferStatus::Done);
  CloseOutput();
  EXPECT_EQ(ReadWholeFile(Path("uninst")).size(), 1024u + ArchiveEntrySize);
  Bytes copied = ReadWholeFile(Path("uninst"));
  Bytes image = ProgramImage(false);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), copied.begin()));
}

// Entries added to a closed archive follow its data; the old ones still read.
TEST_F(SignatureTest, ReopenedArchiveTakesMoreEntries) {
  std::string path = Path("grow");
  WriteArchive(path, {{"MAIN", ProgramImage(false)}, {"File1", Pattern(300, 2)}});
  ASSERT_TRUE(ReopenOutputArchive(writer_, path.c_str()));
  Bytes more = Pattern(77, 3);
  EXPECT_EQ(AddMemoryEntry(writer_, more.data(), 77, "File2", 0), 1);
  CloseOutput();
  EXPECT_EQ(ReadWholeFile(path).size(), 1024u + 300 + 77 + 3 * ArchiveEntrySize);
  ASSERT_TRUE(OpenBytes(ReadWholeFile(path)));
  EXPECT_EQ(InputEntryCount(reader_), 3);
  Bytes read(77);
  EXPECT_EQ(ReadEntryToMemory(reader_, "File2", read.data(), 77).status, TransferStatus::Done);
  EXPECT_EQ(read, more);
  Bytes first(300);
  EXPECT_EQ(ReadEntryToMemory(reader_, "File1", first.data(), 300).status, TransferStatus::Done);
  EXPECT_EQ(first, Pattern(300, 2));
  // A signed archive is not reopened: its table must stay at the end.
  WriteWholeFile(path, Signed(ReadWholeFile(path), false));
  EXPECT_FALSE(ReopenOutputArchive(writer_, path.c_str()));
}

}  // namespace
