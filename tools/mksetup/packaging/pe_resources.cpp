/*
 * Finds a resource in a PE image held in memory and overwrites it in place. PeImage borrows the
 * byte vector, and Open must run first: it reads the headers, the resource directory's RVA and the
 * section table. Find then walks type, id and first language through Child, mapping each RVA to a
 * file offset with ToOffset. RewritePeResource changes no RVA, so the image's layout stays as it
 * was.
 */
#include "packaging/pe_resources.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "archive/pe_header.h"
#include "platform/byte_order.h"

namespace {

struct Section {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

class PeImage {
 public:
  explicit PeImage(const std::vector<uint8_t>& image) : b_(image) {}

  bool Open() {
    PeSource source = PeSourceOfBytes(b_.data(), b_.size());
    PeHeaders headers;
    PeDirectory resources;
    if (ReadPeHeaders(source, &headers) != PeFault::None ||
        ReadPeDirectory(source, headers, PeResourceDirectory, &resources) != PeFault::None)
      return false;
    resourceRva_ = resources.address;
    for (uint32_t i = 0; i < headers.sectionCount; ++i) {
      PeSection s;
      if (ReadPeSection(source, headers, i, &s) != PeFault::None) return false;
      sections_.push_back({s.virtualAddress, s.virtualSize, s.rawOffset, s.rawSize});
    }
    size_t root = 0;
    return resourceRva_ != 0 && ToOffset(resourceRva_, 16, &root);
  }

  // The file offset of length bytes at rva, inside one section's file data.
  bool ToOffset(uint32_t rva, size_t length, size_t* offset) const {
    for (const Section& s : sections_) {
      // A section is matched by the larger of its two sizes, but the bytes must lie in its raw
      // data: VA 0x3000 with raw data at file 0x1200, rva 0x3010 and length 16 give offset 0x1210.
      uint64_t span = std::max(s.virtualSize, s.rawSize);
      if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
      uint64_t into = rva - s.virtualAddress;
      if (into + length > s.rawSize) return false;
      uint64_t at = static_cast<uint64_t>(s.rawOffset) + into;
      if (!Has(at, length)) return false;
      *offset = static_cast<size_t>(at);
      return true;
    }
    return false;
  }

  // The entry of directory (an offset into the resource section) with id, or
  // with any id when id is 0; its OffsetToData.
  bool Child(uint32_t directory, uint16_t id, uint32_t* child) const {
    size_t at = 0;
    if (!ToOffset(resourceRva_ + directory, 16, &at)) return false;
    // A directory's 16-byte header holds its named and id entry counts at bytes 12 and 14; the
    // 8-byte entries follow, named ones first.
    size_t count = static_cast<size_t>(LoadLe16(&b_[at + 12])) + LoadLe16(&b_[at + 14]);
    size_t entries = 0;
    if (!ToOffset(resourceRva_ + directory + 16, count * 8, &entries)) return false;
    for (size_t i = 0; i < count; ++i) {
      uint32_t name = LoadLe32(&b_[entries + i * 8]);
      if ((name & 0x80000000u) != 0) continue;  // named entries are not ours
      // With id 0 the first id entry is taken, which is how Find picks the first language.
      if (id != 0 && name != id) continue;
      *child = LoadLe32(&b_[entries + i * 8 + 4]);
      return true;
    }
    return false;
  }

  bool Find(uint16_t type, uint16_t id, PeResource* found) const {
    uint32_t names = 0, languages = 0, data = 0;
    // The high bit marks an entry that leads to a subdirectory: the first two levels must have it,
    // and the third, which leads to the data entry, must not.
    if (!Child(0, type, &names) || (names & 0x80000000u) == 0) return false;
    if (!Child(names & 0x7FFFFFFFu, id, &languages) || (languages & 0x80000000u) == 0) return false;
    if (!Child(languages & 0x7FFFFFFFu, 0, &data) || (data & 0x80000000u) != 0) return false;
    size_t entry = 0;
    if (!ToOffset(resourceRva_ + data, 16, &entry)) return false;
    uint32_t rva = LoadLe32(&b_[entry]);
    uint32_t size = LoadLe32(&b_[entry + 4]);
    size_t offset = 0;
    if (!ToOffset(rva, size, &offset)) return false;
    *found = {entry, offset, size};
    return true;
  }

 private:
  // The second test is written as a subtraction so that at plus length cannot overflow.
  bool Has(uint64_t at, uint64_t length) const { return at <= b_.size() && length <= b_.size() - at; }

  const std::vector<uint8_t>& b_;
  std::vector<Section> sections_;
  uint32_t resourceRva_ = 0;
};

}  // namespace

bool FindPeResource(const std::vector<uint8_t>& image, uint16_t type, uint16_t id, PeResource* found) {
  PeImage pe(image);
  return pe.Open() && pe.Find(type, id, found);
}

bool RewritePeResource(std::vector<uint8_t>* image, const PeResource& resource, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > resource.size || resource.dataOffset + resource.size > image->size() ||
      resource.entryOffset + 16 > image->size())
    return false;
  // The old span is zeroed whole first, so no old bytes remain past the new length: 300 bytes
  // replaced by 200 leave bytes 200 to 299 zero and a size field of 200, which later finds then
  // report.
  std::fill(image->begin() + static_cast<std::ptrdiff_t>(resource.dataOffset),
            image->begin() + static_cast<std::ptrdiff_t>(resource.dataOffset + resource.size), 0);
  std::copy(bytes.begin(), bytes.end(), image->begin() + static_cast<std::ptrdiff_t>(resource.dataOffset));
  StoreLe32(&(*image)[resource.entryOffset + 4], static_cast<uint32_t>(bytes.size()));
  return true;
}
