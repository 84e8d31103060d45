// Signed setups and the whole-file check. A signing tool writes two header
// fields of the program image (the PE checksum and the security directory
// entry) and appends a certificate table after the archive's directory; the
// reader finds the archive in front of that table. The integrity entry holds
// a CRC-32 of every byte in front of the directory, with the two header fields
// counted as zeros, so that signing leaves it true and any other change shows.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "platform/win32_api.h"

// Inline entry "INTEGRITY", IntegrityDataSize bytes:
//   0  4  coveredLength  where the directory begins: the bytes checked are 0..coveredLength-1
//   4  4  crc            CRC-32 of those bytes, checksum field and security entry as zeros
inline constexpr uint32_t IntegrityDataSize = 8;

// Where a signing tool writes in a PE image, and what the security entry says.
struct PeSignatureFields {
  uint32_t checksumAt;   // file offset of the 4-byte PE checksum
  uint32_t directoryAt;  // file offset of the 8-byte security directory entry
  uint32_t tableOffset;  // the entry's file offset of the certificate table
  uint32_t tableSize;    // the entry's size of the table; 0 = not signed
};

// Reads the headers of the PE image that starts at base in file; only bytes
// base..base+limit-1 are read. False when they are not a PE32 or PE32+ image
// whose optional header holds the security directory entry.
bool ReadPeSignatureFields(HANDLE file, uint32_t base, uint32_t limit, PeSignatureFields* fields);
// True when file (fileSize bytes) is signed: its security entry names a table
// of sound certificate records that ends exactly at the end of the file.
bool FindCertificateTable(HANDLE file, uint32_t fileSize, uint32_t* offset, uint32_t* size);

// The integrity entry's data, and back (false: not IntegrityDataSize bytes).
void EncodeIntegrity(uint8_t* bytes, uint32_t coveredLength, uint32_t crc);
bool DecodeIntegrity(const uint8_t* bytes, int32_t length, uint32_t* coveredLength, uint32_t* crc);

// Called while a check runs: bytes checked so far of total.
typedef void (*IntegrityProgressFn)(uint32_t done, uint32_t total);
// The CRC of bytes 0..length-1 of file with the signing fields as zeros; false
// when the file cannot be read that far.
bool CoveredCrc(HANDLE file, uint32_t length, uint32_t* crc, IntegrityProgressFn progress);
// Checks the reader's archive against its integrity entry: true when it has
// none or the bytes match, false when they do not (or cannot be read).
bool CheckInputIntegrity(const ArchiveReader& reader, IntegrityProgressFn progress);
// Adds the integrity entry to the closed, unsigned archive at path.
bool AddIntegrityEntry(const char* path);

// The reader's certificate table (size 0: none); the archive ends at archiveEnd.
void InputCertificateTable(const ArchiveReader& reader, uint32_t* offset, uint32_t* size, uint32_t* archiveEnd);

// Copies "MAIN" and the named entries from reader's archive into writer's open
// archive, as the uninstaller. The copy of a signed "MAIN" loses the
// signing fields (a zero checksum, no security entry), so that it never points
// at a certificate table it does not carry; an unsigned one is copied as it is.
// Done, or the failure that blames the data when there is one, else the first failure.
TransferStatus CopyUninstallerEntries(ArchiveWriter& writer, ArchiveReader& reader, const char* const* names,
                                      int count);
