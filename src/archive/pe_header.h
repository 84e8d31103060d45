// The headers of a PE program image, read in one place for the signature code
// and the packager (its resource editor, `info` and `test`): where the PE
// header is, the machine, the optional header's two layouts, the data
// directories and the section table. Every length is checked against the bytes
// the caller allows, and a refusal names what was wrong.
//
//   0x00  the DOS header (64 bytes): "MZ" at 0, e_lfanew (4) at 0x3C
//   e_lfanew  "PE\0\0", then the file header (20 bytes):
//              +0 Machine (2), +2 NumberOfSections (2), +16 SizeOfOptionalHeader (2)
//   then      the optional header, SizeOfOptionalHeader bytes: Magic (2) at +0
//              (PE32 or PE32+), CheckSum (4) at +64, NumberOfRvaAndSizes (4) at
//              +92 (PE32) or +108 (PE32+, whose image base and stack and heap
//              sizes are 64-bit), the data directories (8 bytes each: address,
//              size) right behind it
//   then      the section table, 40 bytes a section
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t PeMachineI386 = 0x14C;
inline constexpr uint16_t PeMachineAmd64 = 0x8664;
// Data directory indices this system reads.
inline constexpr uint32_t PeResourceDirectory = 2;
inline constexpr uint32_t PeSecurityDirectory = 4;  // its address is a file offset, not an RVA
inline constexpr uint32_t PeDirectoryEntrySize = 8;
inline constexpr uint32_t PeChecksumSize = 4;
// More sections than a real image has means damage.
inline constexpr uint32_t PeMostSections = 96;

// Why the headers were refused.
enum class PeFault : uint8_t {
  None,
  NoDosHeader,     // fewer than 64 bytes, or no "MZ"
  NoPeHeader,      // the file header lies outside the bytes, or "PE\0\0" is missing
  OptionalHeader,  // the optional header runs past the bytes, is of neither layout,
                   // or is too short for its fixed part
  NoDirectory,     // the image has fewer data directories, or the entry lies past
                   // the optional header
  SectionTable,    // no such section, more than PeMostSections, or the table runs past the bytes
};

// Where the reader gets its bytes: count bytes at offset into buffer; false when
// they cannot be read. Only offsets below size are ever asked for.
struct PeSource {
  bool (*read)(void* context, uint32_t offset, void* buffer, uint32_t count);
  void* context;
  uint32_t size;
};
// A source over bytes in memory; an image beyond 4 GB is read as its first 4 GB.
PeSource PeSourceOfBytes(const uint8_t* bytes, size_t size);

// The headers' facts. Offsets count from the start of the source.
struct PeHeaders {
  uint32_t peAt;            // "PE\0\0" (e_lfanew)
  uint16_t machine;         // PeMachineI386, PeMachineAmd64, ...
  uint16_t sectionCount;    // NumberOfSections
  uint32_t optionalAt;      // the optional header
  uint16_t optionalSize;    // SizeOfOptionalHeader; the whole header lies within the source
  bool plus;                // the PE32+ layout
  uint32_t checksumAt;      // CheckSum
  uint32_t directoryCount;  // NumberOfRvaAndSizes
  uint32_t directoriesAt;   // data directory 0
  uint32_t sectionsAt;      // the section table, right behind the optional header
};

struct PeDirectory {
  uint32_t entryAt;  // where its 8-byte entry lies
  uint32_t address;  // an RVA, or a file offset for the security directory
  uint32_t size;
};

struct PeSection {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawOffset;  // PointerToRawData
  uint32_t rawSize;    // SizeOfRawData
};

// Reads and checks the DOS and file headers only: peAt, machine, sectionCount
// and optionalSize, enough to tell what processor a program is for.
PeFault ReadPeFileHeader(const PeSource& source, PeHeaders* headers);
// Reads and checks the DOS, file and optional headers.
PeFault ReadPeHeaders(const PeSource& source, PeHeaders* headers);
// Reads data directory index of headers read from source.
PeFault ReadPeDirectory(const PeSource& source, const PeHeaders& headers, uint32_t index, PeDirectory* directory);
// Reads section index of the section table.
PeFault ReadPeSection(const PeSource& source, const PeHeaders& headers, uint32_t index, PeSection* section);
// A few words on a fault, for messages ("no PE header").
const char* PeFaultText(PeFault fault);
