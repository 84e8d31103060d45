/*
 * Shared helpers for the archive tests: deterministic filler bytes, whole-file reads and writes, a
 * scratch folder made fresh for each test, and thin wrappers over the fixture's reader and writer.
 * SetUp creates a uniquely named temporary folder, and tests write archives into it with
 * WriteArchive or CreateOutput, then open them with Open. TearDown closes both archives, clears
 * the reader's shared destination and deletes the folder. CryptDirectory deciphers or enciphers
 * the trailing directory records in place, which EditDirectory uses around its edits.
 */
#include "native/archive/archive_fixture.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  // A linear congruential generator seeded from the seed; each byte is bits 16..23 of the state,
  // so the same size and seed always give the same bytes.
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

Bytes ReadWholeFile(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened yields an empty vector, the same result as an empty file.
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  // An empty vector is not written at all, so the file is still created but stays empty.
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

Bytes Xored(Bytes bytes, uint8_t mask) {
  for (auto& b : bytes) b ^= mask;
  return bytes;
}

Bytes MarkerBytes() {
  Bytes marker(RecordMarkerSize);
  StoreLe32(marker.data(), RecordMarkerFirstWord);
  StoreLe32(marker.data() + 4, RecordMarkerSecondWord);
  return marker;
}

void ArchiveTest::SetUp() {
#ifdef _WIN32
  int process = _getpid();
#else
  int process = getpid();
#endif
  // Static, so the count keeps rising across tests in one process; together with the process id it
  // keeps folder names distinct.
  static int serial = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::error_code error;
  do {
    dir_ = (base / ("archive_test_" + std::to_string(process) + "_" + std::to_string(++serial)))
               .generic_string();
  } while (!std::filesystem::create_directory(dir_, error) && !error);
  ASSERT_FALSE(error) << dir_;
}

void ArchiveTest::TearDown() {
  // Both archives are closed first, so no file in the folder is still held open when it is
  // removed.
  CloseInput();
  CloseOutput();
  SetSharedDestination(reader_, nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ArchiveTest::WriteArchive(const std::string& path, const std::vector<EntrySpec>& entries) {
  ASSERT_TRUE(CreateOutput(path)) << path;
  for (const auto& e : entries) {
    if (e.isInline) {
      ASSERT_TRUE(AddInlineEntry(writer_, e.name.c_str(), e.data.data(), static_cast<int32_t>(e.data.size())))
          << e.name;
    } else {
      ASSERT_TRUE(AddMemoryEntry(writer_, e.data.data(), static_cast<uint32_t>(e.data.size()), e.name.c_str(),
                                 e.flags))
          << e.name;
    }
  }
  CloseOutput();
}

bool ArchiveTest::Open(const std::string& path) { return OpenInputArchive(reader_, path.c_str()); }

bool ArchiveTest::CreateOutput(const std::string& path) { return CreateOutputArchive(writer_, path.c_str()); }

void ArchiveTest::CloseOutput() { CloseArchive(writer_); }

void ArchiveTest::CloseInput() { CloseArchive(reader_); }

namespace {
void CryptDirectory(Bytes& file, int32_t count, const char* key, Pc1Direction direction) {
  ASSERT_GE(file.size(), static_cast<size_t>(count) * ArchiveEntrySize);
  // The directory is the last count records of the file; with count 5, that is the final 5 *
  // ArchiveEntrySize bytes.
  uint8_t* first = file.data() + file.size() - static_cast<size_t>(count) * ArchiveEntrySize;
  Pc1Stream cipher;
  // A null key means DirectoryKey, which is what EditDirectory passes.
  Pc1SetKey(cipher, key != nullptr ? key : DirectoryKey);
  Pc1Crypt(cipher, first, count * static_cast<int32_t>(ArchiveEntrySize), direction);
}
}  // namespace

void DecipherDirectory(Bytes& file, int32_t count, const char* key) {
  CryptDirectory(file, count, key, Pc1Direction::Decipher);
}

void EncipherDirectory(Bytes& file, int32_t count, const char* key) {
  CryptDirectory(file, count, key, Pc1Direction::Encipher);
}
