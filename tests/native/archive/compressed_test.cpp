// Compressed entries: block streams made by the encoder, decoded on extraction,
// bounded by the caller's buffer, copied as they are or decoded by the writer.
#include <cstring>

#include "codec/lzhuf_encoder.h"
#include "codec/pc1_cipher.h"
#include "native/archive/archive_fixture.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

// Text-like data that compresses well, so streams span several blocks.
Bytes Compressible(size_t size, uint32_t seed) {
  Bytes bytes(size);
  Bytes noise = Pattern(size, seed);
  const char* words[] = {"archive ", "entry ", "stream ", "block ", "setup ", "record "};
  size_t i = 0;
  for (size_t w = 0; i < size; ++w) {
    // Noise picks each word; every word is at least six bytes, so w stays below size, and the
    // modulo keeps the index in range regardless.
    const char* word = words[(noise[w % size] + w) % 6];
    for (size_t j = 0; word[j] != '\0' && i < size; ++j) bytes[i++] = static_cast<uint8_t>(word[j]);
    // After a word, a noise byte below 20 (about 8% of cases) inserts one more noise byte, so the
    // text is not a pure word cycle.
    if (i < size && noise[i] < 20) {
      bytes[i] = noise[(i * 7) % size];
      ++i;
    }
  }
  return bytes;
}

Bytes Encode(const Bytes& data) {
  std::vector<uint8_t> framed;
  // EXPECT rather than ASSERT, so a failed encode is reported while the caller still gets the
  // possibly empty result.
  EXPECT_TRUE(EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &framed));
  return framed;
}

class CompressedTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    big_ = Compressible(100000, 1);
    small_ = Compressible(3000, 2);
    // The order fixes entry indices for EditDirectory: k = 1 is Big, k = 2 is Small. Small's flags
    // also carry the mask byte 0x44, and the test below checks that it is dropped for a stream.
    WriteArchive(Path("setup"), {{"MAIN", Pattern(5000, 9), 0, false},
                                 {"Big", Encode(big_), MarkCompressed, false},
                                 {"Small", Encode(small_), MarkCompressed | 0x44, false},
                                 {"Empty", Encode({}), MarkCompressed, false},
                                 {"After", Pattern(100, 3), 0, false}});
  }
  Bytes big_, small_;
};

TEST_F(CompressedTest, ExtractsAndReadsStreams) {
  ASSERT_TRUE(Open(Path("setup")));
  // The size comes from the directory: the decoded length, not the length of the stored stream.
  EXPECT_EQ(GetEntryUnpackedSize(reader_, "Big"), 100000);
  EXPECT_EQ(EntryMask(*FindEntry(reader_, "Small", FindData)), 0) << "a block stream is never masked";
  struct Case {
    const char* name;
    const Bytes* data;
  } cases[] = {{"Big", &big_}, {"Small", &small_}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ExtractEntry(reader_, c.name, Path("out").c_str()).status, TransferStatus::Done);
    EXPECT_EQ(ReadWholeFile(Path("out")), *c.data);
    // The buffer has 256 spare bytes of 0xEE and the capacity passed is the exact size, so an
    // intact byte just past the data shows that nothing was written beyond it.
    Bytes buffer(c.data->size() + 256, 0xEE);
    ASSERT_EQ(ReadEntryToMemory(reader_, c.name, buffer.data(), static_cast<uint32_t>(c.data->size())).status, TransferStatus::Done);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.data->size()), *c.data);
    EXPECT_EQ(buffer[c.data->size()], 0xEE);
  }
  ASSERT_EQ(ExtractEntry(reader_, "Empty", Path("empty").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("empty")).size(), 0u);
}

TEST_F(CompressedTest, ReadIntoMemoryStopsAtTheCapacity) {
  ASSERT_TRUE(Open(Path("setup")));
  // 10240 and 10239 sit on and just below one decoder output buffer (see the next test), and 0
  // takes no bytes at all; every capacity here is below 100000, so none can finish.
  for (uint32_t capacity : {99999u, 50000u, 10240u, 10239u, 1u, 0u}) {
    SCOPED_TRACE(capacity);
    Bytes buffer(100000 + 16, 0xEE);
    EXPECT_NE(ReadEntryToMemory(reader_, "Big", buffer.data(), capacity).status, TransferStatus::Done);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + capacity), Bytes(big_.begin(), big_.begin() + capacity));
    // Every byte from the capacity on must still be 0xEE: a stop short of the end never spills
    // over.
    for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
  }
  // The entry after the streams is untouched by their decoding.
  Bytes after(100);
  // A read that stopped early leaves the reader usable for a later entry.
  ASSERT_EQ(ReadEntryToMemory(reader_, "After", after.data(), 100).status, TransferStatus::Done);
  EXPECT_EQ(after, Pattern(100, 3));
}

TEST_F(CompressedTest, ADamagedStreamFails) {
  Bytes file = ReadWholeFile(Path("setup"));
  file[5000 + 10 + 6 + 100] ^= 0x01;  // a code byte of Big's first data block
  WriteWholeFile(Path("damaged"), file);
  ASSERT_TRUE(Open(Path("damaged")));
  EXPECT_NE(ExtractEntry(reader_, "Big", Path("out").c_str()).status, TransferStatus::Done);
  // The damage lies only in Big's bytes, so Small still extracts.
  EXPECT_EQ(ExtractEntry(reader_, "Small", Path("out").c_str()).status, TransferStatus::Done);
}

// Returning false from the tick hook cancels the decode at its first tick.
bool StopAtOnce(void*) { return false; }

// What an extraction reports: how it ended and the bytes the destination took,
// for every way one fails.
TEST_F(CompressedTest, ExtractionReportsItsStatusAndBytesWritten) {
  Bytes file = ReadWholeFile(Path("setup"));
  file[5000 + 10 + 6 + 100] ^= 0x01;  // a code byte of Big's first data block
  WriteWholeFile(Path("damaged"), file);
  // Sound blocks whose decoded length is not the directory's: Big says one byte
  // more, Small one byte less than they decode to.
  Bytes resized = ReadWholeFile(Path("setup"));
  // Big's directory now says 100001 bytes and Small's 2999, while both streams stay sound.
  EditDirectory(resized, 5, [](int32_t k, ArchiveEntry& e) {
    if (k == 1) SetEntryUnpackedSize(e, EntryUnpackedSize(e) + 1);
    if (k == 2) SetEntryUnpackedSize(e, EntryUnpackedSize(e) - 1);
  });
  WriteWholeFile(Path("resized"), resized);
  // /dev/full exists only on some systems; the cases that write there are skipped where it is
  // missing.
  const bool haveFullDevice = PathExists("/dev/full");
  struct Case {
    const char* label;
    const char* archive;
    const char* entry;
    const char* destination;  // null: the scratch file "out"
    bool cancel;
    TransferStatus status;
    int64_t written;  // -1: not checked
  } cases[] = {
      {"a stream decodes whole", "setup", "Big", nullptr, false, TransferStatus::Done, 100000},
      {"stored data are copied", "setup", "MAIN", nullptr, false, TransferStatus::Done, 5000},
      {"no such entry", "setup", "Nothing", nullptr, false, TransferStatus::Refused, 0},
      {"a damaged block", "damaged", "Big", nullptr, false, TransferStatus::DamagedData, -1},
      {"no destination file", "setup", "Big", "no/such/folder/out", false, TransferStatus::WriteFailed, 0},
      {"a full disk takes nothing", "setup", "Big", "/dev/full", false, TransferStatus::WriteFailed, 0},
      {"a full disk, stored data", "setup", "MAIN", "/dev/full", false, TransferStatus::WriteFailed, 0},
      {"a damaged block on a full disk", "damaged", "Big", "/dev/full", false, TransferStatus::DamagedData, 0},
      {"a decode hook stops it", "setup", "Big", nullptr, true, TransferStatus::Cancelled, -1},
      {"a stream shorter than the directory says", "resized", "Big", nullptr, false, TransferStatus::DamagedData,
       100000},
      {"a stream longer than the directory says", "resized", "Small", nullptr, false, TransferStatus::DamagedData,
       3000},
  };
  // The table also fixes precedence: a damaged block on a full disk reports DamagedData with 0
  // written, while the resized entries write their full decoded length (100000 and 3000) and still
  // report DamagedData.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // /dev/full is used as an absolute path; every other destination is relative to the scratch
    // folder.
    const bool fullDevice = c.destination != nullptr && std::strcmp(c.destination, "/dev/full") == 0;
    if (fullDevice && !haveFullDevice) continue;
    ASSERT_TRUE(Open(Path(c.archive)));
    TransferHooks hooks;
    if (c.cancel) hooks.decode.tick = StopAtOnce;
    std::string destination = c.destination == nullptr ? Path("out")
                              : fullDevice              ? std::string(c.destination)
                                                        : Path(c.destination);
    TransferOutcome outcome = ExtractEntry(reader_, c.entry, destination.c_str(), hooks);
    EXPECT_EQ(outcome.status, c.status);
    if (c.written >= 0) {
      EXPECT_EQ(outcome.written, static_cast<uint32_t>(c.written));
    }
    // Refused cases are skipped because "out" may still hold an earlier case's bytes.
    if (c.destination == nullptr && c.status != TransferStatus::Refused) {
      EXPECT_EQ(ReadWholeFile(Path("out")).size(), outcome.written) << "the count is what reached the file";
    }
    // Closing lets the next case open a different archive with the same reader.
    CloseInput();
  }
  // Into memory: a destination too small is full, not damaged.
  ASSERT_TRUE(Open(Path("setup")));
  Bytes buffer(100000);
  // A capacity of 60000 below the 100000 decoded bytes gives DestinationFull with exactly 60000
  // written, not DamagedData.
  TransferOutcome outcome = ReadEntryToMemory(reader_, "Big", buffer.data(), 60000);
  EXPECT_EQ(outcome.status, TransferStatus::DestinationFull);
  EXPECT_EQ(outcome.written, 60000u);
  outcome = ReadEntryToMemory(reader_, "Big", buffer.data(), 100000);
  EXPECT_EQ(outcome.status, TransferStatus::Done);
  EXPECT_EQ(outcome.written, 100000u);
}

TEST_F(CompressedTest, WriterCopiesOrDecodesStreams) {
  ASSERT_TRUE(Open(Path("setup")));
  Bytes setup = ReadWholeFile(Path("setup"));
  const ArchiveEntry* source = FindEntry(reader_, "Small", FindData);
  // Big's stored stream is cut from the raw file using the directory's offset and stored size, so
  // the copy can be compared with it byte for byte.
  Bytes stream(setup.begin() + EntryDataOffset(*source),
               setup.begin() + EntryDataOffset(*source) + EntryStoredSize(*source));

  ASSERT_TRUE(CreateOutput(Path("copy")));
  // Flags 0 copy an entry as it is stored; Decompress stores the decoded data instead.
  ASSERT_EQ(CopyEntry(writer_, reader_, "MAIN", 0), TransferStatus::Done);
  ASSERT_EQ(CopyEntry(writer_, reader_, "Small", 0), TransferStatus::Done);
  ASSERT_EQ(CopyEntry(writer_, reader_, "Big", Decompress), TransferStatus::Done);
  ASSERT_EQ(CopyEntry(writer_, reader_, "Empty", Decompress | MarkCompressed), TransferStatus::Done);
  // Closed before reading, since the copy's directory sits at the end of the file.
  CloseOutput();
  Bytes copy = ReadWholeFile(Path("copy"));
  // The reader must be closed before it is reopened on the copy.
  CloseInput();
  ASSERT_TRUE(Open(Path("copy")));

  struct Row {
    const char* label;
    const char* name;
    uint8_t kind;
    Bytes stored;
    uint32_t unpacked;
  } rows[] = {
      {"0, Compressed: the stream unchanged", "Small", Compressed, stream, 3000},
      {"Decompress, Compressed: the decoded data", "Big", Stored, big_, 100000},
      {"Decompress wins over MarkCompressed", "Empty", Stored, {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const ArchiveEntry* e = FindEntry(reader_, row.name, FindData);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(EntryKindOf(*e), row.kind);
    EXPECT_EQ(EntryMask(*e), 0);
    EXPECT_EQ(EntryStoredSize(*e), row.stored.size());
    EXPECT_EQ(EntryUnpackedSize(*e), row.unpacked);
    uint32_t at = EntryDataOffset(*e);
    // The bytes at the recorded offset match what the row expects to be stored.
    EXPECT_EQ(Bytes(copy.begin() + at, copy.begin() + at + row.stored.size()), row.stored);
  }
  // A stream copied unchanged still decodes to the original data.
  ASSERT_EQ(ExtractEntry(reader_, "Small", Path("small").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("small")), small_);
}

TEST_F(CompressedTest, MemorySourceIsBoundedByTheLength) {
  Bytes stream = Encode(big_);
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole stream" : "stream cut short");
    HANDLE out = CreateDestinationFile(Path("out").c_str());
    // Eleven bytes short in the second pass; the source is bounded by size even though the buffer
    // holds the whole stream, so the cut stream must fail as damaged.
    uint32_t size = static_cast<uint32_t>(stream.size()) - (whole ? 0 : 11);
    TransferOutcome outcome =
        Transfer(writer_.engine, TransferSource::Memory(stream.data(), size), TransferDestination::File(out), size,
                 Decompress);
    EXPECT_EQ(outcome.status, whole ? TransferStatus::Done : TransferStatus::DamagedData);
    CloseHandle(out);
    if (whole) {
      EXPECT_EQ(outcome.written, 100000u);
      EXPECT_EQ(ReadWholeFile(Path("out")), big_);
    }
  }
  ASSERT_TRUE(CreateOutput(Path("packed")));
  // With Decompress the adder decodes the stream and stores the plain bytes, as the checks below
  // confirm.
  ASSERT_EQ(AddMemoryEntry(writer_, stream.data(), static_cast<uint32_t>(stream.size()), "Plain", Decompress), 1);
  CloseOutput();
  ASSERT_TRUE(Open(Path("packed")));
  EXPECT_EQ(EntryKindOf(*FindEntry(reader_, "Plain", FindData)), Stored);
  EXPECT_EQ(EntryStoredSize(*FindEntry(reader_, "Plain", FindData)), 100000u);
  EXPECT_EQ(GetEntryUnpackedSize(reader_, "Plain"), 100000);
}

TEST_F(CompressedTest, RecordScanRunsOverDecodedOutput) {
  // The marker lies inside the second 10240-byte output buffer of the decoder.
  Bytes image = Compressible(40000, 5);
  Bytes marker = MarkerBytes();
  // 12000 lies between 10240 and 20480, so all 8 marker bytes fall inside the second output
  // buffer.
  const size_t p = 12000;
  std::copy(marker.begin(), marker.end(), image.begin() + p);
  WriteArchive(Path("packed"), {{"MAIN", Encode(image), MarkCompressed, false}});
  ASSERT_TRUE(Open(Path("packed")));
  Bytes body = Pattern(SetupRecordBodySize, 6);
  // Expected output: the marker is replaced by the tag and body length as LE32, followed by the
  // body enciphered with PC1 under the default null key.
  Bytes expected = image;
  StoreLe32(expected.data() + p, SetupRecordTag);
  StoreLe32(expected.data() + p + 4, static_cast<uint32_t>(body.size()));
  std::copy(body.begin(), body.end(), expected.begin() + p + 8);
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, expected.data() + p + 8, static_cast<int32_t>(body.size()), Pc1Direction::Encipher);

  // Arms the reader's engine so the next extraction replaces the marker with this record.
  SetRecordToEmbed(reader_.engine, body.data(), static_cast<int32_t>(body.size()), 1, 0);
  ASSERT_EQ(ExtractEntry(reader_, "MAIN", Path("main").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("main")), expected);

  ASSERT_TRUE(CreateOutput(Path("copy")));
  SetRecordToEmbed(writer_.engine, body.data(), static_cast<int32_t>(body.size()), 1, 0);
  ASSERT_EQ(CopyEntry(writer_, reader_, "MAIN", Decompress | RecordScanFlag), TransferStatus::Done);
  // The first copy used up the pending record, so a second scan with no record pending does not
  // finish.
  EXPECT_NE(CopyEntry(writer_, reader_, "MAIN", Decompress | RecordScanFlag), TransferStatus::Done) << "no record pending";
  CloseOutput();
  Bytes copy = ReadWholeFile(Path("copy"));
  // Only the first 40000 bytes are compared: the first copied entry's data start at offset 0 of
  // the file.
  EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 40000), expected);
}

}  // namespace
