/*
 * Carries the commands that look into a built setup: list, info, extract, verify and winget,
 * together with ReadSetup, on which all of them stand. ReadSetup opens the file through the
 * runtime's input archive layer and copies every directory entry into a SetupEntry. It then closes
 * the layer, reads MAIN's stored bytes straight from the file, removes their mask, and finds and
 * deciphers the record container. Each command first goes through ReadSetupFor and then works from
 * the resulting SetupContents. Extract and verify open the archive layer again to read entries.
 * The layer's entry calls take no handle, so every one of them sits between an OpenInputArchive
 * and its CloseArchive.
 */
#include "setup_queries.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archive/archive.h"
#include "build_config.h"
#include "archive/signature.h"
#include "bitmap_check.h"
#include "codec/block_stream.h"
#include "codec/pc1_cipher.h"
#include "commands.h"
#include "manifest.h"
#include "platform/byte_order.h"
#include "progress.h"
#include "sha256.h"
#include "text_codec.h"
#include "version_info.h"

namespace fs = std::filesystem;

namespace {

// Every kind other than Stored and Inline is shown as compressed, which matches the way ReadSetup
// folds the other kinds into Compressed.
const char* KindName(uint8_t kind) {
  return kind == Stored ? "stored" : kind == Inline ? "inline" : "compressed";
}

std::string EntryNameOf(const ArchiveEntry& e) {
  const char* name = EntryName(e);
  // The directory's name field has ArchiveNameSize bytes and holds no terminator when a name fills
  // it, so strnlen limits the copy to the field.
  return std::string(name, strnlen(name, ArchiveNameSize));
}

// Reads count bytes at offset straight from the file, beside the archive layer.
bool ReadRaw(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Example: on a short file the read stops early and good() turns false. *bytes keeps count
  // bytes, and the part not read stays as resize left it.
  in.seekg(static_cast<std::streamoff>(offset));
  bytes->resize(count);
  if (count > 0) in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(count));
  // A zero-byte read reads nothing, so it succeeds unless the stream is bad, even when the offset
  // lies at or beyond the file's end.
  return in.good() || (count == 0 && !in.bad());
}

// The positions in data where a record container of this layout starts.
std::vector<uint32_t> FindContainers(const std::vector<uint8_t>& data) {
  std::vector<uint32_t> found;
  // Every byte position is tried, overlapping ones included. A match needs the tag and a body-size
  // field equal to SetupRecordBodySize, and all matches are returned so that ReadSetup can report
  // more than one.
  for (size_t p = 0; p + RecordContainerSize <= data.size(); ++p) {
    if (LoadLe32(&data[p]) == SetupRecordTag &&
        static_cast<int32_t>(LoadLe32(&data[p + 4])) == SetupRecordBodySize)
      found.push_back(static_cast<uint32_t>(p));
  }
  return found;
}

size_t CountMarkers(const std::vector<uint8_t>& data) {
  size_t count = 0;
  // Counts every position where a marker starts; MAIN's decoded bytes should give zero once the
  // record has been written over the marker.
  for (size_t p = 0; p + RecordMarkerSize <= data.size(); ++p) count += IsRecordMarker(&data[p]) ? 1 : 0;
  return count;
}

// Walks the RC blocks of a compressed entry's stored bytes: "" when every
// block is sound and the stream ends exactly where the entry does.
std::string CheckBlocks(const std::vector<uint8_t>& data, uint32_t unpacked) {
  // The checksum is RcChecksumSeed plus every byte after the block header, truncated to 16 bits.
  // The header stores it at byte 2, after the 16-bit tag; the block length is at byte 4.
  auto checksumOf = [&](size_t at, size_t length) {
    uint32_t sum = RcChecksumSeed;
    for (size_t i = at + RcHeaderSize; i < at + length; ++i) sum += data[i];
    return static_cast<uint16_t>(sum);
  };
  auto where = [](size_t index, size_t at) {
    return "block " + std::to_string(index) + " (at byte " + std::to_string(at) + " of the entry)";
  };
  size_t at = 0;
  // The loop runs at least once, so an empty entry reports block 0 as cut short. The offset never
  // passes data.size(), because a block is only stepped over after its declared length has been
  // checked against the bytes left, so the subtractions cannot wrap.
  for (size_t index = 0; at < data.size() || index == 0; ++index) {
    if (data.size() - at < RcHeaderSize) return where(index, at) + " is cut short";
    if (LoadLe16(&data[at]) != RcBlockTag) return where(index, at) + " does not start with \"RC\"";
    size_t length = LoadLe16(&data[at + 4]);
    // Block 0 is the length block: after its header it carries only the 32-bit unpacked size.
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
    // The size block 0 announces must equal the directory's unpacked size, which
    // ReadEntryAsRuntime then asks the block stream for.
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
bool ReadEntryAsRuntime(const SetupEntry& e, std::vector<uint8_t>* bytes) {
  // At least one byte is allocated, so data() points at storage even for an empty entry. The read
  // asks for exactly unpackedSize bytes, and the resize trims the one-byte case back to zero.
  bytes->assign(e.unpackedSize > 0 ? e.unpackedSize : 1, 0);
  int ok = ReadEntryToMemory(e.name.c_str(), bytes->data(), e.unpackedSize);
  // StreamBytesWritten is the block stream's count, so it is used only for compressed entries; a
  // stored entry is judged by its directory size.
  uint32_t got = e.kind == Stored ? e.storedSize : StreamBytesWritten;
  bytes->resize(e.unpackedSize);
  return ok != 0 && got == e.unpackedSize;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The version resource of the program image a setup carries as MAIN (which
// is also the head of the file, the program Windows runs).
bool ReadSetupVersion(const SetupContents& setup, VersionInfo* info) {
  // Takes the first non-inline entry named exactly "MAIN" and returns from the first iteration
  // that finds it; with no such entry the result is false.
  for (const auto& e : setup.entries) {
    if (e.name != "MAIN" || e.kind == Inline) continue;
    std::vector<uint8_t> image;
    return ReadRaw(setup.path, e.offset, e.storedSize, &image) && ReadImageVersion(image, info);
  }
  return false;
}

std::string FourPartVersion(const VersionInfo& info) {
  return std::to_string(info.fileVersion[0]) + "." + std::to_string(info.fileVersion[1]) + "." +
         std::to_string(info.fileVersion[2]) + "." + std::to_string(info.fileVersion[3]);
}

// winget's name for the machine of the setup's image.
std::string ArchitectureOf(const std::string& path) {
  std::vector<uint8_t> head;
  if (!ReadRaw(path, 0, 4096, &head) && head.size() < 0x40) return "x86";
  // At 0x3C the DOS header holds the offset of the PE signature. The COFF machine field follows
  // the four-byte signature, and 0x8664 is the x64 value; any other machine, or a header that does
  // not fit the bytes read, is reported as x86.
  uint32_t pe = LoadLe32(&head[0x3C]);
  if (pe + 6 > head.size()) return "x86";
  return LoadLe16(&head[pe + 4]) == 0x8664 ? "x64" : "x86";
}

// A YAML double-quoted string.
std::string Yaml(const std::string& text) { return JsonString(text); }

// Example: index 0, the uninstaller, installs into "."; indexes from FirstSampleFile up install
// into "Samples".
const char* FolderOf(size_t index) { return index >= FirstSampleFile ? "Samples" : "."; }

// The record's file name for an entry "File<i>", or "".
std::string FileNameOfEntry(const SetupContents& setup, const std::string& entry) {
  // Out of range gives "": not a File<i> name, an index past the record's list, or no record at
  // all, whose list is empty. The name comes back in the record's ANSI text.
  int index = FileIndexOfEntry(entry);
  if (index < 0 || static_cast<size_t>(index) >= setup.record.fileNames.size()) return "";
  return setup.record.fileNames[static_cast<size_t>(index)];
}

}  // namespace

std::string SignatureLine(const SetupContents& setup) {
  // A zero certificate size is how ReadSetup marks an unsigned setup.
  if (setup.certificateSize == 0) return "";
  return "signed: certificate table of " + std::to_string(setup.certificateSize) + " bytes at offset " +
         std::to_string(setup.certificateOffset) + "; the archive ends at " + std::to_string(setup.archiveEnd);
}

int FileIndexOfEntry(const std::string& name) {
  // Only "File" followed by one to three digits is accepted, in any case, so stoi cannot overflow.
  // "file12" gives 12, while "File0" and "File007" give -1 because of the leading zero.
  if (name.size() < 5 || name.size() > 7) return -1;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "FILE"[i]) return -1;
  std::string digits = name.substr(4);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return -1;
  return std::stoi(digits);
}

// On success *setup holds the entries in directory order, the certificate and integrity facts, and
// the record, if MAIN carries one. A false result means the file could not be read or is not an
// archive.
bool ReadSetup(const std::string& path, SetupContents* setup, std::string* error) {
  *setup = SetupContents();
  setup->path = path;
  std::error_code ec;
  // Reading the size first separates a file that cannot be read from one that is not a setup.
  setup->fileSize = fs::file_size(path, ec);
  if (ec) {
    *error = path + ": cannot be read: " + ec.message();
    return false;
  }
  // The layer refuses a file whose end holds no entry directory. The code below looks only for a
  // signature-based reason to word the error more exactly.
  HANDLE archive = OpenInputArchive(path.c_str());
  if (archive == INVALID_HANDLE_VALUE) {
    *error = path + ": not a setup archive: no directory of entries ends the file";
    // A signed file with bytes after its table reads as unsigned; say why.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    PeSignatureFields fields;
    // ReadPeSignatureFields takes a 32-bit size, so files over 4 GiB get no signature diagnosis
    // and keep the plain message.
    if (file != INVALID_HANDLE_VALUE && setup->fileSize <= 0xFFFFFFFFu &&
        ReadPeSignatureFields(file, 0, static_cast<uint32_t>(setup->fileSize), &fields) && fields.tableSize != 0) {
      uint64_t tableEnd = static_cast<uint64_t>(fields.tableOffset) + fields.tableSize;
      // Example: a 5000-byte file whose table lies at 4000 with 800 bytes ends its table at 4800,
      // so 200 bytes follow it. When the table ends at or past the file's end, it does not fit.
      if (tableEnd < setup->fileSize)
        *error = path + ": not a setup archive: " + std::to_string(setup->fileSize - tableEnd) +
                 " bytes follow the certificate table (at " + std::to_string(fields.tableOffset) + ", " +
                 std::to_string(fields.tableSize) + " bytes); a signed setup must end with its table";
      else
        *error += " (its security directory names a certificate table of " + std::to_string(fields.tableSize) +
                  " bytes at " + std::to_string(fields.tableOffset) + " that does not fit the file)";
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  uint32_t archiveEnd = 0;
  // The layer reports the certificate table and where the archive ends, which is before that table
  // in a signed setup. The 32-bit end is widened into the 64-bit field.
  InputCertificateTable(&setup->certificateOffset, &setup->certificateSize, &archiveEnd);
  setup->archiveEnd = archiveEnd;
  setup->hasIntegrity = FindEntry(IntegrityEntryName, FindInline) != nullptr;
  // The whole-file integrity check runs only when the inline integrity entry exists; otherwise
  // integrityMatches stays false.
  setup->integrityMatches = setup->hasIntegrity && CheckInputIntegrity(nullptr) != 0;
  for (int32_t k = 0; k < InputEntryCount(); ++k) {
    const ArchiveEntry& e = *InputEntryAt(k);
    SetupEntry entry;
    entry.name = EntryNameOf(e);
    entry.kind = EntryKindOf(e);
    // Folding every other kind into Compressed lets the rest of the tool test only three kinds.
    if (entry.kind != Stored && entry.kind != Inline) entry.kind = Compressed;
    entry.mask = EntryMask(e);
    entry.offset = EntryDataOffset(e);
    entry.storedSize = EntryStoredSize(e);
    entry.unpackedSize = EntryUnpackedSize(e);
    entry.recordPosition = EntryRecordPosition(e);
    if (entry.kind == Inline) {
      // The data live in the record, over the size fields: show their length.
      entry.inlineLength = static_cast<int8_t>(EntryCountOrLength(e));
      entry.offset = 0;
      entry.storedSize = entry.unpackedSize = entry.inlineLength < 0 ? 0u : static_cast<uint32_t>(entry.inlineLength);
    }
    setup->entries.push_back(entry);
  }
  // The layer is closed before the record search, which reads MAIN straight from the file with
  // ReadRaw.
  CloseArchive(archive);

  // The record lies in MAIN's data, enciphered, where the marker was.
  for (const auto& entry : setup->entries) {
    // Only the first stored entry named exactly "MAIN" is searched, and the loop ends after it
    // whether or not a record is found.
    if (entry.name != "MAIN" || entry.kind != Stored) continue;
    std::vector<uint8_t> main;
    if (!ReadRaw(path, entry.offset, entry.storedSize, &main)) break;
    // The mask is removed before scanning because the container's tag and size are matched on the
    // plain bytes.
    ApplyByteMask(main.data(), static_cast<uint32_t>(main.size()), entry.mask);
    std::vector<uint32_t> at = FindContainers(main);
    if (at.empty()) break;
    // Several containers are not fatal; the problem is kept with the record's problems, and the
    // first container is used.
    if (at.size() > 1)
      setup->recordProblems.push_back("MAIN holds " + std::to_string(at.size()) +
                                      " record containers; the first is used");
    uint8_t body[RecordBodySize];
    OpenRecordContainer(&main[at[0]], main.size() - at[0], body);
    setup->recordFound = true;
    // The offset counts within MAIN's data, so the container lies at MAIN's entry offset plus this
    // value in the file.
    setup->recordOffset = at[0];
    setup->record = DecodeRecordBody(body, &setup->recordProblems);
    break;
  }
  return true;
}

// Returns no problems when the setup passes. A file that ReadSetup refuses yields its single
// error, and every other problem starts with the path. The checks run in order: directory, images,
// each entry decoded, record, and last the integrity entry.
std::vector<std::string> VerifySetup(const std::string& path, const ExpectedBytes& expected) {
  std::vector<std::string> problems;
  SetupContents setup;
  std::string error;
  if (!ReadSetup(path, &setup, &error)) return {error};
  auto problem = [&](const std::string& text) { problems.push_back(path + ": " + text); };

  // The directory: names, places, and the entries a setup must have.
  uint64_t dataEnd = setup.archiveEnd - ArchiveEntrySize * setup.entries.size();
  uint64_t expectedOffset = 0;
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    std::string label = "entry " + std::to_string(k) + " \"" + e.name + "\"";
    // A name as long as the name field has no terminator in it, so a name lookup cannot find the
    // entry.
    if (e.name.size() >= ArchiveNameSize) problem(label + " has a name of 16 characters, which lookups cannot find");
    // Names are compared case-folded, as lookups compare them, so "main" after "MAIN" is a repeat.
    for (size_t j = 0; j < k; ++j)
      if (FoldCase(setup.entries[j].name) == FoldCase(e.name)) {
        problem(label + " repeats the name of entry " + std::to_string(j) + "; only the first can be found");
        break;
      }
    // Inline entries hold no data in the data area, so the placement checks below do not apply to
    // them.
    if (e.kind == Inline) {
      if (e.name != IntegrityEntryName) problem(label + " is an inline entry; a setup holds none but the integrity entry");
      else if (e.inlineLength != static_cast<int>(IntegrityDataSize))
        problem(label + " does not hold the " + std::to_string(IntegrityDataSize) + " bytes of an integrity entry");
      continue;
    }
    if (static_cast<uint64_t>(e.offset) + e.storedSize > dataEnd)
      problem(label + " runs past the entries' data (offset " + std::to_string(e.offset) + ", " +
              std::to_string(e.storedSize) + " bytes; the data end at " + std::to_string(dataEnd) + ")");
    // Example: an entry at 0 of 100 bytes followed by one at 120 reports "starts at 120 … 100 was
    // expected". The next expectation is then taken from 120, so a single gap is reported once.
    if (e.offset != expectedOffset)
      problem(label + " starts at " + std::to_string(e.offset) + "; the entries lie back to back, so " +
              std::to_string(expectedOffset) + " was expected");
    expectedOffset = static_cast<uint64_t>(e.offset) + e.storedSize;
    if (e.kind == Stored && e.storedSize != e.unpackedSize)
      problem(label + " is stored with " + std::to_string(e.storedSize) + " bytes but an unpacked size of " +
              std::to_string(e.unpackedSize));
    if (e.kind == Compressed && e.mask != 0)
      problem(label + " is compressed with mask " + std::to_string(e.mask) + "; compressed data are never masked");
  }
  // Catches space left between the last entry's data and the directory; an empty directory has no
  // data to check.
  if (expectedOffset != dataEnd && !setup.entries.empty())
    problem("the entries' data end at " + std::to_string(expectedOffset) + ", but the directory starts at " +
            std::to_string(dataEnd));
  // Returns the first case-folded match, so a shadowed duplicate is never found, just as the
  // runtime cannot find it.
  auto find = [&](const std::string& name) -> const SetupEntry* {
    for (const auto& e : setup.entries)
      if (FoldCase(e.name) == FoldCase(name)) return &e;
    return nullptr;
  };
  const SetupEntry* main = find("MAIN");
  // MAIN must be first, stored, unmasked and at offset 0: the message gives the reason, that a
  // copy of it runs.
  if (main == nullptr) problem("has no entry \"MAIN\" (the runtime)");
  else if (main != &setup.entries[0] || main->offset != 0 || main->kind != Stored || main->mask != 0)
    problem("\"MAIN\" must be the first entry, stored unmasked at offset 0, so that a copy of it runs");

  // Every entry, block by block and decoded as the runtime decodes it.
  HANDLE archive = OpenInputArchive(path.c_str());
  std::vector<uint8_t> images[BackgroundImageCount];
  std::string imageLabels[BackgroundImageCount];
  bool imagesRead = true;
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    imageLabels[slot] = "entry " + std::string(BackgroundImageNames[slot]);
    if (find(BackgroundImageNames[slot]) == nullptr) {
      problem("has no image entry \"" + std::string(BackgroundImageNames[slot]) + "\"");
      // One missing image stops the image check, which needs all BackgroundImageCount images.
      imagesRead = false;
    }
  }
  uint64_t compressedFileBytes = 0;
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    // Inline entries and shadowed duplicates are skipped, because the runtime never reads the data
    // of either.
    if (e.kind == Inline || find(e.name) != &e) continue;
    std::string label = "entry \"" + e.name + "\"";
    if (e.kind == Compressed) {
      // The progress range counts what the entries declare, damaged or not, so
      // that damage is reported once and not again as a wrong range.
      if (FileIndexOfEntry(e.name) > 0) compressedFileBytes += e.unpackedSize;
      std::vector<uint8_t> raw;
      if (!ReadRaw(path, e.offset, e.storedSize, &raw)) {
        problem(label + " cannot be read");
        continue;
      }
      std::string blocks = CheckBlocks(raw, e.unpackedSize);
      // When the blocks are damaged, the entry is not decoded, so the damage is reported once,
      // named by block.
      if (!blocks.empty()) {
        problem(label + ": " + blocks);
        continue;
      }
    }
    std::vector<uint8_t> bytes;
    if (!ReadEntryAsRuntime(e, &bytes)) {
      problem(label + " does not decode to its " + std::to_string(e.unpackedSize) + " bytes through the runtime's " +
              (e.kind == Compressed ? "block stream" : "archive reader"));
      continue;
    }
    std::vector<uint8_t> want;
    if (expected && expected(e, &want) && want != bytes) {
      size_t i = 0;
      while (i < want.size() && i < bytes.size() && want[i] == bytes[i]) ++i;
      problem(label + " does not give back its source: " + std::to_string(bytes.size()) + " bytes against " +
              std::to_string(want.size()) + ", first difference at byte " + std::to_string(i));
    }
    for (int slot = 0; slot < BackgroundImageCount; ++slot)
      if (FoldCase(e.name) == BackgroundImageNames[slot]) images[slot] = bytes;
    // After a build, MAIN's decoded bytes must hold no marker, because the record container was
    // written where the marker was.
    if (&e == main && CountMarkers(bytes) != 0)
      problem("\"MAIN\" still holds the record marker: the record was not written into it");
  }
  CloseArchive(archive);
  if (imagesRead) CheckImages(images, imageLabels, &problems);

  // The record and the file entries it names.
  if (main != nullptr && !setup.recordFound) {
    problem("\"MAIN\" holds no setup record container");
  } else if (setup.recordFound) {
    for (const auto& text : setup.recordProblems) problem("record: " + text);
    std::vector<std::string> rules;
    CheckRecordRules(setup.record, &rules);
    for (const auto& text : rules) problem("record: " + text);
    size_t count = setup.record.fileNames.size();
    // File 0 is the uninstaller and needs no File0 entry, so the loop starts at 1; File0 could not
    // be looked up anyway, since its leading zero is refused.
    for (size_t i = 1; i < count; ++i) {
      std::string name = "File" + std::to_string(i);
      if (find(name) == nullptr)
        problem("record: file " + std::to_string(i) + " \"" + AnsiToUtf8(setup.record.fileNames[i]) +
                "\" has no entry \"" + name + "\"");
    }
    for (const auto& e : setup.entries) {
      int index = FileIndexOfEntry(e.name);
      if (index > 0 && static_cast<size_t>(index) >= count)
        problem("entry \"" + e.name + "\" is beyond the record's " + std::to_string(count) + " files");
    }
    // The signed range is compared through uint32, so a negative value compares as its unsigned
    // form; for example, -1 compares as 4294967295.
    if (static_cast<uint64_t>(static_cast<uint32_t>(setup.record.progressRange)) != compressedFileBytes)
      problem("record: the progress range is " + std::to_string(setup.record.progressRange) +
              "; the compressed file entries unpack to " + std::to_string(compressedFileBytes) + " bytes");
  }
  // A change the checks above name is reported once, there; the whole-file
  // check speaks for the changes nothing else sees (stored data, for one).
  if (problems.empty() && setup.hasIntegrity && !setup.integrityMatches)
    problem("its bytes do not match its integrity entry: the file was changed or damaged after it was built");
  return problems;
}

namespace {

// Reads the setup a command works on; false, with the reason printed, when the
// file is no setup or (for commands that need it) its MAIN holds no record.
bool ReadSetupFor(const std::string& path, bool needsRecord, SetupContents* setup, std::ostream& err) {
  // needsRecord is false for commands that can work without the record, such as list, extract and
  // verify.
  std::string error;
  if (!ReadSetup(path, setup, &error)) {
    err << "mksetup: " << error << "\n";
    return false;
  }
  if (needsRecord && !setup->recordFound) {
    err << "mksetup: " << path << ": MAIN holds no setup record\n";
    return false;
  }
  return true;
}

}  // namespace

// Writes one line or JSON object per directory entry, in directory order, followed by the
// uninstaller note and the signature when there is one.
int RunList(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, false, &setup, err)) return ExitFailed;
  if (json) {
    out << "{\"setup\": " << JsonString(path) << ", \"size\": " << setup.fileSize << ", \"entries\": [";
    for (size_t k = 0; k < setup.entries.size(); ++k) {
      const SetupEntry& e = setup.entries[k];
      out << (k ? ",\n  " : "\n  ") << "{\"name\": " << JsonString(e.name) << ", \"kind\": \"" << KindName(e.kind)
          << "\", \"mask\": " << static_cast<int>(e.mask) << ", \"offset\": " << e.offset
          << ", \"stored\": " << e.storedSize << ", \"unpacked\": " << e.unpackedSize << ", \"ratio\": ";
      // Example: 250 stored of 1000 unpacked gives 0.2500; with no unpacked bytes there is no
      // ratio, so null is written.
      if (e.unpackedSize == 0) {
        out << "null";
      } else {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.4f", static_cast<double>(e.storedSize) / e.unpackedSize);
        out << ratio;
      }
      // Only File<i> entries whose index the record names get "file" and "folder" fields.
      std::string file = FileNameOfEntry(setup, e.name);
      if (!file.empty()) {
        int index = FileIndexOfEntry(e.name);
        out << ", \"file\": " << JsonString(AnsiToUtf8(file)) << ", \"folder\": \""
            << FolderOf(static_cast<size_t>(index)) << "\"";
      }
      out << "}";
    }
    out << "\n]";
    if (setup.certificateSize != 0)
      out << ", \"signature\": {\"table_offset\": " << setup.certificateOffset << ", \"table_size\": "
          << setup.certificateSize << ", \"archive_end\": " << setup.archiveEnd << "}";
    out << "}\n";
    return ExitDone;
  }
  out << path << ": " << setup.entries.size() << " entries, " << setup.fileSize << " bytes\n";
  char line[256];
  std::snprintf(line, sizeof line, "%3s  %-15s %-10s %4s %10s %10s %10s %7s  %s\n", "#", "entry", "kind", "mask",
                "offset", "stored", "unpacked", "ratio", "installs as");
  out << line;
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    std::string file = FileNameOfEntry(setup, e.name);
    std::string installs;
    if (!file.empty()) {
      int index = FileIndexOfEntry(e.name);
      // The install path is built from the record's name and the entry's index; entries that are
      // not files show an empty column.
      installs = AnsiToUtf8(InstalledPathOf(file, static_cast<size_t>(index)));
    }
    std::snprintf(line, sizeof line, "%3zu  %-15s %-10s 0x%02X %10u %10u %10u %7s  %s\n", k, e.name.c_str(),
                  KindName(e.kind), e.mask, e.offset, e.storedSize, e.unpackedSize,
                  Percent(e.storedSize, e.unpackedSize).c_str(), installs.c_str());
    out << line;
  }
  bool presigned = false;
  // The entry named PresignedUninstallerEntryName decides which of the two uninstaller sources the
  // message names.
  for (const auto& e : setup.entries) presigned = presigned || e.name == PresignedUninstallerEntryName;
  if (setup.recordFound && !setup.record.fileNames.empty())
    out << "file 0 \"" << AnsiToUtf8(setup.record.fileNames[0]) << "\" is the uninstaller, "
        << (presigned ? "the signed entry UNINSTALLER\n" : "built at install time from MAIN and the images\n");
  if (std::string line = SignatureLine(setup); !line.empty()) out << line << "\n";
  return ExitDone;
}

int RunInfo(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, true, &setup, err)) return ExitFailed;
  for (const auto& text : setup.recordProblems) err << "mksetup: " << path << ": record: " << text << "\n";
  Manifest m = ManifestOfRecord(setup.record);
  VersionInfo version;
  bool hasVersion = ReadSetupVersion(setup, &version);
  if (hasVersion) m.copyright = VersionString(version, "LegalCopyright");
  if (!json) {
    std::vector<std::string> comments = {"The setup record of " + path + ", as a manifest.",
                                         "Sources are named as `mksetup extract` writes them.",
                                         "progress range " + std::to_string(setup.record.progressRange) +
                                             " (computed by build: the compressed files' unpacked bytes)"};
    if (hasVersion) {
      comments.push_back("version information " + FourPartVersion(version) + ":");
      for (const auto& [name, value] : version.strings) comments.push_back("  " + name + ": " + value);
    } else {
      comments.push_back("no version information");
    }
    comments.push_back(setup.certificateSize != 0 ? SignatureLine(setup) : "not signed");
    out << FormatManifest(m, comments);
    return ExitDone;
  }
  const RecordFields& f = setup.record;
  auto text = [](const std::string& ansi) { return JsonString(AnsiToUtf8(ansi)); };
  char colour[16];
  // The colour's low byte is red, then green, then blue. Example: 0x00336699 prints "#996633".
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", f.backgroundColor & 0xFF, (f.backgroundColor >> 8) & 0xFF,
                (f.backgroundColor >> 16) & 0xFF);
  out << "{\"product\": {\"name\": " << text(f.productName) << ", \"version\": " << text(f.productVersion)
      << ", \"folder\": " << text(f.productFolder) << ", \"group_subfolder\": " << text(f.groupSubfolder)
      << ", \"window_class\": " << text(f.productWindowClass) << ", \"samples_label\": " << text(f.samplesLabel)
      << ", \"background\": \"" << colour << "\"},\n"
      << " \"shortcuts\": {\"desktop\": " << (f.desktopShortcut == 1 ? "true" : "false")
      << ", \"startup\": " << (m.startupShortcut ? "true" : "false")
      << ", \"startup_args\": " << text(m.startupShortcut ? f.startupArgs : "")
      << ", \"uninstall_name\": " << text(f.uninstallShortcutFormat) << "},\n"
      << " \"texts\": {\"progress\": " << text(f.progressTextFormat) << ", \"titles\": [" << text(f.titles[0])
      << ", " << text(f.titles[1]) << ", " << text(f.titles[2]) << "]},\n"
      << " \"progress_range\": " << f.progressRange << ",\n \"version_info\": ";
  if (hasVersion) {
    out << "{\"version\": \"" << FourPartVersion(version) << "\"";
    for (const auto& [name, value] : version.strings) out << ", " << JsonString(name) << ": " << JsonString(value);
    out << "}";
  } else {
    out << "null";
  }
  out << ",\n";
  if (setup.certificateSize != 0)
    out << " \"signature\": {\"table_offset\": " << setup.certificateOffset << ", \"table_size\": "
        << setup.certificateSize << ", \"archive_end\": " << setup.archiveEnd << "},\n";
  out << " \"files\": [";
  for (size_t i = 0; i < f.fileNames.size(); ++i)
    out << (i ? ", " : "") << "{\"index\": " << i << ", \"name\": " << text(f.fileNames[i]) << ", \"folder\": \""
        << FolderOf(i) << "\"}";
  out << "]}\n";
  return ExitDone;
}

// Builds the whole plan first, then writes it, reporting every problem and failing when there is
// any. Each written file's path goes to out.
int RunExtract(const std::string& path, const std::string& dir, const std::vector<std::string>& names,
               std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, false, &setup, err)) return ExitFailed;
  // What to write: (entry, path relative to dir).
  std::vector<std::pair<std::string, std::string>> plan;
  std::vector<std::string> problems;
  // Returns "" and records why when an entry is not written. File<i> entries go to their install
  // path, and MAIN, the presigned uninstaller and the images get fixed .exe or .bmp names.
  auto relativePathOf = [&](const SetupEntry& e) -> std::string {
    int index = FileIndexOfEntry(e.name);
    if (index > 0) {
      std::string file = FileNameOfEntry(setup, e.name);
      if (file.empty()) {
        problems.push_back("entry " + e.name + " has no file name in the record");
        return "";
      }
      // Names come from the file; one that is not a plain file name would
      // write outside the folder.
      if (std::string why = WindowsNameProblem(file); !why.empty()) {
        problems.push_back("entry " + e.name + ": the record's name \"" + AnsiToUtf8(file) +
                           "\" is not a plain file name (" + why + "); not written");
        return "";
      }
      return AnsiToUtf8(InstalledPathOf(file, static_cast<size_t>(index)));
    }
    if (e.name == "MAIN") return "MAIN.exe";
    if (e.name == PresignedUninstallerEntryName) return "UNINSTALLER.exe";
    for (const char* image : BackgroundImageNames)
      if (e.name == image) return e.name + ".bmp";
    problems.push_back("entry \"" + e.name + "\" is not one of a setup's; not written");
    return "";
  };
  // With no names, MAIN is left out; it is written only when named.
  if (names.empty()) {
    for (const auto& e : setup.entries)
      if (e.name != "MAIN" && e.kind != Inline) {
        std::string rel = relativePathOf(e);
        if (!rel.empty()) plan.emplace_back(e.name, rel);
      }
  } else {
    for (const auto& wanted : names) {
      const SetupEntry* match = nullptr;
      for (const auto& e : setup.entries) {
        std::string file = FileNameOfEntry(setup, e.name);
        int index = FileIndexOfEntry(e.name);
        std::string installed = file.empty() ? "" : AnsiToUtf8(InstalledPathOf(file, static_cast<size_t>(index)));
        // A wanted name matches an entry's name, the record's file name or the installed path, all
        // case-folded, and the first matching entry is taken.
        if (FoldCase(e.name) == FoldCase(wanted) || (!file.empty() && (FoldCase(AnsiToUtf8(file)) == FoldCase(wanted) ||
                                                                       FoldCase(installed) == FoldCase(wanted)))) {
          match = &e;
          break;
        }
      }
      if (match == nullptr || match->kind == Inline) {
        problems.push_back("no entry or file named \"" + wanted + "\"");
        continue;
      }
      std::string rel = relativePathOf(*match);
      if (!rel.empty()) plan.emplace_back(match->name, rel);
    }
  }
  // Opened once for all writes. If opening fails, every planned entry is reported as not written.
  HANDLE archive = OpenInputArchive(path.c_str());
  for (const auto& [entry, rel] : plan) {
    fs::path target = fs::path(dir) / fs::u8path(rel);
    std::error_code ec;
    // A failure to create the folder is left to ExtractEntry, whose failure is then reported for
    // the entry.
    fs::create_directories(target.parent_path(), ec);
    if (archive == INVALID_HANDLE_VALUE || !ExtractEntry(entry.c_str(), target.string().c_str())) {
      problems.push_back("entry " + entry + " could not be written to " + target.string());
      continue;
    }
    out << target.string() << "\n";
  }
  CloseArchive(archive);
  for (const auto& text : problems) err << "mksetup: " << path << ": " << text << "\n";
  return problems.empty() ? ExitDone : ExitFailed;
}

// The first read turns away a file that is no setup with a single message. VerifySetup reads the
// file again on its own, and this read supplies the summary line.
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
  out << path << ": OK: " << setup.entries.size() << " entries, " << setup.record.fileNames.size()
      << " files, record of \"" << AnsiToUtf8(setup.record.productName) << "\" " << AnsiToUtf8(setup.record.productVersion)
      << "\n";
  if (std::string line = SignatureLine(setup); !line.empty()) out << path << ": " << line << "\n";
  return ExitDone;
}

int RunWinget(const std::string& path, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, true, &setup, err)) return ExitFailed;
  // The SHA-256 of the whole file, signature included, is written in uppercase hex.
  std::string digest = Sha256OfFile(path);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VersionInfo version;
  bool hasVersion = ReadSetupVersion(setup, &version);
  std::string name = AnsiToUtf8(setup.record.productName);
  // The publisher comes from the CompanyName string of MAIN's version resource and is left empty
  // without one.
  std::string publisher = hasVersion ? VersionString(version, "CompanyName") : "";
  // The uninstall key is named after the product; its DisplayName is the name too.
  out << "# winget installer fragment for " << fs::path(path).filename().string() << " (mksetup "
      << SETUP_VERSION_TEXT << ")\n"
      << "Installers:\n"
      << "  - Architecture: " << ArchitectureOf(path) << "\n"
      << "    InstallerType: exe\n"
      << "    InstallerSha256: " << digest << "\n"
      << "    Scope: machine\n"
      << "    InstallModes:\n"
      << "      - interactive\n"
      << "      - silent\n"
      << "      - silentWithProgress\n"
      << "    InstallerSwitches:\n"
      << "      Silent: /VERYSILENT /SUPPRESSMSGBOXES\n"
      << "      SilentWithProgress: /SILENT /SUPPRESSMSGBOXES\n"
      << "      InstallLocation: /DIR=\"<INSTALLPATH>\"\n"
      << "      Log: /LOG=\"<LOGPATH>\"\n"
      << "    ExpectedReturnCodes:\n"
      << "      - InstallerReturnCode: 2\n"
      << "        ReturnResponse: cancelledByUser\n"
      << "      - InstallerReturnCode: 5\n"
      << "        ReturnResponse: cancelledByUser\n"
      << "      - InstallerReturnCode: 4\n"
      << "        ReturnResponse: contactSupport\n"
      << "    ProductCode: " << Yaml(name) << "\n"
      << "    AppsAndFeaturesEntries:\n"
      << "      - DisplayName: " << Yaml(name) << "\n";
  // An empty publisher is left out rather than written as an empty string.
  if (!publisher.empty()) out << "        Publisher: " << Yaml(publisher) << "\n";
  out << "        DisplayVersion: " << Yaml(AnsiToUtf8(setup.record.productVersion)) << "\n"
      << "        ProductCode: " << Yaml(name) << "\n";
  return ExitDone;
}
