// The setup record: the product's configuration, stored in the program's data
// as a container (tag, length, PC1-enciphered body) and unlocked once at start.
// The container (tag, length, body) is archive/record_container.h's, the marker
// it replaces archive/setup_format.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/record_container.h"
#include "archive/setup_format.h"

// Layout after unlocking; offsets count from the tag. Every text ends inside its
// slot with a NUL. Integers are little-endian (the program's own byte order).
struct SetupRecord {
  uint32_t tag;                    // 0: SetupRecordTag
  int32_t length;                  // 4: body bytes, 1..2047; 1052 for this layout
  uint8_t formatMarker[20];        // 8: all zero (format 1), or the file table's marker (archive/file_table.h)
  char FileNames[512];             // 28: FileCount names, each NUL-ended, back to back
  char ProductName[32];            // 540
  char ProductVersion[8];          // 572
  char TitleTexts[3][64];          // 580: not shown by any screen
  char ProductFolder[64];          // 772: Program Files subfolder and Programs group
  char GroupSubfolder[64];         // 836: optional folder inside the group; empty = none
  char ProductWindowClass[32];     // 900: class of the running product's windows
  char SamplesLabel[40];           // 932: empty = no samples sentence in the finish text
  char StartupArgs[16];            // 972: '|' first = no Startup shortcut
  char UninstallShortcutFormat[16];  // 988: one "%s" (the product name)
  char ProgressTextFormat[32];     // 1004: one "%s" (the product name)
  int32_t FileCount;               // 1036
  uint32_t BackgroundColor;        // 1040: COLORREF 0x00BBGGRR
  uint32_t SecondColor;            // 1044: no reader
  int32_t ProgressRange;           // 1048: upper end of the progress bar
  int32_t DesktopShortcut;         // 1052: 1 = desktop shortcuts for program files
  uint32_t ProductOptions;         // 1056: RecordOption bits; every other bit zero
};

// Bits of ProductOptions. A record from before them holds zero here: no option.
// The main program's one run after the install: moved to ProductUnpackName and
// started with ProductUnpackOption (startup/product_program.h).
inline constexpr uint32_t RecordOptionUnpackRun = 1u << 0;

static_assert(offsetof(SetupRecord, tag) == 0);
static_assert(offsetof(SetupRecord, length) == 4);
static_assert(offsetof(SetupRecord, formatMarker) == 8);
static_assert(offsetof(SetupRecord, FileNames) == 28);
static_assert(offsetof(SetupRecord, ProductName) == 540);
static_assert(offsetof(SetupRecord, ProductVersion) == 572);
static_assert(offsetof(SetupRecord, TitleTexts) == 580);
static_assert(offsetof(SetupRecord, ProductFolder) == 772);
static_assert(offsetof(SetupRecord, GroupSubfolder) == 836);
static_assert(offsetof(SetupRecord, ProductWindowClass) == 900);
static_assert(offsetof(SetupRecord, SamplesLabel) == 932);
static_assert(offsetof(SetupRecord, StartupArgs) == 972);
static_assert(offsetof(SetupRecord, UninstallShortcutFormat) == 988);
static_assert(offsetof(SetupRecord, ProgressTextFormat) == 1004);
static_assert(offsetof(SetupRecord, FileCount) == 1036);
static_assert(offsetof(SetupRecord, BackgroundColor) == 1040);
static_assert(offsetof(SetupRecord, SecondColor) == 1044);
static_assert(offsetof(SetupRecord, ProgressRange) == 1048);
static_assert(offsetof(SetupRecord, DesktopShortcut) == 1052);
static_assert(offsetof(SetupRecord, ProductOptions) == 1056);
static_assert(sizeof(SetupRecord) == 1060);
static_assert(sizeof(SetupRecord) == RecordContainerSize);

// A text field of the record as a string in text, which holds one byte more
// than the field: the field up to its NUL, or the whole field when a damaged
// record lacks one. Returns text.
template <size_t Size>
const char* RecordText(const char (&field)[Size], char (&text)[Size + 1]) {
  size_t length = strnlen(field, Size);
  memcpy(text, field, length);
  text[length] = '\0';
  return text;
}

// Deciphers the container's body in place under DefaultRecordKey. False when the
// tag or the length is refused (the container is then untouched).
bool UnlockSetupRecord(void* container);

// The program's own record, at a fixed place in its initialized data. Until the
// packager writes the container over it, it holds the record marker; the
// start-up unlocks it in place, and from then on it is only read.
const SetupRecord& ProgramRecord();
// The same record for the code that fills it: the start-up's unlock, and tests
// that run the runtime's code in their own process with a record of their own.
SetupRecord& WritableProgramRecord();
