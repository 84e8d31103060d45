// Signed files and the integrity entry: the PE headers read with the same care
// as the directory, the certificate table found and walked, the covered CRC,
// and the uninstaller's copy of "MAIN" without the signing fields.
#include "archive/signature.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/pe_header.h"
#include "codec/crc32.h"
#include "platform/byte_order.h"

namespace {

// Certificate records: dwLength (record size, header included), wRevision,
// wCertificateType; each record starts 8-aligned within the table.
constexpr uint32_t CertificateHeaderSize = 8;
// A real table holds one or two records; a longer walk means damage.
constexpr uint32_t MaxCertificates = 64;

constexpr uint32_t CrcChunkSize = 64 * 1024;

struct SignatureState {
  uint8_t chunk[CrcChunkSize];
} signature;

// Zeros the part of the field [fieldAt, fieldAt + fieldSize) that lies in the
// chunk of the file [chunkAt, chunkAt + length).
void ZeroFieldInChunk(uint8_t* chunk, uint32_t chunkAt, uint32_t length, uint32_t fieldAt,
                      uint32_t fieldSize) {
  uint64_t start = fieldAt > chunkAt ? fieldAt : chunkAt;
  uint64_t end = static_cast<uint64_t>(fieldAt) + fieldSize;
  uint64_t chunkEnd = static_cast<uint64_t>(chunkAt) + length;
  if (end > chunkEnd) end = chunkEnd;
  for (uint64_t at = start; at < end; ++at) chunk[at - chunkAt] = 0;
}

// A PE image that starts at base in file.
struct ImageInFile {
  HANDLE file;
  uint32_t base;
};

bool ReadImageBytes(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const ImageInFile* image = static_cast<const ImageInFile*>(context);
  return ReadAt(image->file, image->base + offset, buffer, count);
}

bool WriteZerosAt(HANDLE file, uint32_t position, uint32_t count) {
  static const uint8_t zeros[PeDirectoryEntrySize] = {};
  DWORD written = 0;
  return count <= sizeof zeros && SeekTo(file, position) &&
         WriteFile(file, zeros, count, &written, nullptr) && written == count;
}

}  // namespace

bool ReadPeSignatureFields(HANDLE file, uint32_t base, uint32_t limit, PeSignatureFields* fields) {
  ImageInFile image = {file, base};
  PeSource source = {ReadImageBytes, &image, limit};
  PeHeaders headers;
  PeDirectory security;
  if (ReadPeHeaders(source, &headers) != PeFault::None ||
      ReadPeDirectory(source, headers, PeSecurityDirectory, &security) != PeFault::None)
    return false;
  fields->checksumAt = base + headers.checksumAt;
  fields->directoryAt = base + security.entryAt;
  fields->tableOffset = security.address;
  fields->tableSize = security.size;
  return true;
}

bool FindCertificateTable(HANDLE file, uint32_t fileSize, uint32_t* offset, uint32_t* size) {
  PeSignatureFields fields;
  if (!ReadPeSignatureFields(file, 0, fileSize, &fields)) return false;
  uint64_t tableEnd = static_cast<uint64_t>(fields.tableOffset) + fields.tableSize;
  // The table follows the headers and ends the file exactly.
  if (fields.tableSize < CertificateHeaderSize || tableEnd != fileSize ||
      fields.tableOffset < fields.directoryAt + PeDirectoryEntrySize)
    return false;
  // Every record is whole and the records fill the table.
  uint32_t at = 0;
  for (uint32_t records = 0; at < fields.tableSize; ++records) {
    uint8_t header[CertificateHeaderSize];
    if (records == MaxCertificates || fields.tableSize - at < CertificateHeaderSize ||
        !ReadAt(file, fields.tableOffset + at, header, CertificateHeaderSize))
      return false;
    uint32_t length = LoadLe32(header);
    if (length < CertificateHeaderSize || length > fields.tableSize - at) return false;
    uint64_t next = (static_cast<uint64_t>(at) + length + 7) & ~static_cast<uint64_t>(7);
    if (next >= fields.tableSize) break;
    at = static_cast<uint32_t>(next);
  }
  *offset = fields.tableOffset;
  *size = fields.tableSize;
  return true;
}

void EncodeIntegrity(uint8_t* bytes, uint32_t coveredLength, uint32_t crc) {
  StoreLe32(bytes, coveredLength);
  StoreLe32(bytes + 4, crc);
}

bool DecodeIntegrity(const uint8_t* bytes, int32_t length, uint32_t* coveredLength, uint32_t* crc) {
  if (length != static_cast<int32_t>(IntegrityDataSize)) return false;
  *coveredLength = LoadLe32(bytes);
  *crc = LoadLe32(bytes + 4);
  return true;
}

bool CoveredCrc(HANDLE file, uint32_t length, uint32_t* crc, IntegrityProgressFn progress) {
  PeSignatureFields fields;
  bool zeroFields = ReadPeSignatureFields(file, 0, length, &fields);
  uint32_t c = 0;
  if (!SeekTo(file, 0)) return false;
  for (uint32_t done = 0; done < length;) {
    uint32_t count = length - done < CrcChunkSize ? length - done : CrcChunkSize;
    DWORD read = 0;
    if (!ReadFile(file, signature.chunk, count, &read, nullptr) || read != count) return false;
    if (zeroFields) {
      ZeroFieldInChunk(signature.chunk, done, count, fields.checksumAt, PeChecksumSize);
      ZeroFieldInChunk(signature.chunk, done, count, fields.directoryAt, PeDirectoryEntrySize);
    }
    c = Crc32Update(c, signature.chunk, count);
    done += count;
    if (progress != nullptr) progress(done, length);
  }
  *crc = c;
  return true;
}

bool CheckInputIntegrity(const ArchiveReader& reader, IntegrityProgressFn progress) {
  if (reader.file == INVALID_HANDLE_VALUE) return false;
  const ArchiveEntry* entry = FindEntry(reader, IntegrityEntryName, FindInline);
  if (entry == nullptr) return true;  // a setup from before the check: nothing to compare
  uint8_t bytes[InlineDataMax];
  int32_t length = 0;
  uint32_t covered = 0;
  uint32_t expected = 0;
  if (!ReadInlineEntry(reader, IntegrityEntryName, bytes, &length) ||
      !DecodeIntegrity(bytes, length, &covered, &expected))
    return false;
  // The check covers everything in front of the directory, no more and no less.
  if (covered != DirectoryStart(reader)) return false;
  uint32_t actual = 0;
  if (!CoveredCrc(reader.file, covered, &actual, progress)) return false;
  return actual == expected;
}

namespace {

// The integrity entry's data for the archive at path: the CRC of everything
// in front of its directory. False when it is signed or has the entry already.
bool MeasureIntegrity(const char* path, uint8_t* bytes) {
  ArchiveReader reader;
  if (!OpenInputArchive(reader, path)) return false;
  uint32_t covered = DirectoryStart(reader);
  uint32_t crc = 0;
  // A signed archive cannot grow: its table must stay at the end.
  bool ok = reader.certificateSize == 0 && FindEntry(reader, IntegrityEntryName, FindInline) == nullptr &&
            CoveredCrc(reader.file, covered, &crc, nullptr);
  CloseArchive(reader);
  if (ok) EncodeIntegrity(bytes, covered, crc);
  return ok;
}

}  // namespace

bool AddIntegrityEntry(const char* path) {
  uint8_t bytes[IntegrityDataSize];
  if (!MeasureIntegrity(path, bytes)) return false;
  ArchiveWriter writer;
  if (!ReopenOutputArchive(writer, path)) return false;
  bool added = AddInlineEntry(writer, IntegrityEntryName, bytes, static_cast<int32_t>(IntegrityDataSize));
  bool closed = CloseArchive(writer);
  return added && closed;
}

void InputCertificateTable(const ArchiveReader& reader, uint32_t* offset, uint32_t* size, uint32_t* archiveEnd) {
  *offset = reader.certificateOffset;
  *size = reader.certificateSize;
  *archiveEnd = reader.end;
}

namespace {

// Of two failures, the one that blames the data: a refused write says nothing
// about the data, which may be damaged as well.
TransferStatus Blamed(TransferStatus sofar, TransferStatus copy) {
  if (sofar == TransferStatus::Done || (sofar == TransferStatus::WriteFailed && copy != TransferStatus::Done))
    return copy;
  return sofar;
}

}  // namespace

TransferStatus CopyUninstallerEntries(ArchiveWriter& writer, ArchiveReader& reader, const char* const* names,
                                      int count) {
  const ArchiveEntry* main = FindEntry(reader, MainEntryName, FindData);
  uint32_t copyAt = writer.writePosition;
  TransferStatus result = CopyEntry(writer, reader, MainEntryName, 0);
  if (result == TransferStatus::Done && EntryKindOf(*main) == Stored && EntryMask(*main) == 0) {
    uint32_t base = EntryDataOffset(*main);
    PeSignatureFields fields;
    // An unsigned image is copied as it is; a signed one loses both fields.
    if (ReadPeSignatureFields(reader.file, base, EntryStoredSize(*main), &fields) &&
        (fields.tableOffset != 0 || fields.tableSize != 0)) {
      // The copy lies at copyAt; the fields keep their place within it.
      bool ok = WriteZerosAt(writer.file, copyAt + (fields.checksumAt - base), PeChecksumSize) &&
           WriteZerosAt(writer.file, copyAt + (fields.directoryAt - base), PeDirectoryEntrySize) &&
           SeekTo(writer.file, writer.writePosition);
      if (!ok) result = Blamed(result, TransferStatus::WriteFailed);
      UpdateErrorLatch(writer.latch, ok);
    }
  }
  for (int k = 0; k < count; ++k) result = Blamed(result, CopyEntry(writer, reader, names[k], 0));
  return result;
}
