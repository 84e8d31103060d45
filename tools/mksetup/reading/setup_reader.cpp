/*
 * Reads a setup file into a SetupContents that the mksetup commands share. ReadSetup sizes the
 * file, opens it as an archive and copies each directory entry, the certificate-table position and
 * the integrity result. It then reads MAIN's stored bytes straight from the file, removes their
 * byte mask and scans them for a record container, which it decodes into both the parsed record
 * and the runtime's raw program record. The helpers after it look up MAIN's image, its version and
 * publisher texts, and map "File<i>" entry names to record file names; ReadSetupFor wraps
 * ReadSetup for commands and reports failures on their error stream.
 */
#include "reading/setup_reader.h"

#include "packaging/runtime_publisher.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>

#include "archive/archive.h"
#include "archive/record_container.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "codec/pc1_cipher.h"
#include "manifest/manifest.h"
#include "packaging/runtime_publisher.h"
#include "platform/byte_order.h"

namespace fs = std::filesystem;

namespace {

// strnlen stops at ArchiveNameSize, so a name that fills its field with no terminator still gives
// a bounded string.
std::string EntryNameOf(const ArchiveEntry& e) {
  const char* name = EntryName(e);
  return std::string(name, strnlen(name, ArchiveNameSize));
}

// The positions in data where a record container of this layout starts.
std::vector<uint32_t> FindContainers(const std::vector<uint8_t>& data) {
  std::vector<uint32_t> found;
  // Every byte offset is tried, so overlapping or repeated containers are all found; ReadSetup
  // uses the first and notes any extra.
  for (size_t p = 0; p + RecordContainerSize <= data.size(); ++p) {
    if (CheckRecordContainer(&data[p], data.size() - p) == RecordContainerCheck::ThisLayout)
      found.push_back(static_cast<uint32_t>(p));
  }
  return found;
}

}  // namespace

// Reads count bytes at offset straight from the file, beside the archive layer.
bool ReadRaw(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  bytes->resize(count);
  if (count > 0) in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(count));
  // A short read or a seek past the end leaves the stream not good, so the result is false while
  // bytes keeps its resized length; a zero count succeeds once the file opened and nothing went
  // bad.
  return in.good() || (count == 0 && !in.bad());
}

bool ReadMainImage(const SetupContents& setup, std::vector<uint8_t>* image) {
  for (const auto& e : setup.entries)
    if (e.name == MainEntryName && e.kind != Inline) return ReadRaw(setup.path, e.offset, e.storedSize, image);
  return false;
}

bool ReadSetupVersion(const SetupContents& setup, VersionInfo* info) {
  std::vector<uint8_t> image;
  return ReadMainImage(setup, &image) && ReadImageVersion(image, info);
}

bool ReadSetupPublisher(const SetupContents& setup, PublisherTexts* texts) {
  std::vector<uint8_t> image;
  // ReadImagePublisher reports its problem as text, so an empty string means the texts were read.
  return ReadMainImage(setup, &image) && ReadImagePublisher(image, texts).empty();
}

std::string FourPartVersion(const VersionInfo& info) {
  return std::to_string(info.fileVersion[0]) + "." + std::to_string(info.fileVersion[1]) + "." +
         std::to_string(info.fileVersion[2]) + "." + std::to_string(info.fileVersion[3]);
}

const char* FolderOf(size_t index) { return index >= SamplesFirstIndex ? SamplesFolderName : "."; }

// The record's file name for an entry "File<i>", or "".
std::string FileNameOfEntry(const SetupContents& setup, const std::string& entry) {
  int index = FileIndexOfEntry(entry);
  // A negative index (a name that is no file entry) or one past the record's names gives "".
  if (index < 0 || static_cast<size_t>(index) >= setup.record.fileNames.size()) return "";
  return setup.record.fileNames[static_cast<size_t>(index)];
}

std::string SignatureLine(const SetupContents& setup) {
  if (setup.certificateSize == 0) return "";
  return "signed: certificate table of " + std::to_string(setup.certificateSize) + " bytes at offset " +
         std::to_string(setup.certificateOffset) + "; the archive ends at " + std::to_string(setup.archiveEnd);
}

int FileIndexOfEntry(const std::string& name) {
  // The prefix in any case, then 1 to 3 digits without a leading zero.
  constexpr size_t prefix = sizeof FileEntryPrefix - 1;
  // Together with the leading-zero check, "File7" and "file12" pass, while "File", "File0",
  // "File012" and "File1000" give -1; at most three digits keep std::stoi from overflowing.
  if (name.size() < prefix + 1 || name.size() > prefix + 3) return -1;
  for (size_t i = 0; i < prefix; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) !=
        std::toupper(static_cast<unsigned char>(FileEntryPrefix[i])))
      return -1;
  std::string digits = name.substr(prefix);
  // digits[0] exists because the size check guarantees at least one character after the prefix.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return -1;
  return std::stoi(digits);
}

bool ReadSetup(const std::string& path, SetupContents* setup, std::string* error) {
  *setup = SetupContents();
  setup->path = path;
  std::error_code ec;
  // The error_code overload turns a missing or unreadable path into the "cannot be read" message
  // instead of an exception.
  setup->fileSize = fs::file_size(path, ec);
  if (ec) {
    *error = path + ": cannot be read: " + ec.message();
    return false;
  }
  auto archive = std::make_unique<ArchiveReader>();
  if (!OpenInputArchive(*archive, path.c_str())) {
    *error = path + ": not a setup archive: no directory of entries ends the file";
    // A signed file with bytes after its table reads as unsigned; say why.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    PeSignatureFields fields;
    // The signature fields are 32-bit, so the explanation is looked for only in files up to 4 GiB,
    // and only when a certificate table is named.
    if (file != INVALID_HANDLE_VALUE && setup->fileSize <= 0xFFFFFFFFu &&
        ReadPeSignatureFields(file, 0, static_cast<uint32_t>(setup->fileSize), &fields) && fields.tableSize != 0) {
      // The sum is done in 64 bits so that an offset and size near the 32-bit limit cannot wrap;
      // with a 10000-byte file and a 800-byte table at 9000, 200 bytes follow.
      uint64_t tableEnd = static_cast<uint64_t>(fields.tableOffset) + fields.tableSize;
      if (tableEnd < setup->fileSize)
        *error = path + ": not a setup archive: " + std::to_string(setup->fileSize - tableEnd) +
                 " bytes follow the certificate table (at " + std::to_string(fields.tableOffset) + ", " +
                 std::to_string(fields.tableSize) + " bytes); a signed setup must end with its table";
      else
        *error += " (its security directory names a certificate table of " + std::to_string(fields.tableSize) +
                  " bytes at " + std::to_string(fields.tableOffset) + " that does not fit the file)";
    }
    // The handle is closed on every path, whether or not the fields were read.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  uint32_t archiveEnd = 0;
  // The certificate offset and size stay 0 for an unsigned file, and SignatureLine and the
  // listings test the size to decide whether to show them.
  InputCertificateTable(*archive, &setup->certificateOffset, &setup->certificateSize, &archiveEnd);
  setup->archiveEnd = archiveEnd;
  setup->hasIntegrity = FindEntry(*archive, IntegrityEntryName, FindInline) != nullptr;
  setup->integrityMatches = setup->hasIntegrity && CheckInputIntegrity(*archive, nullptr);
  for (int32_t k = 0; k < InputEntryCount(*archive); ++k) {
    const ArchiveEntry& e = *InputEntryAt(*archive, k);
    SetupEntry entry;
    entry.name = EntryNameOf(e);
    entry.kind = EntryKindOf(e);
    // Every kind other than Stored and Inline is treated as Compressed from here on.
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
  // The archive is closed before MAIN is read again through ReadRaw.
  CloseArchive(*archive);

  // The record lies in MAIN's data, enciphered, where the marker was.
  for (const auto& entry : setup->entries) {
    // Only a stored MAIN can be scanned as it lies in the file; with any other kind recordFound
    // stays false.
    if (entry.name != MainEntryName || entry.kind != Stored) continue;
    std::vector<uint8_t> main;
    // Leaving the loop here keeps recordFound false while ReadSetup still succeeds; callers that
    // need the record check it through ReadSetupFor.
    if (!ReadRaw(path, entry.offset, entry.storedSize, &main)) break;
    // The mask is removed in place so that the container scan sees MAIN's plain bytes.
    ApplyByteMask(main.data(), static_cast<uint32_t>(main.size()), entry.mask);
    std::vector<uint32_t> at = FindContainers(main);
    if (at.empty()) break;
    if (at.size() > 1)
      setup->recordProblems.push_back("MAIN holds " + std::to_string(at.size()) +
                                      " record containers; the first is used");
    uint8_t body[RecordBodySize];
    OpenRecordContainer(&main[at[0]], main.size() - at[0], body);
    setup->recordFound = true;
    setup->recordOffset = at[0];
    setup->record = DecodeRecordBody(body, &setup->recordProblems);
    // The container's tag and length, then the body: the runtime's own layout.
    uint8_t* raw = reinterpret_cast<uint8_t*>(&setup->programRecord);
    memcpy(raw, &main[at[0]], 8);
    memcpy(raw + 8, body, RecordBodySize);
    break;
  }
  // True also when no record was found; recordFound and recordProblems tell the caller what was
  // learned.
  return true;
}

bool ReadSetupFor(const std::string& path, bool needsRecord, SetupContents* setup, std::ostream& err) {
  std::string error;
  if (!ReadSetup(path, setup, &error)) {
    err << "mksetup: " << error << "\n";
    return false;
  }
  // A command passing false here still gets the entries of a setup whose MAIN has no record.
  if (needsRecord && !setup->recordFound) {
    err << "mksetup: " << path << ": MAIN holds no setup record\n";
    return false;
  }
  return true;
}

