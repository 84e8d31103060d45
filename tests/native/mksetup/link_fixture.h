// Shell links made from their parts, laid out as the shell writes them: the
// fixtures of the link reader's and the snapshot's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mksetup_fixtures {

// A shell link laid out as the shell writes one.
struct LinkParts {
  // When set, flag 0x80 is raised and the arguments and icon strings at the end are written as
  // 16-bit units instead of bytes.
  bool unicode = true;
  // The item list written for this is fixed (a root item, C:\, Apps, Tool.exe) and does not follow
  // base or suffix.
  bool idList = false;
  bool linkInfo = true;
  bool wideInfo = false;  // link information with the Unicode offsets (header 0x24)
  std::string share;      // a network target instead of a local one
  std::string base = "C:\\Program Files\\Brenvaldt\\";
  std::string suffix = "Cindervane.exe";
  std::string arguments = "-open \"x y\"";
  std::string icon = "C:\\Program Files\\Brenvaldt\\Uninst.exe";
  // Stored at byte 56 of the 0x4C-byte header.
  int32_t iconIndex = 1;
  // Appends an extra block whose target is always %ProgramFiles%\Tool.exe.
  bool environment = false;
};

inline void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutAnsi(std::vector<uint8_t>* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
  b->push_back(0);
}
inline void PutWide(std::vector<uint8_t>* b, const std::string& s) {
  // Each byte becomes one 16-bit unit of the same value, and a 16-bit NUL ends the string.
  for (char c : s) Put16(b, static_cast<uint8_t>(c));
  Put16(b, 0);
}

inline std::vector<uint8_t> MakeLink(const LinkParts& p) {
  std::vector<uint8_t> b;
  // 0x20 and 0x40 are set in every link because the arguments and icon strings at the end are
  // always written, even when empty.
  uint32_t flags = 0x20 | 0x40 | (p.unicode ? 0x80 : 0) | (p.idList ? 0x01 : 0) | (p.linkInfo ? 0x02 : 0);
  // The header starts with its own size, 0x4C. The two resize calls zero-fill the fields between
  // the flags and the icon index and after it, so the header always ends at byte 0x4C.
  Put32(&b, 0x4C);
  const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.insert(b.end(), clsid, clsid + 16);
  Put32(&b, flags);
  b.resize(56, 0);
  Put32(&b, static_cast<uint32_t>(p.iconIndex));
  b.resize(0x4C, 0);
  if (p.idList) {
    // My Computer, the drive, a folder and the file.
    std::vector<uint8_t> list;
    // Every item begins with its 16-bit size: 0x14 for the root, 0x19 for the drive, and 14 plus
    // the name and its NUL for a named item (19 for Apps). The final Put16 of zero ends the list.
    std::vector<uint8_t> root = {0x14, 0x00, 0x1F, 0x50};
    root.resize(0x14, 0);
    list.insert(list.end(), root.begin(), root.end());
    std::vector<uint8_t> drive = {0x19, 0x00, 0x2F};
    PutAnsi(&drive, "C:\\");
    drive.resize(0x19, 0);
    list.insert(list.end(), drive.begin(), drive.end());
    for (const char* name : {"Apps", "Tool.exe"}) {
      std::vector<uint8_t> item(14, 0);
      item[2] = 0x32;
      PutAnsi(&item, name);
      item[0] = static_cast<uint8_t>(item.size());
      list.insert(list.end(), item.begin(), item.end());
    }
    Put16(&list, 0);
    Put16(&b, static_cast<uint32_t>(list.size()));
    b.insert(b.end(), list.begin(), list.end());
  }
  if (p.linkInfo) {
    // Offsets in the link information count from its start, and the strings follow the header. A
    // local link with the default 27-character base has baseAt 0x1C and suffixAt 0x1C + 28 = 0x38.
    uint32_t header = p.wideInfo ? 0x24 : 0x1C;
    std::vector<uint8_t> strings;
    uint32_t baseAt = 0, suffixAt = 0, netAt = 0, wideBaseAt = 0, wideSuffixAt = 0;
    if (p.share.empty()) {
      baseAt = header + static_cast<uint32_t>(strings.size());
      PutAnsi(&strings, p.base);
    } else {
      netAt = header + static_cast<uint32_t>(strings.size());
      std::vector<uint8_t> net;
      Put32(&net, 0);
      Put32(&net, 0);
      // 20 is where the share name starts inside this block, right after its five 32-bit fields.
      Put32(&net, 20);
      Put32(&net, 0);
      Put32(&net, 0);
      PutAnsi(&net, p.share);
      // The block's first byte, its size, is patched only once the share name is in.
      net[0] = static_cast<uint8_t>(net.size());
      strings.insert(strings.end(), net.begin(), net.end());
    }
    suffixAt = header + static_cast<uint32_t>(strings.size());
    PutAnsi(&strings, p.suffix);
    if (p.wideInfo) {
      wideBaseAt = header + static_cast<uint32_t>(strings.size());
      PutWide(&strings, p.base);
      wideSuffixAt = header + static_cast<uint32_t>(strings.size());
      PutWide(&strings, p.suffix);
    }
    Put32(&b, header + static_cast<uint32_t>(strings.size()));
    Put32(&b, header);
    // 1 marks a local target and 2 a network one, matching which of baseAt and netAt is non-zero.
    Put32(&b, p.share.empty() ? 1 : 2);
    Put32(&b, 0);  // no volume id
    Put32(&b, baseAt);
    Put32(&b, netAt);
    Put32(&b, suffixAt);
    if (p.wideInfo) {
      Put32(&b, wideBaseAt);
      Put32(&b, wideSuffixAt);
    }
    b.insert(b.end(), strings.begin(), strings.end());
  }
  // Each string is a 16-bit character count with no NUL, and in a Unicode link each character
  // takes two bytes.
  for (const std::string* s : {&p.arguments, &p.icon}) {
    Put16(&b, static_cast<uint32_t>(s->size()));
    for (char c : *s) p.unicode ? Put16(&b, static_cast<uint8_t>(c)) : b.push_back(static_cast<uint8_t>(c));
  }
  if (p.environment) {
    // The block size 0x314 is 788: 4 bytes of size, 4 of signature, 260 ANSI bytes and 520 wide
    // bytes.
    Put32(&b, 0x314);
    Put32(&b, 0xA0000001);
    std::vector<uint8_t> ansi(260, 0), wide(520, 0);
    std::string target = "%ProgramFiles%\\Tool.exe";
    std::memcpy(ansi.data(), target.data(), target.size());
    for (size_t i = 0; i < target.size(); ++i) wide[2 * i] = static_cast<uint8_t>(target[i]);
    b.insert(b.end(), ansi.begin(), ansi.end());
    b.insert(b.end(), wide.begin(), wide.end());
  }
  Put32(&b, 0);  // the terminal block
  return b;
}

}  // namespace mksetup_fixtures
