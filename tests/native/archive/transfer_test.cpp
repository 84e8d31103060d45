// The transfer engine: chunking, masks, extraction to files and memory, inline
// entries, destination files, hooks and the shared destination.
#include <cstring>

#include "native/archive/archive_fixture.h"

namespace {

class TransferTest : public ArchiveTest {};

// RecordChunk takes no context of its own, so it records into these two globals, and each case
// clears them before its transfer.
std::vector<uint32_t> chunkSizes;
Bytes hookSaw;
// Records each chunk's length and the exact bytes handed to the hook, so a case can check both
// where chunks break and whether the mask was applied before the hook saw them.
void RecordChunk(uint8_t* buffer, uint32_t length) {
  chunkSizes.push_back(length);
  hookSaw.insert(hookSaw.end(), buffer, buffer + length);
}

// Transfer between two files: writes input to "src", moves length bytes with
// flags into "dst", returns the outcome.
TransferOutcome FileTransfer(TransferEngine& engine, const std::string& dir, const Bytes& input, uint32_t length,
                             uint32_t flags, const TransferHooks& hooks) {
  // Both files sit in the given directory under fixed names; the caller reads the result back
  // through Path("dst"), so these names must stay in step with it.
  std::string src = dir + "/src", dst = dir + "/dst";
  WriteWholeFile(src, input);
  // Both handles are closed after Transfer whatever the outcome, so a failing case still leaves
  // dst complete on disk for the caller to read and lets the next case replace both files.
  HANDLE in = CreateFileA(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE to = CreateDestinationFile(dst.c_str());
  // In the cases below, the low byte of flags (0x5A) is the mask, and CallChunkHook, MaskFirst and
  // MaskAround are ORed above it.
  TransferOutcome outcome = Transfer(engine, TransferSource::File(in), TransferDestination::File(to), length, flags, hooks);
  CloseHandle(in);
  CloseHandle(to);
  return outcome;
}

// Chunks hold at most 16384 bytes, so 20000 bytes arrive as 16384 then 3616; the hook sees only
// chunks that were fully read.
TEST_F(TransferTest, ChunksMasksAndShortSources) {
  struct Case {
    const char* label;
    size_t inputSize;
    uint32_t length;
    uint32_t flags;
    // 1 expects TransferStatus::Done, 0 expects TransferStatus::DamagedData.
    int ok;
    std::vector<uint32_t> chunks;
    // With 40000 bytes and length 50000, two whole chunks (32768 bytes) are read, hooked and
    // written; the third asks for 16384 but only 7232 remain, so it is neither hooked nor written.
    uint32_t written;
    uint8_t outputMask;  // the output is the first `written` input bytes XOR this
    uint8_t hookMask;    // the chunk hook sees the input XOR this
  } cases[] = {
      {"nothing to move", 100, 0, CallChunkHook, 1, {}, 0, 0, 0},
      {"16384 bytes move in one chunk", 16384, 16384, CallChunkHook, 1, {16384}, 16384, 0, 0},
      {"16385 bytes move in two", 16385, 16385, CallChunkHook, 1, {16384, 1}, 16385, 0, 0},
      {"a part of the file", 40000, 20000, CallChunkHook, 1, {16384, 3616}, 20000, 0, 0},
      {"mask after the observer", 20000, 20000, CallChunkHook | 0x5A, 1, {16384, 3616}, 20000,
       0x5A, 0},
      {"MaskFirst applies the mask once, before", 20000, 20000, CallChunkHook | MaskFirst | 0x5A, 1,
       {16384, 3616}, 20000, 0x5A, 0x5A},
      {"MaskAround leaves the output unchanged", 20000, 20000, CallChunkHook | MaskAround | 0x5A, 1,
       {16384, 3616}, 20000, 0, 0x5A},
      {"MaskAround without a mask byte", 100, 100, CallChunkHook | MaskAround, 1, {100}, 100, 0, 0},
      {"past the end: the whole chunks before the short one stay", 40000, 50000, CallChunkHook, 0,
       {16384, 16384}, 32768, 0, 0},
      {"past the end within the first chunk", 100, 200, CallChunkHook, 0, {}, 0, 0, 0},
      {"no hook without CallChunkHook", 100, 100, 0, 1, {}, 100, 0, 0},
  };
  // Every case slices its source from this one pattern, so expected output and hook bytes can be
  // rebuilt from the same prefix.
  Bytes input = Pattern(50000, 1);
  TransferHooks hooks;
  hooks.chunk = RecordChunk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    chunkSizes.clear();
    hookSaw.clear();
    // The source is only inputSize long, so a length beyond it makes the read come up short.
    Bytes source(input.begin(), input.begin() + c.inputSize);
    TransferOutcome outcome = FileTransfer(reader_.engine, dir_, source, c.length, c.flags, hooks);
    EXPECT_EQ(outcome.status, c.ok ? TransferStatus::Done : TransferStatus::DamagedData);
    EXPECT_EQ(outcome.written, c.written);
    EXPECT_EQ(chunkSizes, c.chunks);
    // The expected output is the written prefix, masked or not. The hook's bytes are compared
    // against a prefix of their own length: with MaskAround and 0x5A the hook sees input XOR 0x5A
    // while the file gets the input unchanged.
    Bytes expected(source.begin(), source.begin() + c.written);
    EXPECT_EQ(ReadWholeFile(Path("dst")), Xored(expected, c.outputMask));
    Bytes seen(source.begin(), source.begin() + hookSaw.size());
    EXPECT_EQ(hookSaw, Xored(seen, c.hookMask));
  }
}

TEST_F(TransferTest, MemoryToMemory) {
  Bytes input = Pattern(40000, 2);
  Bytes output(40010, 0xEE);
  // The destination has 10 spare bytes of 0xEE to catch any write past 40000; no hooks are passed
  // and no hook flag is set, so 0x11 only masks.
  TransferOutcome outcome = Transfer(reader_.engine, TransferSource::Memory(input.data(), 40000),
                                     TransferDestination::Memory(output.data(), 40010), 40000, 0x11);
  ASSERT_EQ(outcome.status, TransferStatus::Done);
  EXPECT_EQ(outcome.written, 40000u);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 40000), Xored(input, 0x11));
  // This sentinel byte shows the copy stopped at the requested length, not at the buffer's end.
  EXPECT_EQ(output[40000], 0xEE);

  // A copy never writes past the destination's room, and says it was full.
  Bytes small(30010, 0xEE);
  // The buffer has 30010 bytes, but the destination is given room for only 30000, so the last ten
  // bytes show whether the copy wrote past that room.
  outcome = Transfer(reader_.engine, TransferSource::Memory(input.data(), 40000),
                     TransferDestination::Memory(small.data(), 30000),
                     40000, 0);
  EXPECT_EQ(outcome.status, TransferStatus::DestinationFull);
  // The copy fills the room exactly and reports DestinationFull rather than writing nothing.
  EXPECT_EQ(outcome.written, 30000u);
  EXPECT_EQ(Bytes(small.begin(), small.begin() + 30000), Bytes(input.begin(), input.begin() + 30000));
  EXPECT_EQ(small[30000], 0xEE);
  // Nor reads past the source's size.
  outcome = Transfer(reader_.engine, TransferSource::Memory(input.data(), 100),
                     TransferDestination::Memory(output.data(), 40010),
                     200, 0);
  // The source holds 100 bytes but 200 are asked for; the short read falls within the first chunk,
  // so nothing is written.
  EXPECT_EQ(outcome.status, TransferStatus::DamagedData);
  EXPECT_EQ(outcome.written, 0u);
}

// The words of each status; the setup log writes the engine's two failures so,
// and tools that read the log look for them.
TEST(TransferStatusText, EveryStatusHasWords) {
  struct Case {
    TransferStatus status;
    const char* words;  // null: any words but the failures' below
  } cases[] = {
      {TransferStatus::Done, nullptr},
      {TransferStatus::Refused, "Damaged or missing data for"},
      {TransferStatus::DamagedData, "Damaged or missing data for"},
      {TransferStatus::WriteFailed, "Could not write"},
      {TransferStatus::DestinationFull, nullptr},
      {TransferStatus::Cancelled, nullptr},
      {TransferStatus::RecordNotWritten, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Refused and DamagedData share one text, so a log reader cannot tell them apart by words
    // alone.
    std::string words = TransferStatusText(c.status);
    if (c.words != nullptr) {
      EXPECT_EQ(words, c.words);
    } else {
      EXPECT_FALSE(words.empty());
      EXPECT_NE(words, "Damaged or missing data for");
      EXPECT_NE(words, "Could not write");
    }
  }
}

// In each WriteArchive entry the third field is the mask and the fourth marks an inline entry,
// which takes no room in the data area.
TEST_F(TransferTest, ExtractsStoredAndInlineEntries) {
  std::string path = Path("archive");
  Bytes big = Pattern(16385, 3), chunk = Pattern(16384, 4), masked = Pattern(5000, 5);
  WriteArchive(path, {{"MAIN", Pattern(1234, 1), 0, false},
                      {"Empty", {}, 0, false},
                      {"Chunk", chunk, 0, false},
                      {"Big", big, 0, false},
                      {"Masked", masked, 0xA5, false},
                      {"Inline", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0, true},
                      {"NoBytes", {}, 0, true}});
  // The masked entry is stored masked.
  Bytes file = ReadWholeFile(path);
  // Data is laid out in entry order: 1234 + 0 + 16384 + 16385 puts Masked at 34003, and its bytes
  // there are XORed with 0xA5.
  EXPECT_EQ(Bytes(file.begin() + 1234 + 16384 + 16385, file.begin() + 1234 + 16384 + 16385 + 5000),
            Xored(masked, 0xA5));

  ASSERT_TRUE(Open(path));
  struct Case {
    const char* name;
    Bytes expected;
  } cases[] = {
      {"Empty", {}},
      {"Chunk", chunk},
      {"big", big},
      {"Masked", masked},
      {"Inline", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"NoBytes", {}},
  };
  // The case named "big" finds the entry "Big", so name lookup ignores letter case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Path(std::string("out_") + c.name);
    // Extraction replaces an existing, longer file.
    WriteWholeFile(out, Pattern(70000, 8));
    // The output held 70000 older bytes, so matching exactly shows extraction truncates the file
    // instead of writing over its start.
    ASSERT_EQ(ExtractEntry(reader_, c.name, out.c_str()).status, TransferStatus::Done);
    EXPECT_EQ(ReadWholeFile(out), c.expected);
  }
  // A missing entry fails before any destination file is created.
  EXPECT_NE(ExtractEntry(reader_, "Missing", Path("missing").c_str()).status, TransferStatus::Done);
  EXPECT_FALSE(PathExists(Path("missing")));
  // A null path and a path in a folder that does not exist both fail.
  EXPECT_NE(ExtractEntry(reader_, "Chunk", nullptr).status, TransferStatus::Done);
  EXPECT_NE(ExtractEntry(reader_, "Chunk", Path("no/such/folder").c_str()).status, TransferStatus::Done);
}

TEST_F(TransferTest, ReadsEntriesIntoMemory) {
  std::string path = Path("archive");
  Bytes data = Pattern(20000, 6);
  WriteArchive(path, {{"MAIN", Pattern(100, 1), 0, false},
                      {"Data", data, 0x3C, false},
                      {"Small", {9, 8, 7}, 0, true}});
  ASSERT_TRUE(Open(path));
  // Unlike Transfer, reading into memory with less room still returns Done: it copies
  // min(capacity, 20000) bytes, for example 16385 bytes with buffer[16385] left at 0xEE, and
  // nothing at all for capacity 0.
  for (uint32_t capacity : {20000u, 30000u, 16385u, 100u, 0u}) {
    SCOPED_TRACE(capacity);
    Bytes buffer(30001, 0xEE);
    // Data was stored with mask 0x3C, yet the bytes read back equal the unmasked pattern.
    ASSERT_EQ(ReadEntryToMemory(reader_, "data", buffer.data(), capacity).status, TransferStatus::Done);
    uint32_t copied = capacity < 20000 ? capacity : 20000;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + copied), Bytes(data.begin(), data.begin() + copied));
    EXPECT_EQ(buffer[copied], 0xEE) << "nothing past the copied bytes";
  }
  uint8_t buffer[16];
  EXPECT_NE(ReadEntryToMemory(reader_, "Small", buffer, sizeof buffer).status, TransferStatus::Done) << "inline entries are not read so";
  // Starts at -5 so the call is seen to overwrite it.
  int32_t length = -5;
  EXPECT_EQ(ReadInlineEntry(reader_, "small", buffer, &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer[2], 7);
  // A stored entry is not inline: the call returns 0 and still sets the length to 0.
  EXPECT_EQ(ReadInlineEntry(reader_, "Data", buffer, &length), 0);
  EXPECT_EQ(length, 0);
  // The length pointer may be null.
  EXPECT_EQ(ReadInlineEntry(reader_, "Small", buffer, nullptr), 1);
}

TEST_F(TransferTest, DamagedEntriesFailCleanly) {
  std::string path = Path("archive");
  WriteArchive(path, {{"MAIN", Pattern(3000, 1), 0, false},
                      {"Data", Pattern(2000, 2), 0, false},
                      {"Inline", {1, 2, 3}, 0, true}});
  // The good bytes stay const; each case damages a fresh copy.
  const Bytes good = ReadWholeFile(path);
  struct Case {
    const char* label;
    const char* entry;
    void (*edit)(int32_t k, ArchiveEntry& e);
  } cases[] = {
      {"data one byte past the end of the archive", "Data",
       [](int32_t k, ArchiveEntry& e) { if (k == 1) SetEntryStoredSize(e, 2000 + 120 + 1); }},
      {"offset beyond the archive", "Data",
       [](int32_t k, ArchiveEntry& e) { if (k == 1) SetEntryDataOffset(e, 0x7FFFFFF0); }},
      {"offset and size wrap around 32 bits", "Data",
       [](int32_t k, ArchiveEntry& e) {
         // With Data stored after MAIN at offset 3000, offset plus this size is 3000 + 4294965295,
         // which wraps to 999 in 32 bits.
         if (k == 1) SetEntryStoredSize(e, 0xFFFFFFFF - 2000);
       }},
      {"inline length 17", "Inline",
       [](int32_t k, ArchiveEntry& e) { if (k == 2) SetEntryCountOrLength(e, 17); }},
      {"inline length -1", "Inline",
       [](int32_t k, ArchiveEntry& e) { if (k == 2) SetEntryCountOrLength(e, 0xFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes damaged = good;
    // The edit runs for each of the three directory entries by index k, and only the targeted one
    // is changed.
    EditDirectory(damaged, 3, c.edit);
    WriteWholeFile(path, damaged);
    ASSERT_TRUE(Open(path));
    std::string out = Path("out");
    EXPECT_NE(ExtractEntry(reader_, c.entry, out.c_str()).status, TransferStatus::Done);
    // The entry is checked before the destination is opened, so no file is left behind.
    EXPECT_FALSE(PathExists(out)) << "no destination for a damaged entry";
    Bytes buffer(5000, 0xEE);
    EXPECT_NE(ReadEntryToMemory(reader_, c.entry, buffer.data(), 5000).status, TransferStatus::Done);
    // The buffer is untouched, so validation happens before any byte is copied.
    EXPECT_EQ(buffer, Bytes(5000, 0xEE));
    int32_t length = 7;
    EXPECT_EQ(ReadInlineEntry(reader_, c.entry, buffer.data(), &length), 0);
    // The length is reset to 0 even on failure, so callers never see the old 7.
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(CreateOutput(Path("copy")));
    EXPECT_NE(CopyEntry(writer_, reader_, c.entry, 0), TransferStatus::Done);
    EXPECT_EQ(CopyInlineEntry(writer_, reader_, c.entry), 0);
    // Neither copy wrote anything to the output archive.
    EXPECT_EQ(OutputWritePosition(writer_), 0u);
    CloseOutput();
    // The other entries are still fine.
    EXPECT_EQ(ExtractEntry(reader_, "MAIN", Path("main").c_str()).status, TransferStatus::Done);
    // Closes the input before the next case writes over the same path.
    CloseInput();
  }
}

bool overwriteAnswer = false;
std::vector<std::string> overwriteAsked;
// Records each path asked about and answers with overwriteAnswer.
bool AnswerOverwrite(const char* path) {
  overwriteAsked.push_back(path);
  return overwriteAnswer;
}
// Handles and byte counts given to the before hook and the handles given to the after hook, so one
// destination file can be matched across both calls.
std::vector<std::pair<HANDLE, uint32_t>> beforeCalls;
std::vector<HANDLE> afterCalls;
void BeforeHook(HANDLE file, uint32_t count) { beforeCalls.push_back({file, count}); }
void AfterHook(HANDLE file) { afterCalls.push_back(file); }

TEST_F(TransferTest, TheCallsHooksAreAsked) {
  std::string path = Path("archive");
  Bytes data = Pattern(777, 6);
  WriteArchive(path, {{"MAIN", data, 0, false}});
  ASSERT_TRUE(Open(path));
  std::string out = Path("out");
  Bytes old = Pattern(10, 1);
  WriteWholeFile(out, old);

  overwriteAsked.clear();
  overwriteAnswer = false;
  TransferHooks hooks;
  hooks.overwrite = AnswerOverwrite;
  hooks.before = BeforeHook;
  hooks.after = AfterHook;
  // A refused overwrite fails the extraction before the before hook runs.
  EXPECT_NE(ExtractEntry(reader_, "MAIN", out.c_str(), hooks).status, TransferStatus::Done);
  EXPECT_EQ(overwriteAsked, std::vector<std::string>{out});
  EXPECT_EQ(ReadWholeFile(out), old) << "a refused overwrite leaves the file";
  EXPECT_TRUE(beforeCalls.empty());

  // Without hooks the file is replaced, and nothing is asked.
  EXPECT_EQ(ExtractEntry(reader_, "MAIN", out.c_str()).status, TransferStatus::Done);
  // Still one question: the call without hooks asked nothing and replaced the file.
  EXPECT_EQ(overwriteAsked.size(), 1u);
  EXPECT_TRUE(beforeCalls.empty());
  // Restores the old file so the next extraction again meets an existing file.
  WriteWholeFile(out, old);

  overwriteAnswer = true;
  EXPECT_EQ(ExtractEntry(reader_, "MAIN", out.c_str(), hooks).status, TransferStatus::Done);
  EXPECT_EQ(ReadWholeFile(out), data);
  ASSERT_EQ(beforeCalls.size(), 1u);
  // The before hook gets the entry's full size, 777 bytes.
  EXPECT_EQ(beforeCalls[0].second, 777u);
  ASSERT_EQ(afterCalls.size(), 1u);
  // The after hook gets the same handle the before hook got.
  EXPECT_EQ(afterCalls[0], beforeCalls[0].first);

  // A new file needs no question.
  overwriteAsked.clear();
  // Resets the hooks so only the overwrite hook is set for the new file.
  hooks = TransferHooks();
  hooks.overwrite = AnswerOverwrite;
  EXPECT_EQ(ExtractEntry(reader_, "MAIN", Path("new").c_str(), hooks).status, TransferStatus::Done);
  EXPECT_TRUE(overwriteAsked.empty());
}

TEST_F(TransferTest, SharedDestinationCollectsEntries) {
  std::string path = Path("archive");
  Bytes a = Pattern(20000, 1), b = Pattern(300, 2);
  WriteArchive(path, {{"A", a, 0, false}, {"B", b, 0x77, false}, {"C", {4, 5}, 0, true}});
  ASSERT_TRUE(Open(path));
  std::string shared = Path("shared");
  // Once set, every extraction appends to the shared file and ignores its path argument, null
  // included.
  ASSERT_EQ(SetSharedDestination(reader_, shared.c_str()), 1);
  EXPECT_EQ(ExtractEntry(reader_, "A", Path("ignored").c_str()).status, TransferStatus::Done);
  EXPECT_EQ(ExtractEntry(reader_, "B", nullptr).status, TransferStatus::Done);
  EXPECT_EQ(ExtractEntry(reader_, "C", nullptr).status, TransferStatus::Done);
  EXPECT_FALSE(PathExists(Path("ignored")));
  // Null ends the shared destination. Its content is A, then B with its 0x77 mask removed, then
  // C's two inline bytes, in extraction order: 20302 bytes.
  ASSERT_EQ(SetSharedDestination(reader_, nullptr), 1);
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.push_back(4);
  expected.push_back(5);
  EXPECT_EQ(ReadWholeFile(shared), expected);
  EXPECT_NE(ExtractEntry(reader_, "B", nullptr).status, TransferStatus::Done) << "without a shared file a path is needed";
  // The shared file cannot be created in a missing folder, so the call returns 0.
  EXPECT_EQ(SetSharedDestination(reader_, Path("no/folder").c_str()), 0);
}

}  // namespace
