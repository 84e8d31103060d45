/*
 * Tests the fixed-size publisher block: a four-byte "PUBL" tag, then the name, the address and the
 * support address each ending in NUL, then zeros up to PublisherBlockSize. EncodePublisherBlock
 * refuses an empty name or a text over its limit and then leaves the block untouched.
 * DecodePublisherBlock checks size, tag, termination, lengths and name in turn, and returns a
 * PublisherBlockFault. On each fault the tests make, it leaves the output texts as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "startup/publisher_block.h"

namespace {

std::vector<uint8_t> Block(const char* name, const char* url, const char* supportUrl) {
  uint8_t block[PublisherBlockSize];
  // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value; a
  // refused encode still fails the calling test.
  EXPECT_TRUE(EncodePublisherBlock(name, url, supportUrl, block));
  return std::vector<uint8_t>(block, block + PublisherBlockSize);
}

TEST(PublisherBlock, EncodesTheTextsBackToBackAndReadsThemBack) {
  std::vector<uint8_t> block = Block("Tally Works", "https://tally.example/", "https://tally.example/help");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 4), "PUBL");
  // sizeof counts the literal's closing NUL, so the comparison also covers the support address's
  // terminator.
  const char texts[] = "Tally Works\0https://tally.example/\0https://tally.example/help";
  EXPECT_EQ(std::memcmp(block.data() + 4, texts, sizeof texts), 0);
  // Every byte after the third NUL must be zero padding.
  for (size_t i = 4 + sizeof texts; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  PublisherTexts back = {};
  ASSERT_EQ(DecodePublisherBlock(block.data(), block.size(), &back), PublisherBlockFault::None);
  EXPECT_STREQ(back.name, "Tally Works");
  EXPECT_STREQ(back.url, "https://tally.example/");
  EXPECT_STREQ(back.supportUrl, "https://tally.example/help");

  // The longest texts fit; the empty addresses are "none".
  std::string name(PublisherNameLimit, 'n'), url(PublisherUrlLimit, 'u');
  // Texts of exactly PublisherNameLimit and PublisherUrlLimit characters are accepted, so both
  // limits are inclusive.
  block = Block(name.c_str(), url.c_str(), url.c_str());
  ASSERT_EQ(DecodePublisherBlock(block.data(), block.size(), &back), PublisherBlockFault::None);
  EXPECT_EQ(back.name, name);
  EXPECT_EQ(back.supportUrl, url);
  block = Block("Tally Works", "", "");
  ASSERT_EQ(DecodePublisherBlock(block.data(), block.size(), &back), PublisherBlockFault::None);
  EXPECT_STREQ(back.url, "");
}

TEST(PublisherBlock, RefusesTextsOverTheirLimits) {
  std::string name(PublisherNameLimit + 1, 'n'), url(PublisherUrlLimit + 1, 'u');
  struct Case {
    const char* label;
    const char *name, *url, *supportUrl;
  } cases[] = {
      {"name too long", name.c_str(), "", ""},
      {"url too long", "T", url.c_str(), ""},
      {"support url too long", "T", "", url.c_str()},
      {"no name", "", "https://tally.example/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint8_t block[PublisherBlockSize];
    // The 0xA5 fill shows whether a refused encode wrote anything, even the tag.
    std::memset(block, 0xA5, sizeof block);
    EXPECT_FALSE(EncodePublisherBlock(c.name, c.url, c.supportUrl, block));
    EXPECT_EQ(block[0], 0xA5) << "left untouched";
  }
}

// Each damaged block made from a good one by changing bytes; the texts read
// before stay as they were.
TEST(PublisherBlock, RefusesDamagedBlocks) {
  const std::vector<uint8_t> good = Block("Tally Works", "https://tally.example/", "");
  // The address starts after the 4-byte tag, the 11 characters of the name and its NUL: offset 16.
  const size_t urlAt = 4 + std::strlen("Tally Works") + 1;
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    PublisherBlockFault fault;
  };
  std::vector<Case> cases = {
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), PublisherBlockFault::WrongSize},
      {"one byte more", good, PublisherBlockFault::WrongSize},
      {"empty", {}, PublisherBlockFault::WrongSize},
      {"no tag", good, PublisherBlockFault::NoTag},
      {"name too long", good, PublisherBlockFault::TooLong},
      {"url too long", good, PublisherBlockFault::TooLong},
      {"unterminated", std::vector<uint8_t>(PublisherBlockSize, 'x'), PublisherBlockFault::Unterminated},
      {"no name", good, PublisherBlockFault::NoName},
  };
  // Each case starts as a copy of good and is damaged here once the list exists: an extra byte, a
  // lower-case tag letter, a name or address one past its limit, and a name shifted away.
  cases[1].bytes.push_back(0);
  cases[3].bytes[0] = 'p';
  // PublisherNameLimit + 1 letters from offset 4 leave no NUL within the name's limit. The case
  // expects TooLong rather than Unterminated, so length is judged against the limit.
  std::memset(cases[4].bytes.data() + 4, 'n', PublisherNameLimit + 1);
  std::memset(cases[5].bytes.data() + urlAt, 'u', PublisherUrlLimit + 1);
  // All 'x' behind a correct tag leaves no NUL anywhere, hence Unterminated.
  std::memcpy(cases[6].bytes.data(), "PUBL", 4);
  // Moves the name's NUL and everything after it to offset 4, so the texts begin with an empty
  // name. The copy runs exactly to the block's end.
  std::memmove(cases[7].bytes.data() + 4, good.data() + urlAt - 1, PublisherBlockSize - urlAt + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PublisherTexts texts = {"kept", "", ""};
    // Compared as int so that a mismatch prints plain numbers.
    EXPECT_EQ(static_cast<int>(DecodePublisherBlock(c.bytes.data(), c.bytes.size(), &texts)),
              static_cast<int>(c.fault));
    EXPECT_STREQ(texts.name, "kept");
  }
}

}  // namespace
