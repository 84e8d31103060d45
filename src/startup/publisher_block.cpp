/*
 * Writes the three publisher texts into the fixed-size tagged block and reads them back. Decoding
 * checks the size, the tag, each text's NUL and limit, and that the name is not empty. It fills a
 * local copy and hands it over only when every check passes, so a refused block leaves the
 * caller's texts as they were.
 */
#include "startup/publisher_block.h"

#include <cstring>

namespace {

// The length of the NUL-ended text at bytes[at..size), or size - at when it
// has no NUL there.
size_t TextLength(const uint8_t* bytes, size_t at, size_t size) {
  size_t length = 0;
  while (at + length < size && bytes[at + length] != 0) ++length;
  return length;
}

}  // namespace

bool EncodePublisherBlock(const char* name, const char* url, const char* supportUrl,
                          uint8_t (&block)[PublisherBlockSize]) {
  const char* const texts[3] = {name, url, supportUrl};
  const size_t limits[3] = {PublisherNameLimit, PublisherUrlLimit, PublisherUrlLimit};
  // Every check runs before the memset, so a refused call leaves block untouched.
  for (int i = 0; i < 3; ++i)
    if (strlen(texts[i]) > limits[i]) return false;
  if (name[0] == '\0') return false;
  memset(block, 0, PublisherBlockSize);
  memcpy(block, PublisherBlockTag, sizeof PublisherBlockTag);
  size_t at = PublisherTextsOffset;
  for (const char* text : texts) {
    size_t length = strlen(text);
    memcpy(block + at, text, length);
    // The static_assert in the header proves that even the longest three texts and their NULs fit.
    at += length + 1;  // the NUL is already there
  }
  return true;
}

PublisherBlockFault DecodePublisherBlock(const uint8_t* bytes, size_t size, PublisherTexts* texts) {
  if (size != PublisherBlockSize) return PublisherBlockFault::WrongSize;
  if (memcmp(bytes, PublisherBlockTag, sizeof PublisherBlockTag) != 0) return PublisherBlockFault::NoTag;
  PublisherTexts read;
  char* const into[3] = {read.name, read.url, read.supportUrl};
  const size_t limits[3] = {PublisherNameLimit, PublisherUrlLimit, PublisherUrlLimit};
  size_t at = PublisherTextsOffset;
  for (int i = 0; i < 3; ++i) {
    size_t length = TextLength(bytes, at, size);
    // For example, 508 bytes at offset 4 with no NUL give 4 + 508 = 512, which is not below the
    // size, so the result is Unterminated.
    if (at + length >= size) return PublisherBlockFault::Unterminated;
    if (length > limits[i]) return PublisherBlockFault::TooLong;
    memcpy(into[i], bytes + at, length);
    into[i][length] = '\0';
    at += length + 1;
  }
  if (read.name[0] == '\0') return PublisherBlockFault::NoName;
  *texts = read;
  return PublisherBlockFault::None;
}
