// Two readers at once: each has its own directory, end, latch and transfer
// engine, so one may extract while the other is in the middle of a decode, and
// each may run on a thread of its own.
#include <memory>
#include <thread>

#include "codec/lzhuf_encoder.h"
#include "native/archive/archive_fixture.h"

namespace {

Bytes Encode(const Bytes& data) {
  std::vector<uint8_t> framed;
  EXPECT_TRUE(EncodeBlockStream(data.data(), data.size(), EncodeLevel::Fast, &framed));
  return framed;
}

// Data that compress to streams of several blocks, different for each seed.
Bytes Compressible(size_t size, uint32_t seed) {
  Bytes noise = Pattern(size, seed);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + (i / 7 + noise[i / 64]) % 5);
  return bytes;
}

class TwoReadersTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    for (int k = 0; k < 2; ++k) {
      packed_[k] = Compressible(60000 + 5000 * k, 10 + k);
      stored_[k] = Pattern(20000 + 300 * k, 20 + k);
      // The two archives differ in layout too: the names resolve to other offsets.
      std::vector<EntrySpec> entries = {{"MAIN", Pattern(1000 + 4000 * k, 1), 0, false},
                                        {"Packed", Encode(packed_[k]), MarkCompressed, false},
                                        {"Stored", stored_[k], static_cast<uint32_t>(0x30 + k), false}};
      if (k == 1) entries.insert(entries.begin() + 1, {"Extra", Pattern(777, 3), 0, false});
      WriteArchive(Path("setup" + std::to_string(k)), entries);
    }
  }
  Bytes packed_[2], stored_[2];
};

// The other reader and where its extraction goes, for the decode hook below.
struct Interleaving {
  ArchiveReader* other;
  std::string path;
  int ticks = 0;
  TransferStatus otherStatus = TransferStatus::Refused;
};

// At the first tick of the first reader's decode, the second reader decodes
// its whole stream on its own engine.
bool ExtractFromTheOther(void* user) {
  auto* interleaving = static_cast<Interleaving*>(user);
  if (interleaving->ticks++ == 0)
    interleaving->otherStatus = ExtractEntry(*interleaving->other, "Packed", interleaving->path.c_str()).status;
  return true;
}

TEST_F(TwoReadersTest, ExtractInterleavedOnOneThread) {
  auto second = std::make_unique<ArchiveReader>();
  ASSERT_TRUE(Open(Path("setup0")));
  ASSERT_TRUE(OpenInputArchive(*second, Path("setup1").c_str()));
  EXPECT_EQ(InputEntryCount(reader_), 3);
  EXPECT_EQ(InputEntryCount(*second), 4);

  // Call by call, alternating.
  for (const char* name : {"Stored", "Packed"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ExtractEntry(reader_, name, Path("a").c_str()).status, TransferStatus::Done);
    ASSERT_EQ(ExtractEntry(*second, name, Path("b").c_str()).status, TransferStatus::Done);
    bool packed = std::string(name) == "Packed";
    EXPECT_EQ(ReadWholeFile(Path("a")), packed ? packed_[0] : stored_[0]);
    EXPECT_EQ(ReadWholeFile(Path("b")), packed ? packed_[1] : stored_[1]);
  }

  // One decode inside the other.
  Interleaving interleaving{second.get(), Path("inner")};
  TransferHooks hooks;
  hooks.decode.tick = ExtractFromTheOther;
  hooks.decode.user = &interleaving;
  ASSERT_EQ(ExtractEntry(reader_, "Packed", Path("outer").c_str(), hooks).status, TransferStatus::Done);
  EXPECT_GT(interleaving.ticks, 1);
  EXPECT_EQ(interleaving.otherStatus, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("outer")), packed_[0]);
  EXPECT_EQ(ReadWholeFile(Path("inner")), packed_[1]);

  // Closing one leaves the other open, and each latch is its own.
  SetErrorLatchMode(second->latch, true);
  EXPECT_NE(ExtractEntry(*second, "Nothing", Path("x").c_str()).status, TransferStatus::Done);
  EXPECT_TRUE(ErrorLatchIsSet(second->latch));
  CloseArchive(*second);
  EXPECT_FALSE(ErrorLatchIsSet(reader_.latch));
  ASSERT_EQ(ExtractEntry(reader_, "Stored", Path("a").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(Path("a")), stored_[0]);
}

TEST_F(TwoReadersTest, ExtractOnTwoThreads) {
  constexpr int Rounds = 6;
  bool sound[2] = {false, false};
  auto run = [&](int k) {
    auto reader = std::make_unique<ArchiveReader>();
    if (!OpenInputArchive(*reader, Path("setup" + std::to_string(k)).c_str())) return;
    std::string out = Path("thread" + std::to_string(k));
    bool all = true;
    for (int round = 0; round < Rounds && all; ++round) {
      const char* name = round % 2 == 0 ? "Packed" : "Stored";
      Bytes memory(round % 2 == 0 ? packed_[k].size() : stored_[k].size());
      all = ExtractEntry(*reader, name, out.c_str()).status == TransferStatus::Done &&
            ReadWholeFile(out) == (round % 2 == 0 ? packed_[k] : stored_[k]) &&
            ReadEntryToMemory(*reader, name, memory.data(), static_cast<uint32_t>(memory.size())).status ==
                TransferStatus::Done &&
            memory == (round % 2 == 0 ? packed_[k] : stored_[k]);
    }
    CloseArchive(*reader);
    sound[k] = all;
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  EXPECT_TRUE(sound[0]);
  EXPECT_TRUE(sound[1]);
}

}  // namespace
