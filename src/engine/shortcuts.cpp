#include "engine/shortcuts.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "engine/file_calls.h"
#include "engine/registry_folder.h"
#include "engine/run_scope.h"
#include "platform/unicode_text.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

const char ShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Link paths are built in this many bytes (and as many wide characters); a
// UTF-8 link path in up to three bytes a character.
constexpr int LinkPathSize = 260;
constexpr int Utf8LinkPathSize = 3 * LinkPathSize;

const char* ShellFolderValueName(ShortcutKind kind) {
  if (kind == ShortcutPrograms) return "Programs";
  if (kind == ShortcutDesktop) return "Desktop";
  return "Startup";
}

// The all-users folders: the shell's name for each (CSIDL_COMMON_PROGRAMS,
// _DESKTOPDIRECTORY, _STARTUP) and the value the machine's Shell Folders key
// holds it in, for systems whose shell cannot be asked.
int CommonFolderId(ShortcutKind kind) {
  if (kind == ShortcutPrograms) return 0x17;
  if (kind == ShortcutDesktop) return 0x19;
  return 0x18;
}

const char* CommonFolderValueName(ShortcutKind kind) {
  if (kind == ShortcutPrograms) return "Common Programs";
  if (kind == ShortcutDesktop) return "Common Desktop";
  return "Common Startup";
}

// The folder a shortcut of that kind goes into: the user's, or for an
// install for all users the all-users one.
bool ShortcutFolder(ShortcutKind kind, char* folder, DWORD size) {
  if (!CommonShortcuts())
    return ReadFolderValue(HKEY_CURRENT_USER, ShellFoldersKey, ShellFolderValueName(kind), folder, size);
  // Windows 95 without user profiles has no all-users folders: its user's
  // folders are everybody's.
  return SystemFolderPath(CommonFolderId(kind), folder, size) ||
         ReadFolderValue(HKEY_LOCAL_MACHINE, ShellFoldersKey, CommonFolderValueName(kind), folder, size) ||
         ReadFolderValue(HKEY_CURRENT_USER, ShellFoldersKey, ShellFolderValueName(kind), folder, size);
}

// The link's path from its parts into link (size bytes): base is the kind's
// folder, product and subfolder a Programs shortcut's group. snprintf's length.
int ComposeLinkPath(char* link, size_t size, const char* base, ShortcutKind kind, const char* product,
                    const char* subfolder, const char* name) {
  if (kind != ShortcutPrograms) return snprintf(link, size, "%s\\%s.lnk", base, name);
  if (subfolder[0] == '\0') return snprintf(link, size, "%s\\%s\\%s.lnk", base, product, name);
  return snprintf(link, size, "%s\\%s\\%s\\%s.lnk", base, product, subfolder, name);
}

// Makes a Programs shortcut's group folders with makeFolder (an existing
// folder is no error). The caller's whole link path fitted, so every prefix of
// it fits.
void MakeGroupFolders(const char* base, const char* product, const char* subfolder,
                      BOOL (*makeFolder)(const char*)) {
  char group[Utf8LinkPathSize];
  snprintf(group, sizeof group, "%s\\%s", base, product);
  makeFolder(group);
  if (subfolder[0] != '\0') {
    snprintf(group, sizeof group, "%s\\%s\\%s", base, product, subfolder);
    makeFolder(group);
  }
}

BOOL CreateAnsiFolder(const char* path) { return CreateDirectoryA(path, nullptr); }

// The link's path for a shortcut of that name and kind, in the Programs group
// folders given. With createFolders the group folders of a Programs shortcut are
// made. False when the user has no such folder or the path does not fit.
bool BuildLinkPath(const char* name, ShortcutKind kind, const char* productFolder,
                   const char* groupSubfolder, bool createFolders, char* link) {
  char folder[LinkPathSize];
  // Without the folder the link would land at a path with no folder part.
  if (!ShortcutFolder(kind, folder, sizeof folder)) return false;
  int length = ComposeLinkPath(link, LinkPathSize, folder, kind, productFolder, groupSubfolder, name);
  if (length < 0 || length >= LinkPathSize) return false;
  if (kind == ShortcutPrograms && createFolders)
    MakeGroupFolders(folder, productFolder, groupSubfolder, CreateAnsiFolder);
  return true;
}

// The same for a table of UTF-8 names: name is UTF-8, the folders ANSI (the
// system's and the record's), link (Utf8LinkPathSize bytes) UTF-8. A path
// the file calls cannot take is refused as one that does not fit.
bool BuildUtf8LinkPath(const char* name, ShortcutKind kind, const char* productFolder, const char* groupSubfolder,
                       bool createFolders, char* link) {
  char folder[LinkPathSize];
  if (!ShortcutFolder(kind, folder, sizeof folder)) return false;
  char base[Utf8LinkPathSize], product[Utf8LinkPathSize], subfolder[Utf8LinkPathSize];
  if (!AnsiPathToUtf8(folder, base, sizeof base) || !AnsiPathToUtf8(productFolder, product, sizeof product) ||
      !AnsiPathToUtf8(groupSubfolder, subfolder, sizeof subfolder))
    return false;
  int length = ComposeLinkPath(link, Utf8LinkPathSize, base, kind, product, subfolder, name);
  size_t units = 0;
  // The shell's link calls take no longer path than the plain file calls do.
  if (length < 0 || length >= Utf8LinkPathSize || !Utf16UnitsOf(link, static_cast<size_t>(length), &units) ||
      units >= static_cast<size_t>(LinkPathSize) || CheckSystemPath(link) != PathStatus::Ok)
    return false;
  if (kind == ShortcutPrograms && createFolders) MakeGroupFolders(base, product, subfolder, Utf8CreateDirectory);
  return true;
}

// Saves a shell link at linkPath; the HRESULT of the last step.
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
    // Icon 1 of the uninstaller is its uninstall icon; the setup icon comes
    // first. Any other index is the one a table's shortcut names.
    if (icon != TargetIcon) link->SetIconLocation(target, static_cast<int>(icon));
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

// text (UTF-8) as UTF-16 into out of LinkPathSize units; false when it does not fit.
bool WideText(const char* text, WCHAR* out) {
  return Utf8ToUtf16(text, strlen(text), reinterpret_cast<uint16_t*>(out), LinkPathSize, nullptr) == TextStatus::Ok;
}

// WriteShellLink with every text in UTF-8, through the shell's wide link (the
// NT family).
HRESULT WriteWideShellLink(const char* target, const char* linkPath, const char* description,
                           const char* arguments, LinkIcon icon) {
  WCHAR wideTarget[LinkPathSize], widePath[LinkPathSize], wideDescription[LinkPathSize], wideArguments[LinkPathSize];
  if (!WideText(target, wideTarget) || !WideText(linkPath, widePath) || !WideText(description, wideDescription) ||
      (arguments != nullptr && !WideText(arguments, wideArguments)))
    return E_INVALIDARG;
  HRESULT result = CoInitialize(nullptr);
  if (FAILED(result)) return result;
  IShellLinkW* link = nullptr;
  result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            reinterpret_cast<void**>(&link));
  if (SUCCEEDED(result)) {
    link->SetPath(wideTarget);
    link->SetDescription(wideDescription);
    if (arguments != nullptr) link->SetArguments(wideArguments);
    if (icon != TargetIcon) link->SetIconLocation(wideTarget, static_cast<int>(icon));
    IPersistFile* file = nullptr;
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(result)) {
      result = file->Save(widePath, TRUE);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return result;
}

// WriteShellLink with every text in UTF-8: the wide link on the NT family;
// on 9x the ANSI link with each text's exact form (a table's check before
// the first write has refused a name without one).
HRESULT WriteUtf8ShellLink(const char* target, const char* linkPath, const char* description,
                           const char* arguments, LinkIcon icon) {
  if (FileCalls() == FileCallKind::Wide) return WriteWideShellLink(target, linkPath, description, arguments, icon);
  char ansiTarget[2 * LinkPathSize], ansiPath[2 * LinkPathSize], ansiDescription[2 * LinkPathSize],
      ansiArguments[2 * LinkPathSize];
  if (!Utf8ToExactAnsi(target, ansiTarget, sizeof ansiTarget) || !Utf8ToExactAnsi(linkPath, ansiPath, sizeof ansiPath) ||
      !Utf8ToExactAnsi(description, ansiDescription, sizeof ansiDescription) ||
      (arguments != nullptr && !Utf8ToExactAnsi(arguments, ansiArguments, sizeof ansiArguments)))
    return E_INVALIDARG;
  return WriteShellLink(ansiTarget, ansiPath, ansiDescription, arguments != nullptr ? ansiArguments : nullptr, icon);
}

// Saves a link named name of that kind to target.
// utf8: target, name and arguments are UTF-8 (a UTF-8 table's).
bool SaveLink(const char* target, const char* name, const char* arguments, ShortcutKind kind,
              LinkIcon icon, const char* productFolder, const char* groupSubfolder, bool utf8 = false) {
  char link[Utf8LinkPathSize];
  if (utf8 ? !BuildUtf8LinkPath(name, kind, productFolder, groupSubfolder, true, link)
           : !BuildLinkPath(name, kind, productFolder, groupSubfolder, true, link))
    return false;
  if (arguments != nullptr && arguments[0] == '\0') arguments = nullptr;
  HRESULT result = utf8 ? WriteUtf8ShellLink(target, link, name, arguments, icon)
                        : WriteShellLink(target, link, name, arguments, icon);
  if (SUCCEEDED(result))
    LogLine(LogShortcutSaved, link, target);
  else
    LogLine(LogShortcutNotSaved, link, static_cast<unsigned long>(result));
  return SUCCEEDED(result);
}

// Deletes the link named name of that kind and, for the Programs group, its
// folders once they are empty.
// utf8: name is UTF-8, and so is the link's path.
void DeleteLink(const char* name, ShortcutKind kind, const char* productFolder, const char* groupSubfolder,
                bool utf8 = false) {
  char link[Utf8LinkPathSize];
  if (utf8 ? !BuildUtf8LinkPath(name, kind, productFolder, groupSubfolder, false, link)
           : !BuildLinkPath(name, kind, productFolder, groupSubfolder, false, link))
    return;
  if (DeletePath(utf8, link))
    LogLine(LogShortcutRemoved, link);
  else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
    LogFailure(LogShortcutNotRemoved, link, GetLastError());  // not there is no news
  // Without a group folder the link's folder is the user's Programs folder itself.
  if (kind != ShortcutPrograms || productFolder[0] == '\0') return;
  // A folder that still holds something stays: it goes with the last shortcut.
  char* cut = strrchr(link, '\\');
  *cut = '\0';
  RemoveFolderPath(utf8, link);
  if (groupSubfolder[0] != '\0') {
    cut = strrchr(link, '\\');
    *cut = '\0';
    RemoveFolderPath(utf8, link);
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
                  table.productFolder, table.groupSubfolder, table.utf8);
}

void RemoveTableShortcut(const InstallTable& table, const PlannedShortcut& shortcut) {
  DeleteLink(shortcut.name, shortcut.kind, table.productFolder, table.groupSubfolder, table.utf8);
}

bool TableShortcutWritable(const InstallTable& table, const PlannedShortcut& shortcut, char* link, size_t size) {
  if (!table.utf8) return true;
  char path[Utf8LinkPathSize];
  // Without its folder the link is passed over at its turn: nothing to refuse.
  char folder[LinkPathSize];
  if (!ShortcutFolder(shortcut.kind, folder, sizeof folder)) return true;
  bool writable = BuildUtf8LinkPath(shortcut.name, shortcut.kind, table.productFolder, table.groupSubfolder, false,
                                    path);
  char ansi[2 * LinkPathSize];
  // The 9x link takes its name and arguments in the code page too.
  if (writable && FileCalls() == FileCallKind::Ansi)
    writable = Utf8ToExactAnsi(shortcut.name, ansi, sizeof ansi) && Utf8ToExactAnsi(shortcut.arguments, ansi, sizeof ansi);
  if (writable) return true;
  char base[Utf8LinkPathSize];
  if (!AnsiPathToUtf8(folder, base, sizeof base)) base[0] = '\0';
  snprintf(link, size, "%s\\%s.lnk", base, shortcut.name);
  return false;
}

void RemoveShortcut(const char* productName, const char* nameFormat, ShortcutKind kind) {
  char name[ShortcutNameSize];
  GroupFolders group;
  if (FormatProductName(name, sizeof name, nameFormat, productName))
    DeleteLink(name, kind, group.product, group.subfolder);
}
