/*
 * Opens a setup with the archive reader only to query it, either where an entry's stored data lie
 * or how many directory entries there are, and closes it again. The rewrite then edits just the
 * byte copy: it deciphers the directory at the file's end with the directory key, drops the first
 * record on disk, writes count − 1 and enciphers the rest back.
 */
#include "integrity_support.h"

#include <cstdint>
#include <memory>

#include "archive/archive.h"
#include "codec/pc1_cipher.h"

bool EntryData(const std::string& setup, const char* name, uint32_t* offset, uint32_t* size) {
  auto archive = std::make_unique<ArchiveReader>();
  if (!OpenInputArchive(*archive, setup.c_str())) return false;
  const ArchiveEntry* entry = FindEntry(*archive, name, FindData);
  bool found = entry != nullptr;
  if (found) {
    *offset = EntryDataOffset(*entry);
    *size = EntryStoredSize(*entry);
  }
  CloseArchive(*archive);
  return found;
}

std::vector<char> WithoutIntegrityEntry(std::vector<char> bytes, const std::string& path) {
  auto archive = std::make_unique<ArchiveReader>();
  int32_t count = OpenInputArchive(*archive, path.c_str()) ? InputEntryCount(*archive) : 0;
  CloseArchive(*archive);
  // A setup that did not open, or one with fewer than two entries, comes back unchanged.
  if (count < 2) return bytes;
  size_t length = static_cast<size_t>(count) * ArchiveEntrySize;
  uint8_t* directory = reinterpret_cast<uint8_t*>(bytes.data() + bytes.size() - length);
  Pc1Stream cipher;
  Pc1SetKey(cipher, DirectoryKey);
  Pc1Crypt(cipher, directory, static_cast<int32_t>(length), Pc1Direction::Decipher);
  std::vector<uint8_t> rest(directory + ArchiveEntrySize, directory + length);
  rest[rest.size() - ArchiveEntrySize] = static_cast<uint8_t>(count - 1);  // entry 0 holds the count
  // The key is set again so that enciphering restarts the stream, just as the deciphering did.
  Pc1SetKey(cipher, DirectoryKey);
  Pc1Crypt(cipher, rest.data(), static_cast<int32_t>(rest.size()), Pc1Direction::Encipher);
  bytes.resize(bytes.size() - length);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}
