// The record scan: the record container written over the marker while a
// program image is copied in 16 KB chunks, wherever the marker lies.
#include <cstring>

#include "codec/pc1_cipher.h"
#include "native/archive/archive_fixture.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

constexpr int32_t BodySize = SetupRecordBodySize;

// A program image of size bytes with the marker at position.
Bytes ImageWithMarker(size_t size, size_t position, uint32_t seed = 1) {
  Bytes image = Pattern(size, seed);
  Bytes marker = MarkerBytes();
  // Keep the filler from holding a marker of its own.
  for (auto& b : image) if (b == marker[0]) b ^= 0x80;
  std::copy(marker.begin(), marker.end(), image.begin() + position);
  return image;
}

// What the image must become: tag, length and the enciphered body over the marker.
Bytes WithContainer(Bytes image, size_t position, const Bytes& body) {
  Bytes container(8 + body.size());
  StoreLe32(container.data(), SetupRecordTag);
  StoreLe32(container.data() + 4, static_cast<uint32_t>(body.size()));
  std::copy(body.begin(), body.end(), container.begin() + 8);
  Pc1Stream cipher;
  Pc1SetKey(cipher, nullptr);
  Pc1Crypt(cipher, container.data() + 8, static_cast<int32_t>(body.size()), Pc1Direction::Encipher);
  std::copy(container.begin(), container.end(), image.begin() + position);
  return image;
}

class RecordScanTest : public ArchiveTest {
 protected:
  // Adds the image as "MAIN" with the record pending, from a file or from memory,
  // and returns the result; data gets the entry's bytes as written.
  int AddImage(const Bytes& image, Bytes body, bool fromFile, uint32_t mode, Bytes* data,
               int32_t* recordPosition = nullptr) {
    WriteWholeFile(Path("image"), image);
    record_ = body;
    if (!CreateOutput(Path("out"))) return -1;
    SetRecordToEmbed(writer_.engine, record_.data(), static_cast<int32_t>(record_.size()), 1, mode);
    int ok = fromFile ? AddFileEntry(writer_, Path("image").c_str(), "MAIN", RecordScanFlag)
                      : AddMemoryEntry(writer_, image.data(), static_cast<uint32_t>(image.size()), "MAIN",
                                       RecordScanFlag);
    EXPECT_EQ(RecordIsPending(writer_.engine), 0) << "the pending record is dropped";
    EXPECT_EQ(OutputWritePosition(writer_), image.size()) << "never more bytes than the image";
    EXPECT_EQ(OutputEntryCount(writer_), ok);
    CloseOutput();
    Bytes file = ReadWholeFile(Path("out"));
    data->assign(file.begin(), file.begin() + std::min(file.size(), image.size()));
    if (ok && recordPosition != nullptr) {
      EXPECT_TRUE(Open(Path("out")));
      *recordPosition = EntryRecordPosition(*FindEntry(reader_, "MAIN", FindData));
      CloseInput();
    }
    return ok;
  }
  Bytes record_;
};

TEST_F(RecordScanTest, ContainerIsWrittenOverTheMarkerWhereverItLies) {
  Bytes body = Pattern(BodySize, 77);
  std::vector<size_t> positions = {0, 1000, 16384 - 8 - 500, 16384 - 9, 40000 - 8 - 1052};
  // Every position around the chunk boundaries: the marker ends in the first
  // chunk, straddles two, or starts the next one.
  for (size_t p = 16384 - 12; p <= 16384 + 2; ++p) positions.push_back(p);
  for (size_t p = 2 * 16384 - 24; p <= 2 * 16384 + 2; ++p) positions.push_back(p);
  for (bool fromFile : {true, false}) {
    for (size_t p : positions) {
      SCOPED_TRACE((fromFile ? "file, marker at " : "memory, marker at ") + std::to_string(p));
      Bytes image = ImageWithMarker(40000, p);
      Bytes data;
      ASSERT_EQ(AddImage(image, body, fromFile, 0, &data), 1);
      ASSERT_EQ(data, WithContainer(image, p, body));
      // The runtime unlocks it as its record.
      Bytes container(data.begin() + p, data.begin() + p + 8 + BodySize);
      ASSERT_TRUE(UnlockSetupRecord(container.data()));
      EXPECT_EQ(Bytes(container.begin() + 8, container.end()), body);
    }
  }
}

TEST_F(RecordScanTest, ScanFailsWithoutRoomOrMarker) {
  Bytes body = Pattern(BodySize, 5);
  struct Case {
    const char* label;
    Bytes image;
  } cases[] = {
      {"no marker", Pattern(30000, 3)},
      {"marker ends the image", ImageWithMarker(20000, 20000 - 8)},
      // 100 record bytes fit into the first chunk and 300 into the last, short one.
      {"last chunk shorter than the rest of the record", ImageWithMarker(16384 + 300, 16384 - 8 - 100)},
      {"record longer than a one-chunk image", ImageWithMarker(600, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes data;
    EXPECT_EQ(AddImage(c.image, body, true, 0, &data), 0);
    EXPECT_EQ(data.size(), c.image.size());
  }
}

TEST_F(RecordScanTest, ModeBits) {
  Bytes body = Pattern(40, 9);
  const size_t p = 16384 - 20;  // the record runs over into the second chunk
  Bytes image = ImageWithMarker(20000, p);
  Bytes marker = MarkerBytes();
  struct Case {
    const char* label;
    uint32_t mode;
    int encipher;
  } cases[] = {
      {"plain", 0, 0},
      {"keep the marker", RecordKeepMarker, 0},
      {"keep the marker is ignored when enciphering", RecordKeepMarker, 1},
      {"store the position", RecordStorePosition, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(CreateOutput(Path("out")));
    Bytes record = body;
    SetRecordToEmbed(writer_.engine, record.data(), static_cast<int32_t>(record.size()), c.encipher, c.mode);
    ASSERT_EQ(AddMemoryEntry(writer_, image.data(), static_cast<uint32_t>(image.size()), "MAIN", RecordScanFlag), 1);
    CloseOutput();
    Bytes data = ReadWholeFile(Path("out"));
    Bytes expected = image;
    Bytes written = body;
    if (c.mode & RecordStorePosition) {
      StoreLe32(written.data(), static_cast<uint32_t>(p + 8));
      EXPECT_EQ(record, written) << "the position is stored in the caller's record";
    }
    if (c.encipher) {
      expected = WithContainer(image, p, body);
    } else {
      if (!(c.mode & RecordKeepMarker)) {
        StoreLe32(expected.data() + p, SetupRecordTag);
        StoreLe32(expected.data() + p + 4, static_cast<uint32_t>(body.size()));
      }
      std::copy(written.begin(), written.end(), expected.begin() + p + 8);
    }
    EXPECT_EQ(Bytes(data.begin(), data.begin() + image.size()), expected);
  }
}

TEST_F(RecordScanTest, RecordPositionOfAOneChunkImage) {
  Bytes image = ImageWithMarker(5000, 1234);
  Bytes data;
  int32_t position = 0;
  ASSERT_EQ(AddImage(image, Pattern(100, 1), false, 0, &data, &position), 1);
  EXPECT_EQ(position, 1234);
  // Without a scan there is no position.
  WriteArchive(Path("plain"), {{"MAIN", image, 0, false}});
  ASSERT_TRUE(Open(Path("plain")));
  EXPECT_EQ(EntryRecordPosition(*FindEntry(reader_, "MAIN", FindData)), -1);
}

TEST_F(RecordScanTest, CopyOfAMaskedEntrySeesUnmaskedData) {
  const uint8_t m = 0x5C;
  const size_t p = 16384 - 3;
  Bytes image = ImageWithMarker(50000, p);
  Bytes body = Pattern(BodySize, 4);
  WriteArchive(Path("setup"), {{"MAIN", image, m, false}});
  ASSERT_TRUE(Open(Path("setup")));
  ASSERT_TRUE(CreateOutput(Path("out")));
  Bytes record = body;
  SetRecordToEmbed(writer_.engine, record.data(), BodySize, 1, 0);
  ASSERT_EQ(CopyEntry(writer_, reader_, "MAIN", RecordScanFlag), TransferStatus::Done);
  EXPECT_EQ(RecordIsPending(writer_.engine), 0);
  // Without a pending record the scan fails the copy.
  EXPECT_NE(CopyEntry(writer_, reader_, "MAIN", RecordScanFlag), TransferStatus::Done);
  CloseOutput();
  Bytes file = ReadWholeFile(Path("out"));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 50000), Xored(WithContainer(image, p, body), m));
  CloseInput();
  ASSERT_TRUE(Open(Path("out")));
  EXPECT_EQ(EntryMask(*FindEntry(reader_, "MAIN", FindData)), m);
  EXPECT_EQ(OutputEntryCount(writer_), 0);
  // Extraction unmasks it again.
  ASSERT_EQ(ExtractEntry(reader_, "MAIN", Path("main").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("main")), WithContainer(image, p, body));
}

TEST_F(RecordScanTest, ExtractionRunsTheScanWhileARecordIsPending) {
  const size_t p = 777;
  Bytes image = ImageWithMarker(30000, p);
  WriteArchive(Path("setup"), {{"MAIN", image, 0, false}});
  ASSERT_TRUE(Open(Path("setup")));
  Bytes body = Pattern(200, 3);
  SetRecordToEmbed(reader_.engine, body.data(), 200, 1, 0);
  ASSERT_EQ(ExtractEntry(reader_, "MAIN", Path("a").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("a")), WithContainer(image, p, body));
  // The record was used up: the next extraction copies plainly.
  ASSERT_EQ(ExtractEntry(reader_, "MAIN", Path("b").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("b")), image);
}

TEST_F(RecordScanTest, FindRecordToEmbedTakesTheBytesAfterTheLastMarker) {
  // A buffer of filler, a marker and the record bytes up to its end.
  Bytes source = Pattern(3000, 8);
  for (auto& b : source) if (b == MarkerBytes()[0]) b ^= 0x80;
  Bytes marker = MarkerBytes();
  std::copy(marker.begin(), marker.end(), source.begin() + 2000);
  Bytes record(source.begin() + 2008, source.end());
  uint8_t* end = source.data() + source.size();

  FindRecordToEmbed(writer_.engine, end, RecordEncipher, source.data());
  EXPECT_EQ(RecordIsPending(writer_.engine), 1);
  const size_t p = 16384 - 5;
  Bytes image = ImageWithMarker(20000, p);
  ASSERT_TRUE(CreateOutput(Path("out")));
  ASSERT_EQ(AddMemoryEntry(writer_, image.data(), 20000, "MAIN", RecordScanFlag), 1);
  CloseOutput();
  // Not enciphered: the container carries the record bytes as they are.
  Bytes expected = image;
  StoreLe32(expected.data() + p, SetupRecordTag);
  StoreLe32(expected.data() + p + 4, static_cast<uint32_t>(record.size()));
  std::copy(record.begin(), record.end(), expected.begin() + p + 8);
  Bytes file = ReadWholeFile(Path("out"));
  ASSERT_GE(file.size(), 20000u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 20000), expected);

  // The walk stops at the start it is given, and, without one, after the
  // longest record.
  FindRecordToEmbed(writer_.engine, end, 0, source.data() + 2001);
  EXPECT_EQ(RecordIsPending(writer_.engine), 0);
  FindRecordToEmbed(writer_.engine, end, 0, nullptr);
  EXPECT_EQ(RecordIsPending(writer_.engine), 1);
  FindRecordToEmbed(writer_.engine, end, 0, end);
  EXPECT_EQ(RecordIsPending(writer_.engine), 0);
  Bytes distant = Pattern(4000, 1);
  for (auto& b : distant) if (b == MarkerBytes()[0]) b ^= 0x80;
  std::copy(marker.begin(), marker.end(), distant.begin());
  FindRecordToEmbed(writer_.engine, distant.data() + distant.size(), 0, nullptr);
  EXPECT_EQ(RecordIsPending(writer_.engine), 0) << "a marker further back than any record is not looked for";
}

}  // namespace
