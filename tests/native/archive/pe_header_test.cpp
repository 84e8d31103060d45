// The PE header reader the signature code and the packager share: a sound image
// read field by field, and every truncated or hostile header refused with its
// fault, never read past the bytes it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/pe_header.h"
#include "platform/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// e_lfanew 0x80, so the file header is at 0x84 and the optional header at 0x98.
constexpr uint32_t PeAt = 0x80;
// The file header follows the four-byte signature, 0x80 + 4 = 0x84, and the optional header
// follows the 20-byte file header, 0x84 + 20 = 0x98.
constexpr uint32_t FileHeaderAt = PeAt + 4;
constexpr uint32_t OptionalAt = FileHeaderAt + 20;
// The data-directory count sits 92 bytes into a PE32 optional header and 108 bytes into a PE32+
// one, so it is at 0x98 + 92 = 0xF4 or 0x98 + 108 = 0x104.
uint32_t CountAt(bool plus) { return OptionalAt + (plus ? 108 : 92); }
// Each size is the fields up to and including the count, plus 16 directories of 8 bytes: 96 + 128
// = 224 for PE32 and 112 + 128 = 240 for PE32+.
uint16_t OptionalSize(bool plus) { return plus ? 240 : 224; }
// The section table begins right after the optional header: 0x98 + 224 = 0x178 for PE32, 0x98 +
// 240 = 0x188 for PE32+.
uint32_t SectionsAt(bool plus) { return OptionalAt + OptionalSize(plus); }

// A program image of two sections whose resource directory says (0x3000, 0x200)
// and whose security directory says (0x600, 0x80).
Bytes Image(bool plus) {
  // Fields that are never stored stay zero. The second section's raw data, 0x600 + 0x200, ends
  // exactly at 0x800.
  Bytes image(0x800, 0);
  image[0] = 'M';
  image[1] = 'Z';
  StoreLe32(&image[0x3C], PeAt);
  std::memcpy(&image[PeAt], "PE\0\0", 4);
  // The machine goes at file-header offset 0, the section count (2) at offset 2 and the
  // optional-header size at offset 16.
  StoreLe16(&image[FileHeaderAt], plus ? PeMachineAmd64 : PeMachineI386);
  StoreLe16(&image[FileHeaderAt + 2], 2);
  StoreLe16(&image[FileHeaderAt + 16], OptionalSize(plus));
  // The magic is what the reader's plus flag is checked against: 0x10B for PE32, 0x20B for PE32+.
  StoreLe16(&image[OptionalAt], plus ? 0x20B : 0x10B);
  StoreLe32(&image[CountAt(plus)], 16);
  // Directory entries are 8-byte (address, size) pairs after the count. Entry 2 is given the
  // resource values and entry 4 the security values.
  uint32_t directories = CountAt(plus) + 4;
  StoreLe32(&image[directories + 2 * 8], 0x3000);
  StoreLe32(&image[directories + 2 * 8 + 4], 0x200);
  StoreLe32(&image[directories + 4 * 8], 0x600);
  StoreLe32(&image[directories + 4 * 8 + 4], 0x80);
  for (uint32_t i = 0; i < 2; ++i) {
    uint8_t* section = &image[SectionsAt(plus) + 40 * i];
    // Adding i gives the two sections different sizes, so reading index 1 and getting 0x181 shows
    // the reader did not return section 0.
    StoreLe32(section + 8, 0x180 + i);           // VirtualSize
    StoreLe32(section + 12, 0x1000 * (i + 1));   // VirtualAddress
    StoreLe32(section + 16, 0x200);              // SizeOfRawData
    StoreLe32(section + 20, 0x400 + 0x200 * i);  // PointerToRawData
  }
  return image;
}

// A source that fails the test when the reader asks for bytes past its end.
struct Guarded {
  const Bytes* bytes;
  bool strayed = false;
};

// Reads are refused, and flagged as strays, unless [offset, offset + count) lies inside the bytes.
// Checking count against size - offset, only after offset <= size holds, avoids the wrap that
// offset + count could give, as with offset 0xFFFFFFF0.
bool GuardedRead(void* context, uint32_t offset, void* buffer, uint32_t count) {
  Guarded* g = static_cast<Guarded*>(context);
  if (offset > g->bytes->size() || count > g->bytes->size() - offset) {
    g->strayed = true;
    return false;
  }
  std::memcpy(buffer, g->bytes->data() + offset, count);
  return true;
}

// The fault of the first step that fails: headers, the resource and security
// directories, then every section.
PeFault ReadAll(const Bytes& bytes, bool* strayed) {
  Guarded guard = {&bytes};
  // The source carries the byte count as well as the callback, so the reader can bound its
  // requests before making them.
  PeSource source = {GuardedRead, &guard, static_cast<uint32_t>(bytes.size())};
  PeHeaders headers;
  PeDirectory directory;
  PeSection section;
  PeFault fault = ReadPeHeaders(source, &headers);
  // Each step runs only while every earlier step succeeded, so the fault returned is the first one
  // met.
  if (fault == PeFault::None) fault = ReadPeDirectory(source, headers, PeResourceDirectory, &directory);
  if (fault == PeFault::None) fault = ReadPeDirectory(source, headers, PeSecurityDirectory, &directory);
  for (uint32_t i = 0; fault == PeFault::None && i < headers.sectionCount; ++i)
    fault = ReadPeSection(source, headers, i, &section);
  *strayed = guard.strayed;
  return fault;
}

TEST(PeHeader, ReadsBothLayouts) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    Bytes image = Image(plus);
    PeSource source = PeSourceOfBytes(image.data(), image.size());
    PeHeaders headers;
    ASSERT_EQ(ReadPeHeaders(source, &headers), PeFault::None);
    EXPECT_EQ(headers.peAt, PeAt);
    EXPECT_EQ(headers.machine, plus ? PeMachineAmd64 : PeMachineI386);
    EXPECT_EQ(headers.plus, plus);
    EXPECT_EQ(headers.optionalAt, OptionalAt);
    // The checksum sits 64 bytes into the optional header in both layouts.
    EXPECT_EQ(headers.checksumAt, OptionalAt + 64);
    EXPECT_EQ(headers.directoryCount, 16u);
    EXPECT_EQ(headers.sectionsAt, SectionsAt(plus));

    PeDirectory security;
    ASSERT_EQ(ReadPeDirectory(source, headers, PeSecurityDirectory, &security), PeFault::None);
    EXPECT_EQ(security.entryAt, CountAt(plus) + 4 + 4 * 8);
    EXPECT_EQ(security.address, 0x600u);
    EXPECT_EQ(security.size, 0x80u);
    PeSection second;
    ASSERT_EQ(ReadPeSection(source, headers, 1, &second), PeFault::None);
    EXPECT_EQ(second.virtualAddress, 0x2000u);
    EXPECT_EQ(second.virtualSize, 0x181u);
    EXPECT_EQ(second.rawOffset, 0x600u);
    EXPECT_EQ(second.rawSize, 0x200u);
    PeSection none;
    // With a section count of 2, index 2 is one past the table and is reported as a section-table
    // fault.
    EXPECT_EQ(ReadPeSection(source, headers, 2, &none), PeFault::SectionTable) << "past the last section";
  }
}

// Every case edits one field of a sound PE32+ image. The reader must return exactly that case's
// fault, and the guard must never see a request past the bytes.
TEST(PeHeader, RefusesHostileHeadersWithTheirFault) {
  const bool plus = true;
  // The edit takes a plain function pointer, so each case's lambda must be captureless. Every case
  // starts from a fresh image.
  auto edit = [&](void (*change)(Bytes&)) {
    Bytes b = Image(plus);
    change(b);
    return b;
  };
  // The cases cover several bounds. An e_lfanew of 0x7F8 leaves no room for the file header. A
  // size of 108 + 3 cuts the 4-byte count. A size of 108 + 4 + 32 holds only four directories,
  // while the count still says 16. With 45 sections the table would end at 0x188 + 45 * 40 =
  // 0x890, past 0x800.
  struct Case {
    const char* label;
    Bytes bytes;
    PeFault fault;
  } cases[] = {
      {"shorter than the DOS header", edit([](Bytes& b) { b.resize(0x3F); }), PeFault::NoDosHeader},
      {"no MZ", edit([](Bytes& b) { b[1] = 'X'; }), PeFault::NoDosHeader},
      {"e_lfanew past the end", edit([](Bytes& b) { StoreLe32(&b[0x3C], 0x7F8); }), PeFault::NoPeHeader},
      {"e_lfanew that wraps", edit([](Bytes& b) { StoreLe32(&b[0x3C], 0xFFFFFFF0u); }), PeFault::NoPeHeader},
      {"no PE signature", edit([](Bytes& b) { b[PeAt + 2] = 1; }), PeFault::NoPeHeader},
      {"optional header of one byte", edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 16], 1); }),
       PeFault::OptionalHeader},
      {"optional header past the end", edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 16], 0xFFFF); }),
       PeFault::OptionalHeader},
      {"neither PE32 nor PE32+", edit([](Bytes& b) { StoreLe16(&b[OptionalAt], 0x107); }), PeFault::OptionalHeader},
      {"too short for the directory count", edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 16], 108 + 3); }),
       PeFault::OptionalHeader},
      {"two data directories", edit([](Bytes& b) { StoreLe32(&b[CountAt(true)], 2); }), PeFault::NoDirectory},
      {"four data directories", edit([](Bytes& b) { StoreLe32(&b[CountAt(true)], 4); }), PeFault::NoDirectory},
      {"directory count beyond the optional header",
       edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 16], 108 + 4 + 4 * 8); }), PeFault::NoDirectory},
      {"97 sections", edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 2], 97); }), PeFault::SectionTable},
      {"section table past the end", edit([](Bytes& b) { StoreLe16(&b[FileHeaderAt + 2], 45); }),
       PeFault::SectionTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool strayed = false;
    // Comparing PeFaultText strings makes a failure print the names of both faults.
    EXPECT_STREQ(PeFaultText(ReadAll(c.bytes, &strayed)), PeFaultText(c.fault));
    EXPECT_FALSE(strayed);
  }
}

// Every cut of a sound image either reads whole or fails, without reading past the cut.
TEST(PeHeader, TruncatedImagesNeverReadPastTheirEnd) {
  for (bool plus : {false, true}) {
    Bytes image = Image(plus);
    // Only the headers and the two 40-byte section headers are read, never the section data. For
    // PE32+ that ends at 0x188 + 80 = 0x1D8.
    uint32_t headersEnd = SectionsAt(plus) + 2 * 40;
    for (uint32_t size = 0; size <= headersEnd; ++size) {
      SCOPED_TRACE(testing::Message() << (plus ? "PE32+" : "PE32") << " cut to " << size);
      Bytes cut(image.begin(), image.begin() + size);
      bool strayed = false;
      PeFault fault = ReadAll(cut, &strayed);
      EXPECT_FALSE(strayed);
      // Every cut short of the headers' end must fail, and only the full length may succeed.
      EXPECT_EQ(fault == PeFault::None, size == headersEnd);
    }
  }
}

}  // namespace
