/*
 * Reads a PE image's DOS, file and optional headers, data directory entries and section headers
 * through a PeSource, whose read callback is reached only through Fetch, after the range has been
 * checked against source.size. ReadPeFileHeader fills the first fields of PeHeaders. ReadPeHeaders
 * runs it and adds the layout, the checksum's place, the directory count and the table offsets.
 * ReadPeDirectory and ReadPeSection take those fields as input, so they need headers from
 * ReadPeHeaders. Range checks are done in 64 bits, so offsets read from the image cannot wrap, and
 * each refusal is a PeFault that PeFaultText turns into words.
 */
#include "archive/pe_header.h"

#include <cstring>

#include "platform/byte_order.h"

namespace {

constexpr uint32_t DosHeaderSize = 0x40;
constexpr uint32_t NewHeaderAt = 0x3C;  // e_lfanew
// The e_lfanew field must lie inside the 64 DOS bytes that are fetched.
static_assert(NewHeaderAt + 4 <= DosHeaderSize);
constexpr uint32_t PeSignatureSize = 4;
// The file header's fields, from its start.
constexpr uint32_t FileHeaderSize = 20;
constexpr uint32_t MachineAt = 0;
constexpr uint32_t SectionCountAt = 2;
constexpr uint32_t OptionalSizeAt = 16;
static_assert(OptionalSizeAt + 2 <= FileHeaderSize);
// The optional header's fields, from its start.
constexpr uint32_t MagicSize = 2;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint32_t ChecksumAt = 64;  // the same place in both layouts
constexpr uint32_t Pe32DirectoryCountAt = 92;
constexpr uint32_t Pe32PlusDirectoryCountAt = 108;
// The checksum must end before the PE32 directory count, the nearer of the two counts.
static_assert(ChecksumAt + PeChecksumSize <= Pe32DirectoryCountAt);
// PE32+ puts the directory count 16 bytes later, and this keeps the two offsets tied together.
static_assert(Pe32PlusDirectoryCountAt == Pe32DirectoryCountAt + 16);
constexpr uint32_t DirectoryCountSize = 4;
// A section header: VirtualSize at +8, VirtualAddress at +12, SizeOfRawData at
// +16, PointerToRawData at +20.
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t SectionVirtualSizeAt = 8;
constexpr uint32_t SectionVirtualAddressAt = 12;
constexpr uint32_t SectionRawSizeAt = 16;
constexpr uint32_t SectionRawOffsetAt = 20;
static_assert(SectionRawOffsetAt + 4 <= SectionHeaderSize);

// Copies with no bounds check of its own, because Fetch has already held offset and count within
// the size the source was made with.
bool ReadMemory(void* context, uint32_t offset, void* buffer, uint32_t count) {
  std::memcpy(buffer, static_cast<const uint8_t*>(context) + offset, count);
  return true;
}

// True when count bytes at offset lie within the source, and were read.
bool Fetch(const PeSource& source, uint64_t offset, void* buffer, uint32_t count) {
  // offset is compared first, so size - offset cannot wrap, and once offset is at most size it
  // fits the 32-bit cast.
  return offset <= source.size && count <= source.size - offset &&
         source.read(source.context, static_cast<uint32_t>(offset), buffer, count);
}

// The same range test as Fetch with nothing read, so a whole table can be checked before one entry
// of it is fetched.
bool Within(const PeSource& source, uint64_t offset, uint64_t count) {
  return offset <= source.size && count <= source.size - offset;
}

}  // namespace

PeSource PeSourceOfBytes(const uint8_t* bytes, size_t size) {
  // Sizes above 4 GB are clamped, so only the first 0xFFFFFFFF bytes can be reached.
  uint32_t readable = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  return PeSource{ReadMemory, const_cast<uint8_t*>(bytes), readable};
}

// Clears headers first, so on any refusal every field is zero.
PeFault ReadPeFileHeader(const PeSource& source, PeHeaders* headers) {
  *headers = PeHeaders{};
  uint8_t dos[DosHeaderSize];
  if (!Fetch(source, 0, dos, DosHeaderSize) || dos[0] != 'M' || dos[1] != 'Z') return PeFault::NoDosHeader;
  // Held in 64 bits so that peAt plus the 24 bytes fetched next cannot wrap past 4 GB.
  uint64_t peAt = LoadLe32(dos + NewHeaderAt);
  uint8_t header[PeSignatureSize + FileHeaderSize];
  if (!Fetch(source, peAt, header, sizeof header) || std::memcmp(header, "PE\0\0", PeSignatureSize) != 0)
    return PeFault::NoPeHeader;
  const uint8_t* file = header + PeSignatureSize;
  headers->peAt = static_cast<uint32_t>(peAt);
  headers->machine = LoadLe16(file + MachineAt);
  headers->sectionCount = LoadLe16(file + SectionCountAt);
  headers->optionalSize = LoadLe16(file + OptionalSizeAt);
  // The optional header starts right after the signature and the file header, so e_lfanew 0x80
  // puts it at 0x98. The cast holds because the fetch just proved this offset lies within the
  // 32-bit size.
  headers->optionalAt = static_cast<uint32_t>(peAt + sizeof header);
  return PeFault::None;
}

PeFault ReadPeHeaders(const PeSource& source, PeHeaders* headers) {
  PeFault fault = ReadPeFileHeader(source, headers);
  if (fault != PeFault::None) return fault;
  const uint64_t optionalAt = headers->optionalAt;

  // The whole optional header, as it declares itself, lies within the bytes.
  uint8_t magic[MagicSize];
  // Needs at least the magic, and all optionalSize bytes within the source. Later reads and
  // sectionsAt rely on this.
  if (headers->optionalSize < MagicSize || !Within(source, optionalAt, headers->optionalSize) ||
      !Fetch(source, optionalAt, magic, MagicSize))
    return PeFault::OptionalHeader;
  uint16_t layout = LoadLe16(magic);
  if (layout != Pe32Magic && layout != Pe32PlusMagic) return PeFault::OptionalHeader;
  headers->plus = layout == Pe32PlusMagic;
  uint32_t countAt = headers->plus ? Pe32PlusDirectoryCountAt : Pe32DirectoryCountAt;
  uint8_t count[DirectoryCountSize];
  // The declared size must reach past the count: a PE32+ header needs an optionalSize of at least
  // 112, and a PE32 one at least 96.
  if (headers->optionalSize < countAt + DirectoryCountSize ||
      !Fetch(source, optionalAt + countAt, count, DirectoryCountSize))
    return PeFault::OptionalHeader;
  headers->checksumAt = static_cast<uint32_t>(optionalAt + ChecksumAt);
  headers->directoryCount = LoadLe32(count);
  headers->directoriesAt = static_cast<uint32_t>(optionalAt + countAt + DirectoryCountSize);
  // The section table starts where the declared optional header ends, which need not be where the
  // data directories end.
  headers->sectionsAt = static_cast<uint32_t>(optionalAt + headers->optionalSize);
  return PeFault::None;
}

PeFault ReadPeDirectory(const PeSource& source, const PeHeaders& headers, uint32_t index, PeDirectory* directory) {
  // Example: a PE32 header with optionalSize 224 puts directory 0 at optionalAt + 96. Entry 15
  // ends at +224 and is accepted. Entry 16 would end at +232 and is refused, even when
  // directoryCount is larger.
  uint64_t entryAt = headers.directoriesAt + uint64_t{index} * PeDirectoryEntrySize;
  uint64_t optionalEnd = uint64_t{headers.optionalAt} + headers.optionalSize;
  uint8_t entry[PeDirectoryEntrySize];
  if (index >= headers.directoryCount || entryAt + PeDirectoryEntrySize > optionalEnd ||
      !Fetch(source, entryAt, entry, PeDirectoryEntrySize))
    return PeFault::NoDirectory;
  directory->entryAt = static_cast<uint32_t>(entryAt);
  directory->address = LoadLe32(entry);
  directory->size = LoadLe32(entry + 4);
  return PeFault::None;
}

PeFault ReadPeSection(const PeSource& source, const PeHeaders& headers, uint32_t index, PeSection* section) {
  uint8_t header[SectionHeaderSize];
  // The cap and the whole table's range are checked on every call, not only the entry asked for,
  // so a damaged table is refused the same way for each index.
  if (index >= headers.sectionCount || headers.sectionCount > PeMostSections ||
      !Within(source, headers.sectionsAt, uint64_t{headers.sectionCount} * SectionHeaderSize) ||
      !Fetch(source, headers.sectionsAt + uint64_t{index} * SectionHeaderSize, header, SectionHeaderSize))
    return PeFault::SectionTable;
  section->virtualSize = LoadLe32(header + SectionVirtualSizeAt);
  section->virtualAddress = LoadLe32(header + SectionVirtualAddressAt);
  section->rawSize = LoadLe32(header + SectionRawSizeAt);
  section->rawOffset = LoadLe32(header + SectionRawOffsetAt);
  return PeFault::None;
}

const char* PeFaultText(PeFault fault) {
  switch (fault) {
    case PeFault::None:
      return "a PE image";
    case PeFault::NoDosHeader:
      return "no MZ header";
    case PeFault::NoPeHeader:
      return "no PE header";
    case PeFault::OptionalHeader:
      return "a damaged optional header";
    case PeFault::NoDirectory:
      return "no such data directory";
    case PeFault::SectionTable:
      return "a damaged section table";
  }
  // Reached only for a value outside the enum's named cases.
  return "";
}
