#include "startup/installed_record.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/record_container.h"
#include "archive/setup_format.h"
#include "startup/install_table.h"
#include "startup/ui_texts.h"

namespace {

// MAIN is read in chunks of this size; a container that starts in one chunk
// may end in the next.
constexpr DWORD ScanChunk = 16384;

struct ScanBuffers {
  uint8_t chunk[RecordMarkerSize + ScanChunk];
} scanBuffers;

// The installed copy's archive, read for its directory only; in static storage,
// as its transfer engine is too large for the stack.
ArchiveReader installedArchive;

// Where MAIN lies in the file.
struct MainExtent {
  uint32_t offset;
  uint32_t size;
};

bool FindMain(const char* path, MainExtent* main) {
  if (!OpenInputArchive(installedArchive, path)) return false;
  const ArchiveEntry* entry = FindEntry(installedArchive, MainEntryName, FindData);
  // The runtime is stored as it runs: unmasked, not compressed.
  bool found = entry != nullptr && EntryKindOf(*entry) == Stored && EntryMask(*entry) == 0;
  if (found) {
    main->offset = EntryDataOffset(*entry);
    main->size = EntryStoredSize(*entry);
  }
  CloseArchive(installedArchive);
  return found;
}

bool ReadBytes(HANDLE file, uint32_t position, void* buffer, DWORD count) {
  if (SetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return false;
  DWORD read = 0;
  return ReadFile(file, buffer, count, &read, nullptr) && read == count;
}

// The position of the first container in MAIN that the format accepts, and how
// it holds this layout's record; false when there is none.
bool FindContainer(HANDLE file, const MainExtent& main, uint32_t* at, RecordContainerCheck* check) {
  uint32_t done = 0;
  while (done + RecordMarkerSize <= main.size) {
    DWORD count = main.size - done < sizeof scanBuffers.chunk ? main.size - done
                                                              : static_cast<DWORD>(sizeof scanBuffers.chunk);
    if (!ReadBytes(file, main.offset + done, scanBuffers.chunk, count)) return false;
    for (DWORD p = 0; p + RecordMarkerSize <= count; ++p) {
      if (RecordContainerLength(scanBuffers.chunk + p) == 0) continue;
      *at = main.offset + done + p;
      *check = CheckRecordContainer(scanBuffers.chunk + p, main.size - done - p);
      return true;
    }
    if (count < sizeof scanBuffers.chunk) break;
    done += ScanChunk;  // the next chunk starts with this one's last bytes
  }
  return false;
}

// A deciphered record of this layout whose fields a reader can rely on.
bool FieldsHoldTogether(const SetupRecord& record) {
  if (record.FileCount < 0 || record.FileCount > MaxPlannedFiles) return false;
  if (memchr(record.ProductName, '\0', sizeof record.ProductName) == nullptr) return false;
  if (memchr(record.ProductVersion, '\0', sizeof record.ProductVersion) == nullptr) return false;
  // Every file the record counts has a name in the list.
  return record.FileCount == 0 || RecordFileName(record, record.FileCount - 1) != nullptr;
}

}  // namespace

InstalledRecordStatus ReadInstalledRecord(const char* path, SetupRecord* record) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return InstalledRecordStatus::CannotOpen;
  MainExtent main = {};
  if (!FindMain(path, &main)) {
    CloseHandle(file);
    return InstalledRecordStatus::NotASetup;
  }
  uint32_t at = 0;
  RecordContainerCheck check = RecordContainerCheck::NotAContainer;
  InstalledRecordStatus status = InstalledRecordStatus::NoRecord;
  if (FindContainer(file, main, &at, &check)) {
    status = InstalledRecordStatus::UnknownLayout;
    if (check == RecordContainerCheck::ThisLayout && ReadBytes(file, at, record, sizeof(SetupRecord)) &&
        UnlockSetupRecord(record) &&
        FieldsHoldTogether(*record))
      status = InstalledRecordStatus::Read;
  }
  CloseHandle(file);
  return status;
}

TableStatus ReadInstalledFileTable(const char* path, const SetupRecord& record, LoadedFileTable* table) {
  FreeFileTable(table);
  TableMarker marker;
  MarkerKind kind = ReadTableMarker(record.formatMarker, &marker);
  if (kind == MarkerKind::None) return TableStatus::Ok;
  if (kind != MarkerKind::Table) return TableStatus::BadHeader;
  if (!OpenInputArchive(installedArchive, path)) return TableStatus::BadHeader;
  TableStatus status = LoadCarriedFileTable(installedArchive, &marker, table);
  CloseArchive(installedArchive);
  return status;
}

const char* InstalledRecordStatusText(InstalledRecordStatus status) {
  switch (status) {
    case InstalledRecordStatus::Read:
      return RecordReadText;
    case InstalledRecordStatus::CannotOpen:
      return RecordCannotOpenText;
    case InstalledRecordStatus::NotASetup:
      return RecordNotASetupText;
    case InstalledRecordStatus::NoRecord:
      return RecordMissingText;
    case InstalledRecordStatus::UnknownLayout:
      return RecordUnknownLayoutText;
  }
  return "";
}
