// The reading side of mksetup: a setup program opened as the runtime opens it
// (its directory found from the end of the file, entries read by the runtime's
// own archive layer) and its record found and deciphered, for the commands
// that look into a built setup.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "manifest/record_codec.h"
#include "packaging/version_info.h"
#include "startup/publisher_block.h"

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
  // The same record as the runtime holds it once unlocked (valid when recordFound).
  SetupRecord programRecord = {};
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

// Reads the setup a command works on; false, with the reason printed, when the
// file is no setup or (for commands that need it) its MAIN holds no record.
bool ReadSetupFor(const std::string& path, bool needsRecord, SetupContents* setup, std::ostream& err);

// Reads count bytes at offset straight from the file, beside the archive layer.
bool ReadRaw(const std::string& path, uint64_t offset, uint64_t count, std::vector<uint8_t>* bytes);

// The record's file name for an entry "File<i>", or "".
std::string FileNameOfEntry(const SetupContents& setup, const std::string& entry);
// The folder file index installs into: "Samples" or ".".
const char* FolderOf(size_t index);

// The version resource of the program image a setup carries as MAIN (which
// is also the head of the file, the program Windows runs).
bool ReadSetupVersion(const SetupContents& setup, VersionInfo* info);
// The program image a setup carries as MAIN; false when it has none.
bool ReadMainImage(const SetupContents& setup, std::vector<uint8_t>* image);
// The publisher block of MAIN's image; false when it has no sound one.
bool ReadSetupPublisher(const SetupContents& setup, PublisherTexts* texts);
// "1.2.3.4" of the file version.
std::string FourPartVersion(const VersionInfo& info);

// One installer of a winget fragment: the scope, the switch that chooses it
// (empty: the setup offers this scope only) and the rights it needs.
struct WingetInstaller {
  std::string scope;        // "user" or "machine"
  std::string scopeSwitch;  // InstallerSwitches' Custom
  std::string elevation;    // ElevationRequirement; empty: none
};
// The installers of a setup whose table marker has markerFlags: one per scope
// it offers, so that a package manager installs in the scope of its choice.
std::vector<WingetInstaller> WingetInstallersOf(uint16_t markerFlags);
