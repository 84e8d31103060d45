/*
 * Reads a Windows shell link (.lnk) from a byte buffer or a file and fills a ShellLink with its
 * target, arguments, working folder, description and icon. Reader walks the sections in the order
 * the header's flags announce them: the ID list, the link information, the counted strings, then
 * the extra blocks. It advances one offset through them, so each section starts where the one
 * before it ended. Every bounds failure stores a message through Fail and stops the parse. The
 * target is taken from the first non-empty source among the link information, an environment
 * block, the ID list path and the relative path.
 */
#include "testing/lnk_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/byte_order.h"
#include "common/text_codec.h"
#include "common/wide_text.h"

namespace {

// Serves both as the length the buffer must reach and as the value the header's first field must
// hold.
constexpr uint32_t HeaderSize = 0x4C;
// Run compares these 16 bytes with the bytes at offset 4 and rejects any link where one differs.
constexpr uint8_t LinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// LinkFlags (header offset 20).
constexpr uint32_t HasTargetIdList = 0x01;
constexpr uint32_t HasLinkInfo = 0x02;
constexpr uint32_t HasName = 0x04;
constexpr uint32_t HasRelativePath = 0x08;
constexpr uint32_t HasWorkingDir = 0x10;
constexpr uint32_t HasArguments = 0x20;
constexpr uint32_t HasIconLocation = 0x40;
constexpr uint32_t IsUnicode = 0x80;
// LinkInfoFlags.
constexpr uint32_t VolumeIdAndLocalBasePath = 0x01;
constexpr uint32_t NetworkRelativeLinkAndPathSuffix = 0x02;
// Extra data blocks that carry the target's path with environment variables.
constexpr uint32_t EnvironmentBlock = 0xA0000001;
// 0x314 is 788 bytes: an 8-byte block header, 260 bytes of ANSI text, then 520 bytes of UTF-16
// text.
constexpr uint32_t EnvironmentBlockSize = 0x314;

// A bounds-checked view of the link's bytes. Every parse method returns false after Fail has set
// *error, and callers pass that false straight up.
struct Reader {
  const uint8_t* bytes;
  size_t size;
  std::string* error;

  bool Fail(const std::string& what) {
    *error = what;
    return false;
  }
  // Written as count <= size - at rather than at + count <= size, so a huge count cannot wrap
  // around. For example, at == size with count 0 still holds.
  bool Has(size_t at, size_t count) const { return at <= size && count <= size - at; }
  uint16_t U16(size_t at) const { return LoadLe16(bytes + at); }
  uint32_t U32(size_t at) const { return LoadLe32(bytes + at); }

  // A NUL-terminated ANSI text in [at, end); false when it has no NUL there.
  bool AnsiText(size_t at, size_t end, std::string* text) const {
    if (at >= end) return false;
    const void* nul = std::memchr(bytes + at, 0, end - at);
    if (nul == nullptr) return false;
    *text = AnsiToUtf8(std::string(reinterpret_cast<const char*>(bytes + at),
                                   static_cast<const uint8_t*>(nul) - (bytes + at)));
    return true;
  }
  // A NUL-terminated UTF-16 text in [at, end).
  bool WideText(size_t at, size_t end, std::string* text) const {
    // Steps in pairs from at, so the terminator must be two zero bytes aligned with at. If only
    // one byte is left before end, that byte is never read.
    for (size_t i = at; i + 1 < end; i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) {
        *text = Utf16LeToUtf8(bytes + at, (i - at) / 2, false);
        return true;
      }
    }
    return false;
  }

  // The link information: the local path, or the share's name and the rest of the path.
  bool LinkInfo(size_t at, size_t* next, std::string* target) {
    // 28 bytes covers every fixed field read below, up to the ANSI suffix offset at 0x18.
    if (!Has(at, 28)) return Fail("the link information is cut");
    uint32_t infoSize = U32(at);
    uint32_t headerSize = U32(at + 4);
    if (infoSize < 28 || !Has(at, infoSize)) return Fail("the link information's size runs past the end");
    if (headerSize < 28 || headerSize > infoSize) return Fail("the link information's header size is wrong");
    size_t end = at + infoSize;
    uint32_t flags = U32(at + 8);
    // Accepts an offset only if it points past the block's own header and inside the block. That
    // keeps every later text read within [at, end).
    auto offset = [&](size_t field, uint32_t* value) {
      *value = U32(at + field);
      return *value >= headerSize && *value < infoSize;
    };
    std::string suffix;
    uint32_t suffixAt = 0;
    // A header of 0x24 bytes or more carries the UTF-16 offsets at 0x1C and 0x20. A shorter one
    // has only the ANSI offsets at 0x10 and 0x18.
    bool wide = headerSize >= 0x24;
    if (wide) {
      if (!offset(0x20, &suffixAt) || !WideText(at + suffixAt, end, &suffix))
        return Fail("the link information's path suffix is malformed");
    } else if (!offset(0x18, &suffixAt) || !AnsiText(at + suffixAt, end, &suffix)) {
      return Fail("the link information's path suffix is malformed");
    }
    // If neither flag is set, *target is left as it was, but *next still moves past the block.
    if (flags & VolumeIdAndLocalBasePath) {
      uint32_t baseAt = 0;
      std::string base;
      bool ok = wide ? offset(0x1C, &baseAt) && WideText(at + baseAt, end, &base)
                     : offset(0x10, &baseAt) && AnsiText(at + baseAt, end, &base);
      if (!ok) return Fail("the link information's local path is malformed");
      *target = base + suffix;
    } else if (flags & NetworkRelativeLinkAndPathSuffix) {
      uint32_t netAt = 0;
      if (!offset(0x14, &netAt) || !Has(at + netAt, 20)) return Fail("the link information's share is malformed");
      size_t net = at + netAt;
      uint32_t netSize = U32(net);
      // The share block must lie wholly inside the link information. Its name offset is then
      // checked against the share block's own size.
      if (netSize < 20 || netAt + netSize > infoSize) return Fail("the link information's share is malformed");
      uint32_t nameAt = U32(net + 8);
      std::string share;
      // A share "\\srv\s" with suffix "a\b.exe" gives "\\srv\s\a\b.exe". An empty suffix leaves
      // the share alone.
      if (nameAt >= netSize || !AnsiText(net + nameAt, net + netSize, &share))
        return Fail("the link information's share name is malformed");
      *target = suffix.empty() ? share : share + "\\" + suffix;
    }
    *next = end;
    return true;
  }

  // A counted string: 16-bit count of characters, then the characters.
  bool CountedString(size_t* at, bool unicode, std::string* text, const char* what) {
    if (!Has(*at, 2)) return Fail(std::string("the ") + what + " is cut");
    size_t count = U16(*at);
    // The count is in characters. For example, 5 UTF-16 characters take 10 bytes, so *at moves on
    // by 12.
    size_t bytesNeeded = unicode ? count * 2 : count;
    if (!Has(*at + 2, bytesNeeded)) return Fail(std::string("the ") + what + " runs past the end");
    const uint8_t* chars = bytes + *at + 2;
    *text = unicode ? Utf16LeToUtf8(chars, count, false)
                    : AnsiToUtf8(std::string(reinterpret_cast<const char*>(chars), count));
    // A string ends at its count; some writers count a NUL into it as well.
    *text = text->substr(0, text->find('\0'));
    *at += 2 + bytesNeeded;
    return true;
  }

  // The path the ID list spells: a drive item, then one item per folder and
  // the file, each naming itself after 14 bytes of size, dates and attributes.
  std::string IdListPath(size_t at, size_t end) const {
    std::string path;
    // Stops quietly at a bad item instead of failing, so a damaged ID list only yields a shorter
    // path.
    while (Has(at, 2) && at + 2 <= end) {
      uint16_t itemSize = U16(at);
      if (itemSize < 3 || at + itemSize > end) break;
      uint8_t type = bytes[at + 2];
      std::string name;
      // Only an item of this type sets the path, and it replaces whatever was built before it.
      if ((type & 0x70) == 0x20 && itemSize > 3) {
        AnsiText(at + 3, at + itemSize, &name);
        path = name;
      } else if ((type & 0x70) == 0x30 && itemSize > 14 && !path.empty()) {
        bool ok = (type & 0x04) ? WideText(at + 14, at + itemSize, &name) : AnsiText(at + 14, at + itemSize, &name);
        if (ok && !name.empty()) {
          // Avoids a doubled separator when the drive item's name already ends in a backslash.
          if (path.back() != '\\') path += '\\';
          path += name;
        }
      }
      at += itemSize;
    }
    return path;
  }

  bool Run(ShellLink* link) {
    if (!Has(0, HeaderSize)) return Fail("shorter than a link's header (76 bytes)");
    if (U32(0) != HeaderSize || std::memcmp(bytes + 4, LinkClsid, sizeof LinkClsid) != 0)
      return Fail("not a shell link (no link header)");
    uint32_t flags = U32(20);
    // Reinterprets the unsigned field as signed, so a negative index survives.
    link->iconIndex = static_cast<int32_t>(U32(56));
    size_t at = HeaderSize;
    std::string idListPath;
    // The list's 2-byte size does not count the size field itself, hence the extra 2 bytes.
    if (flags & HasTargetIdList) {
      if (!Has(at, 2)) return Fail("the target ID list is cut");
      size_t listSize = U16(at);
      if (!Has(at + 2, listSize)) return Fail("the target ID list runs past the end");
      idListPath = IdListPath(at + 2, at + 2 + listSize);
      at += 2 + listSize;
    }
    if (flags & HasLinkInfo) {
      // LinkInfo writes the end of the block back into at, so the counted strings start right
      // after it.
      if (!LinkInfo(at, &at, &link->target)) return false;
    }
    bool unicode = (flags & IsUnicode) != 0;
    std::string relative;
    // The order of these five reads is the order the strings follow one another in the file. Each
    // read moves at past its string.
    if ((flags & HasName) && !CountedString(&at, unicode, &link->description, "description")) return false;
    if ((flags & HasRelativePath) && !CountedString(&at, unicode, &relative, "relative path")) return false;
    if ((flags & HasWorkingDir) && !CountedString(&at, unicode, &link->workingDir, "working folder")) return false;
    if ((flags & HasArguments) && !CountedString(&at, unicode, &link->arguments, "arguments")) return false;
    if ((flags & HasIconLocation) && !CountedString(&at, unicode, &link->iconLocation, "icon location"))
      return false;
    // Extra blocks, up to the terminal one (a size below 4); a link may end without it.
    std::string environmentTarget;
    while (Has(at, 4)) {
      uint32_t blockSize = U32(at);
      // A size of 0 to 3 marks the terminal block. A size of 4 to 7 is too short to hold a
      // signature and is rejected.
      if (blockSize < 4) break;
      if (blockSize < 8 || !Has(at, blockSize)) return Fail("an extra data block runs past the end");
      // Prefers the UTF-16 copy at byte 268 and falls back to the ANSI copy in the 260 bytes after
      // the block header.
      if (U32(at + 4) == EnvironmentBlock && blockSize == EnvironmentBlockSize &&
          !WideText(at + 8 + 260, at + blockSize, &environmentTarget))
        AnsiText(at + 8, at + 8 + 260, &environmentTarget);
      at += blockSize;
    }
    // The environment block ranks above the ID list path. The relative path is used only when
    // every other source is empty.
    if (link->target.empty()) link->target = !environmentTarget.empty() ? environmentTarget : idListPath;
    if (link->target.empty()) link->target = relative;
    return true;
  }
};

}  // namespace

// Resets *link first, so any field the link omits reads as empty or zero.
bool ParseShellLink(const uint8_t* bytes, size_t size, ShellLink* link, std::string* error) {
  *link = ShellLink{};
  Reader reader{bytes, size, error};
  return reader.Run(link);
}

bool ReadShellLink(const std::string& path, ShellLink* link, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open it";
    return false;
  }
  // Loads the whole file into memory before parsing.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseShellLink(bytes.data(), bytes.size(), link, error);
}
