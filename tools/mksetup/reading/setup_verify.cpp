#include "reading/setup_verify.h"

#include <memory>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "packaging/bitmap_facts.h"
#include "codec/block_stream.h"
#include "commands.h"
#include "manifest/manifest.h"
#include "platform/byte_order.h"
#include "common/text_codec.h"
#include "common/json_text.h"
#include "reading/setup_table.h"

namespace {

size_t CountMarkers(const std::vector<uint8_t>& data) {
  size_t count = 0;
  for (size_t p = 0; p + RecordMarkerSize <= data.size(); ++p) count += IsRecordMarker(&data[p]) ? 1 : 0;
  return count;
}

// Walks the RC blocks of a compressed entry's stored bytes: "" when every
// block is sound and the stream ends exactly where the entry does.
std::string CheckBlocks(const std::vector<uint8_t>& data, uint32_t unpacked) {
  auto checksumOf = [&](size_t at, size_t length) {
    return RcChecksum(&data[at + RcHeaderSize], static_cast<uint32_t>(length - RcHeaderSize));
  };
  auto where = [](size_t index, size_t at) {
    return "block " + std::to_string(index) + " (at byte " + std::to_string(at) + " of the entry)";
  };
  size_t at = 0;
  for (size_t index = 0; at < data.size() || index == 0; ++index) {
    if (data.size() - at < RcHeaderSize) return where(index, at) + " is cut short";
    if (LoadLe16(&data[at]) != RcBlockTag) return where(index, at) + " does not start with \"RC\"";
    size_t length = LoadLe16(&data[at + 4]);
    if (index == 0 && length != RcLengthBlockSize)
      return where(index, at) + " is " + std::to_string(length) + " bytes; block 0 is 10";
    if (length < RcHeaderSize || length > RcBlockSize)
      return where(index, at) + " declares " + std::to_string(length) + " bytes; a block has 6 to 10240";
    if (data.size() - at < length)
      return where(index, at) + " declares " + std::to_string(length) + " bytes, but the entry ends after " +
             std::to_string(data.size() - at);
    uint16_t sum = checksumOf(at, length);
    if (sum != LoadLe16(&data[at + 2]))
      return where(index, at) + " has checksum " + std::to_string(LoadLe16(&data[at + 2])) +
             ", but its data sum to " + std::to_string(sum);
    if (index == 0) {
      uint32_t announced = LoadLe32(&data[at + RcHeaderSize]);
      if (announced != unpacked)
        return "block 0 announces " + std::to_string(announced) + " unpacked bytes; the directory says " +
               std::to_string(unpacked);
    } else if (length < RcBlockSize && at + length != data.size()) {
      return where(index, at) + " is " + std::to_string(length) +
             " bytes but not the last; only the last block may be shorter than 10240";
    }
    at += length;
  }
  return "";
}

// The bytes of an entry as the runtime reads them: ReadEntryToMemory, which
// decodes a compressed entry through the block stream.
bool ReadEntryAsRuntime(ArchiveReader& archive, const SetupEntry& e, std::vector<uint8_t>* bytes) {
  bytes->assign(e.unpackedSize > 0 ? e.unpackedSize : 1, 0);
  TransferOutcome outcome = ReadEntryToMemory(archive, e.name.c_str(), bytes->data(), e.unpackedSize);
  uint32_t got = e.kind == Stored ? e.storedSize : outcome.written;
  bytes->resize(e.unpackedSize);
  return outcome.status == TransferStatus::Done && got == e.unpackedSize;
}

// One verification: the setup read back and the problems found so far, each
// after the setup's path.
struct Verification {
  std::string path;
  SetupContents setup;
  std::vector<std::string> problems;
  bool formatTwo = false;  // the record's marker and FILETABLE: the files are the table's rows

  void Problem(const std::string& text) { problems.push_back(path + ": " + text); }
  // The entry a lookup by name finds (the first, in any case), or null.
  const SetupEntry* Find(const std::string& name) const {
    for (const auto& e : setup.entries)
      if (FoldCase(e.name) == FoldCase(name)) return &e;
    return nullptr;
  }
};

// The directory: names, places, and the entries a setup must have. The runtime,
// MAIN, or null when there is none.
const SetupEntry* CheckDirectory(Verification* v) {
  const SetupContents& setup = v->setup;
  uint64_t dataEnd = setup.archiveEnd - ArchiveEntrySize * setup.entries.size();
  uint64_t expectedOffset = 0;
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    std::string label = "entry " + std::to_string(k) + " \"" + e.name + "\"";
    if (e.name.size() >= ArchiveNameSize) v->Problem(label + " has a name of 16 characters, which lookups cannot find");
    for (size_t j = 0; j < k; ++j)
      if (FoldCase(setup.entries[j].name) == FoldCase(e.name)) {
        v->Problem(label + " repeats the name of entry " + std::to_string(j) + "; only the first can be found");
        break;
      }
    if (e.kind == Inline) {
      if (e.name != IntegrityEntryName) v->Problem(label + " is an inline entry; a setup holds none but the integrity entry");
      else if (e.inlineLength != static_cast<int>(IntegrityDataSize))
        v->Problem(label + " does not hold the " + std::to_string(IntegrityDataSize) + " bytes of an integrity entry");
      continue;
    }
    if (static_cast<uint64_t>(e.offset) + e.storedSize > dataEnd)
      v->Problem(label + " runs past the entries' data (offset " + std::to_string(e.offset) + ", " +
                 std::to_string(e.storedSize) + " bytes; the data end at " + std::to_string(dataEnd) + ")");
    if (e.offset != expectedOffset)
      v->Problem(label + " starts at " + std::to_string(e.offset) + "; the entries lie back to back, so " +
                 std::to_string(expectedOffset) + " was expected");
    expectedOffset = static_cast<uint64_t>(e.offset) + e.storedSize;
    if (e.kind == Stored && e.storedSize != e.unpackedSize)
      v->Problem(label + " is stored with " + std::to_string(e.storedSize) + " bytes but an unpacked size of " +
                 std::to_string(e.unpackedSize));
    if (e.kind == Compressed && e.mask != 0)
      v->Problem(label + " is compressed with mask " + std::to_string(e.mask) + "; compressed data are never masked");
  }
  if (expectedOffset != dataEnd && !setup.entries.empty())
    v->Problem("the entries' data end at " + std::to_string(expectedOffset) + ", but the directory starts at " +
               std::to_string(dataEnd));
  const SetupEntry* main = v->Find(MainEntryName);
  if (main == nullptr) v->Problem("has no entry \"MAIN\" (the runtime)");
  else if (main != &setup.entries[0] || main->offset != 0 || main->kind != Stored || main->mask != 0)
    v->Problem("\"MAIN\" must be the first entry, stored unmasked at offset 0, so that a copy of it runs");
  return main;
}

// What decoding every entry found beside its problems.
struct DecodedEntries {
  std::vector<uint8_t> images[BackgroundImageCount];
  bool imagesFound = true;           // every image has its entry
  uint64_t compressedFileBytes = 0;  // what the compressed file entries declare
};

// Every entry, block by block and decoded as the runtime decodes it.
DecodedEntries DecodeEntries(Verification* v, const SetupEntry* main, const ExpectedBytes& expected) {
  DecodedEntries decoded;
  const SetupContents& setup = v->setup;
  auto archive = std::make_unique<ArchiveReader>();
  OpenInputArchive(*archive, v->path.c_str());  // a setup that does not open fails every read below
  for (int slot = 0; slot < BackgroundImageCount; ++slot)
    if (v->Find(BackgroundImageNames[slot]) == nullptr) {
      v->Problem("has no image entry \"" + std::string(BackgroundImageNames[slot]) + "\"");
      decoded.imagesFound = false;
    }
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    if (e.kind == Inline || v->Find(e.name) != &e) continue;
    // PAYLOAD is checked row by row (CheckTable), never read whole.
    if (v->formatTwo && e.name == PayloadEntryName) continue;
    std::string label = "entry \"" + e.name + "\"";
    if (e.kind == Compressed) {
      // The progress range counts what the entries declare, damaged or not, so
      // that damage is reported once and not again as a wrong range.
      if (FileIndexOfEntry(e.name) > 0) decoded.compressedFileBytes += e.unpackedSize;
      std::vector<uint8_t> raw;
      if (!ReadRaw(v->path, e.offset, e.storedSize, &raw)) {
        v->Problem(label + " cannot be read");
        continue;
      }
      std::string blocks = CheckBlocks(raw, e.unpackedSize);
      if (!blocks.empty()) {
        v->Problem(label + ": " + blocks);
        continue;
      }
    }
    std::vector<uint8_t> bytes;
    if (!ReadEntryAsRuntime(*archive, e, &bytes)) {
      v->Problem(label + " does not decode to its " + std::to_string(e.unpackedSize) + " bytes through the runtime's " +
                 (e.kind == Compressed ? "block stream" : "archive reader"));
      continue;
    }
    std::vector<uint8_t> want;
    if (expected && expected(e, &want) && want != bytes) {
      size_t i = 0;
      while (i < want.size() && i < bytes.size() && want[i] == bytes[i]) ++i;
      v->Problem(label + " does not give back its source: " + std::to_string(bytes.size()) + " bytes against " +
                 std::to_string(want.size()) + ", first difference at byte " + std::to_string(i));
    }
    for (int slot = 0; slot < BackgroundImageCount; ++slot)
      if (FoldCase(e.name) == BackgroundImageNames[slot]) decoded.images[slot] = bytes;
    if (&e == main && CountMarkers(bytes) != 0)
      v->Problem("\"MAIN\" still holds the record marker: the record was not written into it");
  }
  CloseArchive(*archive);
  return decoded;
}

// The record and the file entries it names.
void CheckRecord(Verification* v, const SetupEntry* main, uint64_t compressedFileBytes) {
  const SetupContents& setup = v->setup;
  if (main != nullptr && !setup.recordFound) {
    v->Problem("\"MAIN\" holds no setup record container");
    return;
  }
  if (!setup.recordFound) return;
  for (const auto& text : setup.recordProblems) v->Problem("record: " + text);
  std::vector<std::string> rules;
  CheckRecordRules(setup.record, &rules);
  // A format-2 record lists the uninstaller alone; the table lists the rest.
  const std::string fileCountRule = "files holds 1 file(s)";
  for (const auto& text : rules)
    if (!v->formatTwo || text.compare(0, fileCountRule.size(), fileCountRule) != 0) v->Problem("record: " + text);
  size_t count = setup.record.fileNames.size();
  if (v->formatTwo) {
    if (count != 1)
      v->Problem("record: a setup with a file table lists the uninstaller alone in its record, but it lists " +
                 std::to_string(count) + " files");
  }
  for (size_t i = 1; i < count; ++i) {
    std::string name = FileEntryName(static_cast<int>(i)).text;
    if (v->Find(name) == nullptr)
      v->Problem("record: file " + std::to_string(i) + " \"" + AnsiToUtf8(setup.record.fileNames[i]) +
                 "\" has no entry \"" + name + "\"");
  }
  for (const auto& e : setup.entries) {
    int index = FileIndexOfEntry(e.name);
    if (index > 0 && static_cast<size_t>(index) >= count)
      v->Problem("entry \"" + e.name + "\" is beyond the record's " + std::to_string(count) + " files");
  }
  // The range of a format-2 setup counts its table's rows, which the build sets.
  if (!v->formatTwo && static_cast<uint64_t>(static_cast<uint32_t>(setup.record.progressRange)) != compressedFileBytes)
    v->Problem("record: the progress range is " + std::to_string(setup.record.progressRange) +
               "; the compressed file entries unpack to " + std::to_string(compressedFileBytes) + " bytes");
}

// The record's marker and FILETABLE must come together: either alone reads as
// format 1 to the runtime, which then installs nothing of the table.
void CheckFormatParts(Verification* v) {
  const SetupContents& setup = v->setup;
  if (!setup.recordFound) return;
  bool marked = ReadTableMarker(setup.programRecord.formatMarker, nullptr) != MarkerKind::None;
  bool hasTable = v->Find(FileTableEntryName) != nullptr && v->Find(FileTableEntryName)->kind != Inline;
  if (hasTable && !marked)
    v->Problem("holds a FILETABLE entry, but its record carries no table marker: the runtime reads it as format 1");
  if (marked && !hasTable)
    v->Problem("its record carries a file table marker, but it has no FILETABLE entry");
}

// The table checked against the record's marker, then each row's range
// decoded by the runtime's own extraction and its size and CRC-32 compared. The
// bytes go to the null device: no scratch file in a shared folder, and no
// allocation a row's declared size chooses. A damaged row is named by its path.
void CheckTable(Verification* v) {
#ifdef _WIN32
  const char* const nullDevice = "NUL";
#else
  const char* const nullDevice = "/dev/null";
#endif
  SetupTable table;
  std::string error;
  if (!table.Load(v->setup, &error)) {
    v->Problem("file table: " + error);
    return;
  }
  auto archive = std::make_unique<ArchiveReader>();
  if (!OpenInputArchive(*archive, v->path.c_str())) {
    v->Problem("file table: the archive cannot be opened to read its files");
    return;
  }
  const FileTableView& view = table.View();
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    TableFile row = TableFileAt(view, i);
    TransferStatus status = ExtractTableRow(*archive, row, nullDevice).status;
    if (status == TransferStatus::Done) continue;
    std::string label = "file " + JsonString(table.FilePath(i));
    if (status == TransferStatus::WriteFailed) {
      v->Problem(label + " could not be checked: " + nullDevice + " cannot be written");
      break;
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", row.crc);
    v->Problem(label + " is damaged: its " + std::to_string(row.packedSize) + " bytes at " +
               std::to_string(row.offset) + " of PAYLOAD do not give its " + std::to_string(row.size) +
               " bytes with CRC-32 " + crc);
  }
  CloseArchive(*archive);
}

}  // namespace

std::vector<std::string> VerifySetup(const std::string& path, const ExpectedBytes& expected) {
  Verification v;
  v.path = path;
  std::string error;
  if (!ReadSetup(path, &v.setup, &error)) return {error};
  v.formatTwo = IsFormatTwo(v.setup);
  const SetupEntry* main = CheckDirectory(&v);
  CheckFormatParts(&v);
  DecodedEntries decoded = DecodeEntries(&v, main, expected);
  if (v.formatTwo) CheckTable(&v);
  if (decoded.imagesFound) {
    std::string imageLabels[BackgroundImageCount];
    for (int slot = 0; slot < BackgroundImageCount; ++slot)
      imageLabels[slot] = "entry " + std::string(BackgroundImageNames[slot]);
    CheckImages(decoded.images, imageLabels, &v.problems);
  }
  CheckRecord(&v, main, decoded.compressedFileBytes);
  // A change the checks above name is reported once, there; the whole-file
  // check speaks for the changes nothing else sees (stored data, for one).
  if (v.problems.empty() && v.setup.hasIntegrity && !v.setup.integrityMatches)
    v.Problem("its bytes do not match its integrity entry: the file was changed or damaged after it was built");
  return v.problems;
}
int RunVerify(const std::string& path, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  // A file that cannot be read as a setup at all has nothing more to report.
  if (!ReadSetupFor(path, false, &setup, err)) return ExitFailed;
  std::vector<std::string> problems = VerifySetup(path);
  if (!problems.empty()) {
    for (const auto& text : problems) err << "mksetup: " << text << "\n";
    err << "mksetup: " << path << ": verification failed (" << problems.size() << " problem"
        << (problems.size() == 1 ? "" : "s") << ")\n";
    return ExitFailed;
  }
  std::string files = std::to_string(setup.record.fileNames.size()) + " files";
  if (IsFormatTwo(setup)) {
    SetupTable table;
    std::string error;
    if (table.Load(setup, &error))
      files = "format 2: " + std::to_string(table.View().fileCount) + " files in " +
              std::to_string(table.View().folderCount - 1) + " folders";
  }
  out << path << ": OK: " << setup.entries.size() << " entries, " << files << ", record of \"" << AnsiToUtf8(setup.record.productName) << "\" " << AnsiToUtf8(setup.record.productVersion)
      << "\n";
  if (std::string line = SignatureLine(setup); !line.empty()) out << path << ": " << line << "\n";
  return ExitDone;
}
