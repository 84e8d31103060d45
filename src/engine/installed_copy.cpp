#include "engine/installed_copy.h"

#include <cstdio>
#include <cstring>

#include "engine/install_journal.h"
#include "engine/run_scope.h"
#include "engine/uninstall_key.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

// Registry view flags, spelled out for headers of systems that predate them.
constexpr REGSAM View64 = 0x0100;  // KEY_WOW64_64KEY
constexpr REGSAM View32 = 0x0200;  // KEY_WOW64_32KEY

struct InstalledCopyState {
  InstalledCopy copy;
} installed;

// The other registry view of this program, or 0 when the system has one view
// or does not know the flags (before Windows XP they make the call fail).
REGSAM OtherView() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion < 1)) return 0;
#ifdef _WIN64
  return View32;
#else
  // A 32-bit program sees the other view only on a 64-bit system.
  typedef BOOL(WINAPI * IsWow64Fn)(HANDLE, PBOOL);
  auto isWow64 = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64 == nullptr || !isWow64(GetCurrentProcess(), &wow64) || !wow64) return 0;
  return View64;
#endif
}

// A string value of the key, NUL-ended in size bytes; false when missing, not
// a string, or too long.
bool ReadString(HKEY key, const char* name, char* buffer, DWORD size) {
  DWORD type = 0;
  DWORD length = size - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) != ERROR_SUCCESS ||
      type != REG_SZ) {
    buffer[0] = '\0';
    return false;
  }
  buffer[length] = '\0';
  return buffer[0] != '\0';
}

// The program of an UninstallString such as "\"C:\Apps\Cinder\Uninst.exe\" /X"
// into path (InstallPathSize bytes); false when it names none that fits.
bool ProgramOfCommand(const char* command, char* path) {
  const char* start = command[0] == '"' ? command + 1 : command;
  const char* end = command[0] == '"' ? strchr(start, '"') : start + strlen(start);
  if (end == nullptr || end == start || end - start >= InstallPathSize) return false;
  memcpy(path, start, static_cast<size_t>(end - start));
  path[end - start] = '\0';
  return true;
}

// The folder of a program's path, in place; false when it has none.
bool CutToFolder(char* path) {
  char* slash = nullptr;
  for (char* p = path; *p != '\0'; p = CharNextA(p))
    if (*p == '\\') slash = p;
  if (slash == nullptr) return false;
  *slash = '\0';
  return true;
}

// Reads the key under root in one view into the copy; false when there is no key there.
bool ReadKey(HKEY root, REGSAM view, InstalledCopy* copy) {
  char keyPath[UninstallKeyPathSize];
  if (!UninstallKeyPath(keyPath)) return false;
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return false;
  char command[2 * InstallPathSize];
  if (!ReadString(key, "UninstallString", command, sizeof command) ||
      !ProgramOfCommand(command, copy->uninstaller))
    copy->uninstaller[0] = '\0';
  if (!ReadString(key, "InstallLocation", copy->folder, sizeof copy->folder)) {
    // Keys written before InstallLocation existed name only the uninstaller.
    memcpy(copy->folder, copy->uninstaller, sizeof copy->folder);
    if (!CutToFolder(copy->folder)) copy->folder[0] = '\0';
  }
  ReadString(key, "DisplayVersion", copy->version, sizeof copy->version);
  RegCloseKey(key);
  copy->view = view;
  return true;
}

// The installed uninstaller: file 0 of this program's list in that folder.
bool UninstallerIn(const char* folder, char* path) {
  const char* name = RecordFileName(ProgramRecord(), 0);
  return name != nullptr && RecordFilePath(folder, 0, name, path);
}

// Reads the key under root, in this program's view and then (the machine's
// keys, which the system keeps apart by width) in the other; false when there is none.
bool ReadKeyOfRoot(HKEY root, InstalledCopy* copy) {
  if (ReadKey(root, 0, copy)) return true;
  REGSAM other = root == HKEY_LOCAL_MACHINE ? OtherView() : 0;
  return other != 0 && ReadKey(root, other, copy);
}

bool FolderExists(const char* folder) {
  return folder[0] != '\0' && GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool InstalledUnder(HKEY root) {
  static InstalledCopy probe;  // large: kept out of the stack
  memset(&probe, 0, sizeof probe);
  // An orphaned key (its folder gone) is no copy: the run installs as on a clean machine.
  return ReadKeyOfRoot(root, &probe) && FolderExists(probe.folder);
}

bool KeyNamesFolder(HKEY root, const char* folder) {
  static InstalledCopy probe;
  memset(&probe, 0, sizeof probe);
  return ReadKeyOfRoot(root, &probe) && probe.folder[0] != '\0' && SamePath(probe.folder, folder);
}

void FindInstalledCopy() {
  InstalledCopy& copy = installed.copy;
  memset(&copy, 0, sizeof copy);
  copy.recordStatus = InstalledRecordStatus::CannotOpen;
  if (!ReadKeyOfRoot(UninstallRoot(), &copy)) return;

  char keyPath[UninstallKeyPathSize];
  UninstallKeyPath(keyPath);
  if (!FolderExists(copy.folder)) {
    LogLine(LogOrphanedFolder, UninstallRootName(), keyPath, copy.folder);
    return;
  }
  // A run that was killed here left the copy half updated: it is made whole first.
  RecoverJournal(copy.folder);
  // Keys without an UninstallString: the uninstaller of this program's list.
  if (copy.uninstaller[0] == '\0' && !UninstallerIn(copy.folder, copy.uninstaller))
    copy.uninstaller[0] = '\0';
  if (copy.uninstaller[0] == '\0' || GetFileAttributesA(copy.uninstaller) == INVALID_FILE_ATTRIBUTES) {
    LogLine(LogOrphanedUninstaller, UninstallRootName(), keyPath, copy.uninstaller);
    return;
  }
  copy.found = true;
  copy.recordStatus = ReadInstalledRecord(copy.uninstaller, &copy.record);
  char product[sizeof ProgramRecord().ProductName + 1];
  LogLine(LogCopyFound, RecordText(ProgramRecord().ProductName, product),
          copy.version, copy.folder, copy.view != 0 ? LogOtherView : "");
  if (copy.recordStatus != InstalledRecordStatus::Read)
    LogLine(LogCopyFilesUnknown, InstalledRecordStatusText(copy.recordStatus));
}

const InstalledCopy& InstalledProduct() { return installed.copy; }

UpdateKind CurrentUpdateKind() {
  if (!installed.copy.found) return UpdateKind::Fresh;
  char version[sizeof ProgramRecord().ProductVersion + 1];
  return UpdateKindOf(installed.copy.version, RecordText(ProgramRecord().ProductVersion, version));
}

bool InstalledListKnown() {
  return installed.copy.found && installed.copy.recordStatus == InstalledRecordStatus::Read;
}

void LogUpdateKind() {
  char version[sizeof ProgramRecord().ProductVersion + 1];
  RecordText(ProgramRecord().ProductVersion, version);
  switch (CurrentUpdateKind()) {
    case UpdateKind::Fresh:
      break;
    case UpdateKind::Update:
      LogLine(LogUpdate, installed.copy.version, version);
      break;
    case UpdateKind::Reinstall:
      LogLine(LogReinstall, version);
      break;
    case UpdateKind::Downgrade:
      LogLine(LogDowngrade, installed.copy.version, version);
      break;
  }
}

void DeleteOtherViewKey() {
  if (!installed.copy.found || installed.copy.view == 0) return;
  char keyPath[UninstallKeyPathSize];
  if (!UninstallKeyPath(keyPath)) return;
  // RegDeleteKeyEx is what deletes in another view; it is not on older systems.
  typedef LONG(WINAPI * DeleteKeyExFn)(HKEY, const char*, REGSAM, DWORD);
  auto deleteKeyEx = reinterpret_cast<DeleteKeyExFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ADVAPI32.DLL"), "RegDeleteKeyExA")));
  if (deleteKeyEx == nullptr) return;
  LONG status = deleteKeyEx(UninstallRoot(), keyPath, installed.copy.view, 0);
  if (status == ERROR_SUCCESS)
    LogLine(LogOtherViewKeyRemoved, keyPath);
  else
    LogFailure(LogOtherViewKeyNotRemoved, keyPath, static_cast<DWORD>(status));
}
