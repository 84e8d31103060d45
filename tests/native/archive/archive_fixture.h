// Shared pieces of the archive tests: a scratch folder per test, file helpers,
// archives written with the writer, and one-byte edits of a written directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"

using Bytes = std::vector<uint8_t>;

// Deterministic filler: byte i of a pattern with the given seed.
Bytes Pattern(size_t size, uint32_t seed);
Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);
bool PathExists(const std::string& path);
Bytes Xored(Bytes bytes, uint8_t mask);
// The 8 marker bytes, put together at run time (tests are not the runtime).
Bytes MarkerBytes();

// One entry of an archive written by WriteArchive.
struct EntrySpec {
  std::string name;
  Bytes data;
  uint32_t flags = 0;   // AddMemoryEntry flags (a mask byte, MarkCompressed, ...)
  bool isInline = false;
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes an archive of the entries with CreateOutputArchive, the adders and CloseArchive.
  void WriteArchive(const std::string& path, const std::vector<EntrySpec>& entries);
  // Opens path with reader_; it is closed after the test.
  bool Open(const std::string& path);
  bool CreateOutput(const std::string& path);
  void CloseOutput();
  void CloseInput();

  std::string dir_;
  // The test's own reader and writer (the fixture lives on the heap).
  ArchiveReader reader_;
  ArchiveWriter writer_;
};

// Deciphers the last count records of an archive file's bytes, lets edit change
// entry k's plain record, and enciphers them again: a damaged archive made from a
// good one. Entry k is the k-th added, record count-1-k of the directory.
template <typename Edit>
void EditDirectory(Bytes& file, int32_t count, Edit edit);
void DecipherDirectory(Bytes& file, int32_t count, const char* key);
void EncipherDirectory(Bytes& file, int32_t count, const char* key);

template <typename Edit>
void EditDirectory(Bytes& file, int32_t count, Edit edit) {
  DecipherDirectory(file, count, nullptr);
  uint8_t* first = file.data() + file.size() - static_cast<size_t>(count) * ArchiveEntrySize;
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* at = first + (count - 1 - k) * ArchiveEntrySize;
    ArchiveEntry e;
    std::memcpy(e.bytes, at, ArchiveEntrySize);
    edit(k, e);
    std::memcpy(at, e.bytes, ArchiveEntrySize);
  }
  EncipherDirectory(file, count, nullptr);
}
