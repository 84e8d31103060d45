// The record as the packager writes it: every field at its place in the
// layout the runtime reads, sealed under the record key, and read back.
#include <gtest/gtest.h>

#include <cstring>

#include "manifest/record_codec.h"
#include "startup/setup_record.h"

namespace {

// Every text slot is set except titles[1], so the tests can show that an unset title reads back as
// the empty string; the three file names give a FileCount of 3 without any count being set.
RecordFields SampleFields() {
  RecordFields f;
  f.fileNames = {"Uninst.exe", "Cindervane.exe", "Readme.txt"};
  f.productName = "Cindervane";
  f.productVersion = "1.0";
  f.titles[0] = "first title";
  f.titles[2] = "third title";
  f.productFolder = "Brenvaldt";
  f.groupSubfolder = "Cindervane";
  f.productWindowClass = "CindervaneWindow";
  f.samplesLabel = "Cindervane samples";
  f.startupArgs = "-tray";
  f.uninstallShortcutFormat = "Uninstall %s";
  f.progressTextFormat = "Installing %s";
  f.backgroundColor = 0x00AA8056;
  f.progressRange = 123456;
  f.desktopShortcut = 1;
  f.productOptions = RecordOptionUnpackRun;
  return f;
}

TEST(RecordCodec, FieldsLandWhereTheRuntimeReadsThem) {
  uint8_t body[RecordBodySize];
  ASSERT_TRUE(EncodeRecordBody(SampleFields(), body));
  // The runtime reads the unlocked container in place through SetupRecord.
  SetupRecord record;
  // The container must be exactly one SetupRecord long, because the memcpy below copies sizeof
  // record bytes out of it; the assert guards that copy.
  std::vector<uint8_t> container(RecordContainerSize);
  SealRecordContainer(body, container.data());
  ASSERT_EQ(container.size(), sizeof record);
  std::memcpy(&record, container.data(), sizeof record);
  // Tag and length read correctly before UnlockSetupRecord runs, so the header ahead of the body
  // is not enciphered while the body is.
  EXPECT_EQ(record.tag, SetupRecordTag);
  EXPECT_EQ(record.length, SetupRecordBodySize);
  // The body starts at byte 8 of the container; DecodingNamesDamage subtracts the same 8 from the
  // SetupRecord offsets.
  EXPECT_NE(std::memcmp(container.data() + 8, body, RecordBodySize), 0) << "the body is enciphered";
  ASSERT_TRUE(UnlockSetupRecord(&record));
  // FileNames is a run of NUL-ended names closed by an empty one: 10+1, 14+1 and 10+1 bytes, then
  // one more NUL, 38 in all.
  EXPECT_EQ(std::memcmp(record.FileNames, "Uninst.exe\0Cindervane.exe\0Readme.txt\0\0", 38), 0);
  EXPECT_STREQ(record.ProductName, "Cindervane");
  EXPECT_STREQ(record.ProductVersion, "1.0");
  EXPECT_STREQ(record.TitleTexts[0], "first title");
  EXPECT_STREQ(record.TitleTexts[1], "");
  EXPECT_STREQ(record.TitleTexts[2], "third title");
  EXPECT_STREQ(record.ProductFolder, "Brenvaldt");
  EXPECT_STREQ(record.GroupSubfolder, "Cindervane");
  EXPECT_STREQ(record.ProductWindowClass, "CindervaneWindow");
  EXPECT_STREQ(record.SamplesLabel, "Cindervane samples");
  EXPECT_STREQ(record.StartupArgs, "-tray");
  EXPECT_STREQ(record.UninstallShortcutFormat, "Uninstall %s");
  EXPECT_STREQ(record.ProgressTextFormat, "Installing %s");
  EXPECT_EQ(record.FileCount, 3);
  EXPECT_EQ(record.BackgroundColor, 0x00AA8056u);
  EXPECT_EQ(record.ProgressRange, 123456);
  EXPECT_EQ(record.DesktopShortcut, 1);
  const uint8_t zeros[20] = {};
  EXPECT_EQ(std::memcmp(record.formatMarker, zeros, 20), 0) << "fields no one reads are zero";
  EXPECT_EQ(record.SecondColor, 0u);
  EXPECT_EQ(record.ProductOptions, RecordOptionUnpackRun);
}

TEST(RecordCodec, ContainerOpensBackToTheSameFields) {
  uint8_t body[RecordBodySize];
  ASSERT_TRUE(EncodeRecordBody(SampleFields(), body));
  std::vector<uint8_t> container(RecordContainerSize);
  SealRecordContainer(body, container.data());
  uint8_t opened[RecordBodySize];
  // OpenRecordContainer is given the container's size and deciphers into a separate buffer of body
  // size; DecodeRecordBody then lists anything wrong in problems instead of failing.
  ASSERT_TRUE(OpenRecordContainer(container.data(), container.size(), opened));
  std::vector<std::string> problems;
  RecordFields back = DecodeRecordBody(opened, &problems);
  EXPECT_TRUE(problems.empty());
  RecordFields want = SampleFields();
  EXPECT_EQ(back.fileNames, want.fileNames);
  // RecordTextSlots pairs each text field's member pointer with its key, so one loop compares
  // every slot and a mismatch names the key.
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    EXPECT_EQ(back.*RecordTextSlots[i].field, want.*RecordTextSlots[i].field) << RecordTextSlots[i].key;
  EXPECT_EQ(back.titles[2], want.titles[2]);
  EXPECT_EQ(back.backgroundColor, want.backgroundColor);
  EXPECT_EQ(back.progressRange, want.progressRange);
  EXPECT_EQ(back.desktopShortcut, want.desktopShortcut);
  EXPECT_EQ(back.productOptions, want.productOptions);
}

// The limits count each text's closing NUL: a 32-byte name slot holds 31 characters, the 8-byte
// version 7 and a 64-byte title 63. File names count one NUL each, so 301 plus 212 bytes is 513
// and is refused, while 301 plus 211 is exactly 512.
TEST(RecordCodec, RefusesWhatDoesNotFit) {
  uint8_t body[RecordBodySize];
  struct Case {
    const char* label;
    void (*edit)(RecordFields*);
  } cases[] = {
      {"name of 32 bytes", [](RecordFields* f) { f->productName = std::string(32, 'n'); }},
      {"version of 8 bytes", [](RecordFields* f) { f->productVersion = "12345678"; }},
      {"title of 64 bytes", [](RecordFields* f) { f->titles[1] = std::string(64, 't'); }},
      {"names of 513 bytes", [](RecordFields* f) { f->fileNames = {std::string(300, 'a'), std::string(211, 'b')}; }},
      {"a NUL inside a text", [](RecordFields* f) { f->samplesLabel = std::string("a\0b", 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordFields f = SampleFields();
    c.edit(&f);
    EXPECT_FALSE(EncodeRecordBody(f, body));
  }
  RecordFields full = SampleFields();
  full.fileNames = {std::string(300, 'a'), std::string(210, 'b')};
  EXPECT_TRUE(EncodeRecordBody(full, body)) << "512 bytes of names fit exactly";
}

TEST(RecordCodec, DecodingNamesDamage) {
  uint8_t body[RecordBodySize];
  ASSERT_TRUE(EncodeRecordBody(SampleFields(), body));
  // The body begins 8 bytes into SetupRecord, so each body offset is the field's offset minus 8.
  const size_t nameAt = offsetof(SetupRecord, ProductName) - 8;
  const size_t countAt = offsetof(SetupRecord, FileCount) - 8;
  const size_t namesAt = offsetof(SetupRecord, FileNames) - 8;
  std::memset(body + nameAt, 'x', 32);
  // Byte 37 is the empty name that closes the list; from there to the end of the 512-byte slot is
  // overwritten.
  std::memset(body + namesAt + 37, 'y', 512 - 37);  // after the three names
  // Only the count's first byte is written; the expected problem below reads the count as 200.
  body[countAt] = 200;
  std::vector<std::string> problems;
  RecordFields f = DecodeRecordBody(body, &problems);
  // Damage is reported, not refused: two problems in field order, and the decoder still returns
  // all 32 name bytes and the three names it found.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "product.name does not end inside its 32-byte slot");
  EXPECT_EQ(problems[1], "FileCount is 200 but FileNames holds only 3 names");
  EXPECT_EQ(f.productName, std::string(32, 'x'));
  EXPECT_EQ(f.fileNames.size(), 3u);
}

}  // namespace
