// The setup record as the packager sees it: the field values in plain C++ types,
// and their encoding into the 1052-byte body that follows the container's tag
// and length (layout in startup/setup_record.h). Encode and decode sit side by
// side in record_codec.cpp; the container itself is archive/record_container.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/setup_record.h"

inline constexpr size_t RecordBodySize = static_cast<size_t>(SetupRecordBodySize);

// The values of the record's fields. Texts are ANSI (code page 1252) bytes.
struct RecordFields {
  std::vector<std::string> fileNames;
  std::string productName;
  std::string productVersion;
  std::string titles[3];
  std::string productFolder;
  std::string groupSubfolder;
  std::string productWindowClass;
  std::string samplesLabel;
  std::string startupArgs;
  std::string uninstallShortcutFormat;
  std::string progressTextFormat;
  uint32_t backgroundColor = 0;
  int32_t progressRange = 0;
  int32_t desktopShortcut = 0;
  uint32_t productOptions = 0;  // RecordOption bits
  // The file table's marker (all zero: format 1), and whether the record
  // belongs to a file table: then it lists the uninstaller alone.
  uint8_t formatMarker[sizeof(SetupRecord::formatMarker)] = {};
  bool fileTable = false;
};

// One text slot of the record: its key in a manifest, where it lies in the body
// and its size with the NUL.
struct RecordTextSlot {
  const char* key;
  size_t bodyOffset;
  size_t size;
  std::string RecordFields::*field;
};
// The text slots in record order (titles and FileNames are handled apart).
extern const RecordTextSlot RecordTextSlots[];
extern const size_t RecordTextSlotCount;
inline constexpr size_t TitleSlotSize = sizeof(SetupRecord::TitleTexts[0]);
inline constexpr size_t FileNamesSize = sizeof(SetupRecord::FileNames);

// Bytes the file names take in FileNames, each with its NUL.
size_t FileNamesBytes(const std::vector<std::string>& names);

// Writes the fields into a plain body. False when a text does not fit its slot
// with its NUL or the names do not fit FileNames (the manifest checks come first,
// so this is a last guard). Bytes no reader uses are written as zero.
bool EncodeRecordBody(const RecordFields& fields, uint8_t body[RecordBodySize]);
// Reads a plain body. Every problem (a text without its NUL, a file count that
// the names do not bear out) is added to problems; what can be read is read.
RecordFields DecodeRecordBody(const uint8_t body[RecordBodySize], std::vector<std::string>* problems);
