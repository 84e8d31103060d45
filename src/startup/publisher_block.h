// The publisher block: who made the product, for the uninstall key's
// Publisher, URLInfoAbout and HelpLink. The runtime carries it as an RCDATA
// resource of fixed size (IDR_PUBLISHER_BLOCK in resource_ids.h) holding its
// build-time values; `mksetup build` writes the manifest's over it in place,
// so the setup and the uninstaller built from its image say the same.
//
// Layout, PublisherBlockSize bytes:
//   offset 0, 4 bytes: PublisherBlockTag, "PUBL"
//   offset 4, the rest: three texts in code page 1252, each ended by a NUL,
//     back to back: the publisher's name (1 to PublisherNameLimit bytes), its
//     web address (0 to PublisherUrlLimit bytes; empty: none), its support
//     address (0 to PublisherUrlLimit bytes; empty: none); zeros after them.
// A block that breaks any of this is not used: the runtime keeps its
// build-time values.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t PublisherBlockSize = 512;
inline constexpr uint8_t PublisherBlockTag[4] = {'P', 'U', 'B', 'L'};
inline constexpr size_t PublisherTextsOffset = 4;
// Bytes of each text without its NUL.
inline constexpr size_t PublisherNameLimit = 63;
inline constexpr size_t PublisherUrlLimit = 199;

static_assert(PublisherTextsOffset + (PublisherNameLimit + 1) + 2 * (PublisherUrlLimit + 1) <= PublisherBlockSize,
              "the longest texts fit the block");

// The block's texts, each NUL-ended in its array.
struct PublisherTexts {
  char name[PublisherNameLimit + 1];
  char url[PublisherUrlLimit + 1];
  char supportUrl[PublisherUrlLimit + 1];
};

// Why a block is not used, in the order DecodePublisherBlock looks.
enum class PublisherBlockFault : uint8_t {
  None,
  WrongSize,     // not PublisherBlockSize bytes
  NoTag,         // the first four bytes are not PublisherBlockTag
  Unterminated,  // a text runs to the end of the block without its NUL
  TooLong,       // a text is longer than its limit
  NoName,        // the publisher's name is empty
};

// Writes texts into block as the layout says. False, with block untouched,
// when a text is longer than its limit or the name is empty.
bool EncodePublisherBlock(const char* name, const char* url, const char* supportUrl,
                          uint8_t (&block)[PublisherBlockSize]);
// Reads the texts of a block of size bytes. None, or the first fault found
// (texts is then untouched).
PublisherBlockFault DecodePublisherBlock(const uint8_t* bytes, size_t size, PublisherTexts* texts);

// The runtime's own publisher: its build-time values until
// UseProgramPublisherBlock accepts the block of its image.
const PublisherTexts& ProgramPublisher();
// Takes the texts of the program's block, read from its resources at start.
// False, with the build-time values kept, when the block is refused.
bool UseProgramPublisherBlock(const uint8_t* bytes, size_t size);
