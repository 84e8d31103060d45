#include "engine/shell_integration.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "engine/install_worker.h"
#include "startup/setup_log.h"
#include "startup/publisher_block.h"
#include "startup/setup_record.h"

namespace {

const char ShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char FallbackProgramFiles[] = "C:\\Program Files";
// A window that stays after this many posts is given up, and so is the rest.
constexpr int QuitPostLimit = 4;
constexpr int CloseWindowLimit = 8;
constexpr DWORD QuitPostIntervalMs = 200;
// Link paths are built in this many bytes (and as many wide characters).
constexpr int LinkPathSize = 260;
constexpr int ExpandedSize = 256;
// The uninstall command: a quoted installed path always fits, and so does its
// quiet form with the switch.
constexpr int UninstallCommandSize = InstallPathSize + 4;
const char QuietSwitch[] = " /VERYSILENT";
constexpr int QuietCommandSize = UninstallCommandSize + sizeof QuietSwitch;
// The icon reference: a quoted installed path and ",0".
constexpr int DisplayIconSize = InstallPathSize + 4;

// Reads a string value into buffer (size bytes, NUL-ended even when the value
// is not) and expands it when it is REG_EXPAND_SZ. 0 when the value is missing,
// not a string, empty, or longer than the buffers.
bool ReadFolderValue(HKEY root, const char* keyPath, const char* valueName, char* buffer,
                    DWORD size) {
  buffer[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  DWORD length = size - 1;
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                 &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\0';
  if (type == REG_EXPAND_SZ) {
    char expanded[ExpandedSize];
    DWORD needed = ExpandEnvironmentStringsA(buffer, expanded, sizeof expanded);
    if (needed == 0 || needed > sizeof expanded || needed > size) {
      buffer[0] = '\0';
      return 0;
    }
    memcpy(buffer, expanded, needed);
  }
  return buffer[0] != '\0';
}

const char* ShellFolderValueName(ShortcutKind kind) {
  if (kind == ShortcutPrograms) return "Programs";
  if (kind == ShortcutDesktop) return "Desktop";
  return "Startup";
}

// The link's path for a shortcut of that name and kind, in the Programs group
// folders given. With createFolders the group folders of a Programs shortcut are
// made. False when the user has no such folder or the path does not fit.
bool BuildLinkPath(const char* name, ShortcutKind kind, const char* productFolder,
                   const char* groupSubfolder, bool createFolders, char* link) {
  char folder[LinkPathSize];
  // Without the folder the link would land at a path with no folder part.
  if (!ReadFolderValue(HKEY_CURRENT_USER, ShellFoldersKey, ShellFolderValueName(kind), folder,
                       sizeof folder))
    return false;
  int length;
  if (kind != ShortcutPrograms) {
    length = snprintf(link, LinkPathSize, "%s\\%s.lnk", folder, name);
  } else if (groupSubfolder[0] == '\0') {
    length = snprintf(link, LinkPathSize, "%s\\%s\\%s.lnk", folder, productFolder, name);
  } else {
    length = snprintf(link, LinkPathSize, "%s\\%s\\%s\\%s.lnk", folder, productFolder, groupSubfolder, name);
  }
  if (length < 0 || length >= LinkPathSize) return false;
  if (kind == ShortcutPrograms && createFolders) {
    // The whole link path fits, so every prefix of it does.
    char group[LinkPathSize];
    snprintf(group, sizeof group, "%s\\%s", folder, productFolder);
    CreateDirectoryA(group, nullptr);  // an existing folder is no error
    if (groupSubfolder[0] != '\0') {
      snprintf(group, sizeof group, "%s\\%s\\%s", folder, productFolder, groupSubfolder);
      CreateDirectoryA(group, nullptr);
    }
  }
  return true;
}

// Saves a link named name of that kind to target.
bool SaveLink(const char* target, const char* name, const char* arguments, ShortcutKind kind,
              LinkIcon icon, const char* productFolder, const char* groupSubfolder) {
  char link[LinkPathSize];
  if (!BuildLinkPath(name, kind, productFolder, groupSubfolder, true, link)) return false;
  if (arguments != nullptr && arguments[0] == '\0') arguments = nullptr;
  HRESULT result = WriteShellLink(target, link, name, arguments, icon);
  if (SUCCEEDED(result))
    LogLine("Shortcut %s -> %s", link, target);
  else
    LogLine("Shortcut %s could not be saved (HRESULT 0x%08lx)", link, static_cast<unsigned long>(result));
  return SUCCEEDED(result);
}

// Deletes the link named name of that kind and, for the Programs group, its
// folders once they are empty.
void DeleteLink(const char* name, ShortcutKind kind, const char* productFolder, const char* groupSubfolder) {
  char link[LinkPathSize];
  if (!BuildLinkPath(name, kind, productFolder, groupSubfolder, false, link)) return;
  if (DeleteFileA(link))
    LogLine("Removed shortcut %s", link);
  else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
    LogFailure("Could not remove shortcut", link, GetLastError());  // not there is no news
  // Without a group folder the link's folder is the user's Programs folder itself.
  if (kind != ShortcutPrograms || productFolder[0] == '\0') return;
  // A folder that still holds something stays: it goes with the last shortcut.
  char* cut = strrchr(link, '\\');
  *cut = '\0';
  RemoveDirectoryA(link);
  if (groupSubfolder[0] != '\0') {
    cut = strrchr(link, '\\');
    *cut = '\0';
    RemoveDirectoryA(link);
  }
}

// The record's group folders as strings.
struct GroupFolders {
  char product[sizeof SetupRecord().ProductFolder + 1];
  char subfolder[sizeof SetupRecord().GroupSubfolder + 1];
  GroupFolders() {
    RecordText(ProgramRecord().ProductFolder, product);
    RecordText(ProgramRecord().GroupSubfolder, subfolder);
  }
};

}  // namespace

void SetDefaultInstallDir() {
  const SetupRecord& record = ProgramRecord();
  char dir[InstallPathSize];
  if (!ReadFolderValue(HKEY_LOCAL_MACHINE, CurrentVersionKey, "ProgramFilesDir", dir, sizeof dir)) {
    snprintf(dir, sizeof dir, "%s", FallbackProgramFiles);
    CreateDirectoryA(dir, nullptr);  // one level; failure ignored
  }
  if (record.ProductFolder[0] != '\0') {
    size_t length = strlen(dir);
    int added = snprintf(dir + length, sizeof dir - length, "\\%s", record.ProductFolder);
    if (added < 0 || length + static_cast<size_t>(added) >= sizeof dir) {
      // Cut short it would name another folder; the fallback always has room.
      snprintf(dir, sizeof dir, "%s", FallbackProgramFiles);
      CreateDirectoryA(dir, nullptr);
      snprintf(dir + strlen(dir), sizeof dir - strlen(dir), "\\%s", record.ProductFolder);
    }
  }
  SetInstallDir(dir);  // it fits: it was built in a buffer of the same size
}

void CloseRunningCopies() {
  const char* className = ProgramRecord().ProductWindowClass;
  if (className[0] == '\0') return;  // no class: nothing can be the product
  HWND last = nullptr;
  int repeats = 0;
  for (int windows = 0; windows < CloseWindowLimit;) {
    HWND window = FindWindowA(className, nullptr);
    if (window == nullptr) return;
    if (window == last) {
      // The same window again: such a pass does not count toward the limit.
      if (++repeats >= QuitPostLimit) return;
    } else {
      last = window;
      repeats = 0;
      ++windows;
    }
    PostMessageA(window, WM_QUIT, 0, 0);
    Sleep(QuitPostIntervalMs);
  }
}

bool CreateShortcut(const char* target, const char* productName, const char* nameFormat,
                    const char* arguments, ShortcutKind kind, LinkIcon icon) {
  char name[ShortcutNameSize];
  GroupFolders group;
  return FormatProductName(name, sizeof name, nameFormat, productName) &&
         SaveLink(target, name, arguments, kind, icon, group.product, group.subfolder);
}

bool CreateTableShortcut(const InstallTable& table, const PlannedShortcut& shortcut) {
  const PlannedFile& target = table.files[shortcut.target];
  return SaveLink(target.path, shortcut.name, shortcut.arguments, shortcut.kind, shortcut.icon,
                  table.productFolder, table.groupSubfolder);
}

void RemoveTableShortcut(const InstallTable& table, const PlannedShortcut& shortcut) {
  DeleteLink(shortcut.name, shortcut.kind, table.productFolder, table.groupSubfolder);
}

HRESULT WriteShellLink(const char* target, const char* linkPath, const char* description,
                       const char* arguments, LinkIcon icon) {
  HRESULT result = CoInitialize(nullptr);
  if (FAILED(result)) return result;
  IShellLinkA* link = nullptr;
  result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                            reinterpret_cast<void**>(&link));
  if (SUCCEEDED(result)) {
    link->SetPath(target);
    link->SetDescription(description);
    if (arguments != nullptr) link->SetArguments(arguments);
    // Icon 1 of the uninstaller is its uninstall icon; the setup icon comes first.
    if (icon == UninstallIcon) link->SetIconLocation(target, 1);
    IPersistFile* file = nullptr;
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(result)) {
      WCHAR widePath[LinkPathSize];
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, LinkPathSize) == 0)
        result = E_INVALIDARG;
      else
        result = file->Save(widePath, TRUE);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return result;
}

void RemoveShortcut(const char* productName, const char* nameFormat, ShortcutKind kind) {
  char name[ShortcutNameSize];
  GroupFolders group;
  if (FormatProductName(name, sizeof name, nameFormat, productName))
    DeleteLink(name, kind, group.product, group.subfolder);
}

bool UninstallKeyPath(char* keyPath) {
  const char* productName = ProgramRecord().ProductName;
  // Without a name the values would land on the uninstall key itself.
  if (productName[0] == '\0') {
    keyPath[0] = '\0';
    return 0;
  }
  int length = snprintf(keyPath, UninstallKeyPathSize,
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s", productName);
  if (length < 0 || length >= UninstallKeyPathSize) {
    keyPath[0] = '\0';
    return 0;
  }
  return 1;
}

void WriteUninstallKey() {
  const SetupRecord& record = ProgramRecord();
  char keyPath[UninstallKeyPathSize];
  if (!UninstallKeyPath(keyPath)) return;
  // Results are not examined: a value that cannot be written is passed over.
  SetMachineString(keyPath, "DisplayName", record.ProductName);
  const char* uninstaller = InstalledFileName(0);
  char path[InstallPathSize];
  if (uninstaller != nullptr && InstalledFilePath(0, uninstaller, path)) {
    char command[UninstallCommandSize];
    snprintf(command, sizeof command, "\"%s\"", path);
    SetMachineString(keyPath, "UninstallString", command);
  }
  const PublisherTexts& publisher = ProgramPublisher();
  SetMachineString(keyPath, "Publisher", publisher.name);
  if (publisher.url[0] != '\0') SetMachineString(keyPath, "URLInfoAbout", publisher.url);
  if (publisher.supportUrl[0] != '\0') SetMachineString(keyPath, "HelpLink", publisher.supportUrl);
  WriteDeploymentValues(keyPath);
}

void WriteDeploymentValues(const char* keyPath) {
  const SetupRecord& record = ProgramRecord();
  char version[sizeof record.ProductVersion + 1];
  snprintf(version, sizeof version, "%.*s",
           static_cast<int>(strnlen(record.ProductVersion, sizeof record.ProductVersion)),
           record.ProductVersion);
  SetMachineString(keyPath, "DisplayVersion", version);
  const char* program = InstalledFileName(1);
  char path[InstallPathSize];
  if (program != nullptr && InstalledFilePath(1, program, path)) {
    char icon[DisplayIconSize];
    snprintf(icon, sizeof icon, "\"%s\",0", path);
    SetMachineString(keyPath, "DisplayIcon", icon);
  }
  SetMachineString(keyPath, "InstallLocation", InstallDir());
  SetMachineDword(keyPath, "EstimatedSize", InstalledKilobytes());
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  SetMachineString(keyPath, "InstallDate", date);
  SetMachineDword(keyPath, "NoModify", 1);
  SetMachineDword(keyPath, "NoRepair", 1);
  const char* uninstaller = InstalledFileName(0);
  if (uninstaller != nullptr && InstalledFilePath(0, uninstaller, path)) {
    char command[QuietCommandSize];
    snprintf(command, sizeof command, "\"%s\"%s", path, QuietSwitch);
    SetMachineString(keyPath, "QuietUninstallString", command);
  }
}

DWORD InstalledKilobytes() {
  uint64_t bytes = 0;
  for (int i = 0; i < ProgramRecord().FileCount; ++i) {
    const char* name = InstalledFileName(i);
    if (name == nullptr) break;
    char path[InstallPathSize];
    if (InstalledFilePath(i, name, path) == 0) continue;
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
  HKEY key;
  // Setting values is all this needs; no wider access is asked for.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    LogFailure("Registry value not set", valueName, static_cast<DWORD>(status));
    return 0;
  }
  LogLine("Registry HKLM\\%s: %s = %s", keyPath, valueName, text);
  return 1;
}

bool SetMachineDword(const char* keyPath, const char* valueName, DWORD value) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  BYTE data[4];
  memcpy(data, &value, sizeof data);  // a DWORD value is stored in the machine's own order
  LONG status = RegSetValueExA(key, valueName, 0, REG_DWORD, data, sizeof data);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    LogFailure("Registry value not set", valueName, static_cast<DWORD>(status));
    return 0;
  }
  LogLine("Registry HKLM\\%s: %s = %lu (DWORD)", keyPath, valueName, static_cast<unsigned long>(value));
  return 1;
}
