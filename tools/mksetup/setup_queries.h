// The reading side of mksetup: a setup program opened as the runtime opens it
// (its directory found from the end of the file, entries read and decoded by
// the runtime's own archive layer and block stream), and the checks of verify.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record_codec.h"

struct SetupEntry {
  std::string name;
  uint8_t kind = 0;
  uint8_t mask = 0;
  uint32_t offset = 0;
  uint32_t storedSize = 0;
  uint32_t unpackedSize = 0;
  int32_t recordPosition = -1;
  int inlineLength = -1;  // an inline entry's data bytes
};

struct SetupContents {
  std::string path;
  uint64_t fileSize = 0;
  // Where the archive ends: the file's end, or in front of the certificate
  // table of a signed setup (certificateSize 0: not signed).
  uint64_t archiveEnd = 0;
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;
  bool hasIntegrity = false;
  bool integrityMatches = false;
  std::vector<SetupEntry> entries;  // in the order they were added
  bool recordFound = false;
  uint32_t recordOffset = 0;        // of the container in MAIN's data
  RecordFields record;
  std::vector<std::string> recordProblems;
};

// Opens path as the runtime does and reads its directory and its record. False,
// with *error saying why, when it is not a setup archive.
bool ReadSetup(const std::string& path, SetupContents* setup, std::string* error);

// "signed: certificate table of N bytes at offset X; the archive ends at Y",
// or "" for an unsigned setup.
std::string SignatureLine(const SetupContents& setup);

// The file index of an entry named "File<i>" (i from 1), or -1.
int FileIndexOfEntry(const std::string& name);

// Gives the bytes an entry should decode to, or false when there is nothing to
// compare it with.
using ExpectedBytes = std::function<bool(const SetupEntry& entry, std::vector<uint8_t>* bytes)>;

// Every check of `mksetup verify`: the directory, each entry's place, every
// block of every compressed entry, each entry decoded through the runtime's
// block stream against its directory sizes (and against expected, when given),
// the record's fields, the file entries it names, the progress range and the
// images. Returns the problems found, each naming the entry or the key.
std::vector<std::string> VerifySetup(const std::string& path, const ExpectedBytes& expected = nullptr);
