#include "engine/uninstall_key.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/file_calls.h"
#include "engine/run_scope.h"
#include "platform/unicode_text.h"
#include "startup/publisher_block.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

// The uninstall command: a quoted installed path always fits, and so does its
// quiet form with the switch.
constexpr int UninstallCommandSize = InstallPathSize + 4;
const char QuietSwitch[] = " /VERYSILENT";
constexpr int QuietCommandSize = UninstallCommandSize + sizeof QuietSwitch;
// The icon reference: a quoted installed path and ",0".
constexpr int DisplayIconSize = InstallPathSize + 4;

// The installed path of file index of table, or null when it has none.
const char* ReadyPath(const InstallTable& table, int index) {
  if (index < 0 || index >= table.fileCount || table.files[index].status != PlannedFileStatus::Ready) return nullptr;
  return table.files[index].path;
}

// Sets a value of a key under the run's root, creating the key; true if
// set. A refused write is logged; the caller logs what it set.
bool SetMachineValue(const char* keyPath, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
  HKEY key;
  // Setting values is all this needs; no wider access is asked for.
  if (RegCreateKeyExA(UninstallRoot(), keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG status = RegSetValueExA(key, valueName, 0, type, data, size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    LogFailure(LogRegistryNotSet, valueName, static_cast<DWORD>(status));
    return false;
  }
  return true;
}

// Sets a string value that holds a path of table: as it is for a table in code
// page 1252; for a UTF-8 table the UTF-16 text through RegSetValueExW on the
// NT family (looked up: Windows 95 has none), the exact ANSI form on 9x.
bool SetMachinePathString(const char* keyPath, const char* valueName, const char* text, bool utf8) {
  if (!utf8) return SetMachineString(keyPath, valueName, text);
  typedef LONG(WINAPI * RegSetValueExWFn)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
  RegSetValueExWFn setValue = nullptr;
  if (FileCalls() == FileCallKind::Wide)
    setValue = reinterpret_cast<RegSetValueExWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ADVAPI32.DLL"), "RegSetValueExW")));
  if (setValue == nullptr) {
    char ansi[2 * (InstallPathSize + 16)];
    return Utf8ToExactAnsi(text, ansi, sizeof ansi) && SetMachineString(keyPath, valueName, ansi);
  }
  WCHAR wide[InstallPathSize + 32];
  WCHAR wideName[64];
  size_t units = 0, nameUnits = 0;
  if (Utf8ToUtf16(text, strlen(text), reinterpret_cast<uint16_t*>(wide), sizeof wide / sizeof wide[0], &units) !=
          TextStatus::Ok ||
      Utf8ToUtf16(valueName, strlen(valueName), reinterpret_cast<uint16_t*>(wideName), 64, &nameUnits) !=
          TextStatus::Ok)
    return false;
  HKEY key;
  if (RegCreateKeyExA(UninstallRoot(), keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG status = setValue(key, wideName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide),
                         static_cast<DWORD>((units + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    LogFailure(LogRegistryNotSet, valueName, static_cast<DWORD>(status));
    return false;
  }
  LogLine(LogRegistryString, UninstallRootName(), keyPath, valueName, text);
  return true;
}

// Sets a REG_DWORD value of a key under the run's root, creating the key; true if set.
bool SetMachineDword(const char* keyPath, const char* valueName, DWORD value) {
  BYTE data[4];
  memcpy(data, &value, sizeof data);  // a DWORD value is stored in the machine's own order
  if (!SetMachineValue(keyPath, valueName, REG_DWORD, data, sizeof data)) return false;
  LogLine(LogRegistryDword, UninstallRootName(), keyPath, valueName, static_cast<unsigned long>(value));
  return true;
}

// Sets a string value, or removes the value when text is empty (nothing to
// remove is no failure).
void SetOrClearMachineString(const char* keyPath, const char* valueName, const char* text) {
  if (text[0] != '\0') {
    SetMachineString(keyPath, valueName, text);
    return;
  }
  HKEY key;
  if (RegOpenKeyExA(UninstallRoot(), keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (RegDeleteValueA(key, valueName) == ERROR_SUCCESS) LogLine(LogRegistryRemoved, keyPath, valueName);
  RegCloseKey(key);
}

// The values that deployment tools and "Apps & features" read: DisplayVersion,
// DisplayIcon, InstallLocation, EstimatedSize, InstallDate, NoModify, NoRepair
// and QuietUninstallString.
void WriteDeploymentValues(const char* keyPath, const InstallTable& table) {
  const SetupRecord& record = ProgramRecord();
  char version[sizeof record.ProductVersion + 1];
  SetMachineString(keyPath, "DisplayVersion", RecordText(record.ProductVersion, version));
  if (const char* program = ReadyPath(table, table.mainProgram)) {
    char icon[DisplayIconSize];
    snprintf(icon, sizeof icon, "\"%s\",0", program);
    SetMachinePathString(keyPath, "DisplayIcon", icon, table.utf8);
  }
  SetMachinePathString(keyPath, "InstallLocation", table.installDir, table.utf8);
  SetMachineDword(keyPath, "EstimatedSize", EstimatedKilobytes(table));
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  SetMachineString(keyPath, "InstallDate", date);
  SetMachineDword(keyPath, "NoModify", 1);
  SetMachineDword(keyPath, "NoRepair", 1);
  if (const char* uninstaller = ReadyPath(table, 0)) {
    char command[QuietCommandSize];
    snprintf(command, sizeof command, "\"%s\"%s", uninstaller, QuietSwitch);
    SetMachinePathString(keyPath, "QuietUninstallString", command, table.utf8);
  }
}

}  // namespace

bool UninstallKeyPath(char* keyPath) {
  const char* productName = ProgramRecord().ProductName;
  // Without a name the values would land on the uninstall key itself.
  if (productName[0] == '\0') {
    keyPath[0] = '\0';
    return false;
  }
  int length = snprintf(keyPath, UninstallKeyPathSize,
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s", productName);
  if (length < 0 || length >= UninstallKeyPathSize) {
    keyPath[0] = '\0';
    return false;
  }
  return true;
}

void WriteUninstallKey(const InstallTable& table) {
  const SetupRecord& record = ProgramRecord();
  char keyPath[UninstallKeyPathSize];
  if (!UninstallKeyPath(keyPath)) return;
  // Results are not examined: a value that cannot be written is passed over.
  SetMachineString(keyPath, "DisplayName", record.ProductName);
  if (const char* uninstaller = ReadyPath(table, 0)) {
    char command[UninstallCommandSize];
    snprintf(command, sizeof command, "\"%s\"", uninstaller);
    SetMachinePathString(keyPath, "UninstallString", command, table.utf8);
  }
  const PublisherTexts& publisher = ProgramPublisher();
  SetMachineString(keyPath, "Publisher", publisher.name);
  // An address this version does not have must not stay behind from the one
  // it updates.
  SetOrClearMachineString(keyPath, "URLInfoAbout", publisher.url);
  SetOrClearMachineString(keyPath, "HelpLink", publisher.supportUrl);
  WriteDeploymentValues(keyPath, table);
}

DWORD EstimatedKilobytes(const InstallTable& table) {
  uint64_t bytes = 0;
  for (int i = 0; i < table.fileCount; ++i) {
    const char* path = ReadyPath(table, i);
    if (path == nullptr) continue;
    // A table's file has its size in the table: no look at the disk for it.
    if (table.files[i].size >= 0) {
      bytes += static_cast<uint64_t>(table.files[i].size);
      continue;
    }
    // FindFirstFile reads a size on every system, the oldest included.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) continue;  // not there: nothing to count
    FindClose(search);
    bytes += (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }
  uint64_t kilobytes = (bytes + 1023) / 1024;
  return kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(kilobytes);
}

bool SetMachineString(const char* keyPath, const char* valueName, const char* text) {
  if (!SetMachineValue(keyPath, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(strlen(text) + 1)))
    return false;
  LogLine(LogRegistryString, UninstallRootName(), keyPath, valueName, text);
  return true;
}
