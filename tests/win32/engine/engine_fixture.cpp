/*
 * Helpers shared by the engine's Wine-hosted tests: FillRecord writes test values into the
 * program's setup record, and RegistrySnapshot captures a key's values when constructed and writes
 * them back on Restore or destruction. Thin wrappers read, write and delete registry strings and
 * read or write whole files, and two readers load a .lnk file through the shell-link COM object,
 * bracketing each load with COM initialization and teardown. RedirectedShellFolders builds on the
 * snapshots: its members snapshot both shell-folder keys before its constructor body points
 * Programs, Startup and Desktop at scratch folders, and its destructor restores both keys before
 * deleting the scratch tree. A global test environment removes the per-process scratch parent when
 * the run ends.
 */
#include "engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>

#include "support/wine_host.h"

// The whole record is zeroed first, so every field the values do not set reads as zero or as an
// empty string; the tag and length are then set from the header constants.
void FillRecord(const RecordValues& values) {
  SetupRecord& record = WritableProgramRecord();
  memset(&record, 0, sizeof record);
  record.tag = SetupRecordTag;
  record.length = SetupRecordBodySize;
  // At most size - 1 bytes are copied into a field that was just zeroed, so each field stays
  // NUL-terminated; a text that is too long is cut, e.g. 10 characters in an 8-byte field keep
  // their first 7.
  auto put = [](char* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    memcpy(field, text.c_str(), text.size() < size ? text.size() : size - 1);
  };
  put(record.ProductName, sizeof record.ProductName, values.productName);
  put(record.ProductFolder, sizeof record.ProductFolder, values.productFolder);
  put(record.GroupSubfolder, sizeof record.GroupSubfolder, values.groupSubfolder);
  put(record.ProductWindowClass, sizeof record.ProductWindowClass, values.windowClass);
  put(record.StartupArgs, sizeof record.StartupArgs, values.startupArgs);
  put(record.UninstallShortcutFormat, sizeof record.UninstallShortcutFormat,
      values.uninstallFormat);
  // Names are packed end to end, each followed by its NUL: "Uninst.exe" fills bytes 0 to 10 and
  // "Cindervane.exe" starts at 11; the first name that would run past FileNames stops the packing,
  // and no later name is written.
  size_t at = 0;
  for (const std::string& name : values.fileNames) {
    if (at + name.size() + 1 > sizeof record.FileNames) break;
    memcpy(record.FileNames + at, name.c_str(), name.size() + 1);
    at += name.size() + 1;
  }
  record.FileCount = static_cast<int32_t>(values.fileNames.size());
  record.DesktopShortcut = values.desktopShortcut;
}

// If the key cannot be opened, existed_ stays false and Restore will delete the key instead of
// rewriting it. Each value is first enumerated without data to learn its type and size, then read
// with RegQueryValueExA, and its buffer is cut to the length actually returned.
RegistrySnapshot::RegistrySnapshot(HKEY root, const char* keyPath)
    : root_(root), keyPath_(keyPath) {
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  existed_ = true;
  for (DWORD index = 0;; ++index) {
    // 16384 characters covers the registry's limit on value-name length, so an enumerated name
    // always fits.
    char name[16384];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    DWORD dataLength = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &dataLength) !=
        ERROR_SUCCESS)
      break;
    // The spare byte keeps the buffer non-empty for a zero-length value; resize below drops it
    // again.
    Value value{name, type, std::vector<BYTE>(dataLength + 1)};
    DWORD length = dataLength;
    RegQueryValueExA(key, name, nullptr, &type, value.data.data(), &length);
    value.data.resize(length);
    values_.push_back(value);
  }
  RegCloseKey(key);
}

RegistrySnapshot::~RegistrySnapshot() { Restore(); }

// restored_ makes this run once: the destructor calls it again after an explicit Restore, and that
// second call returns at once. A key that did not exist when the snapshot was taken is deleted
// rather than rewritten.
void RegistrySnapshot::Restore() {
  if (restored_) return;
  restored_ = true;
  if (!existed_) {
    RegDeleteKeyA(root_, keyPath_.c_str());
    return;
  }
  HKEY key;
  if (RegCreateKeyExA(root_, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // Values added since the snapshot go; the others get their old data back.
  std::vector<std::string> current;
  // All current names are collected before any is deleted, because deleting during an index-based
  // enumeration would shift the later values and skip some.
  for (DWORD index = 0;; ++index) {
    char name[16384];
    DWORD nameLength = sizeof name;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    current.push_back(name);
  }
  for (const std::string& name : current) {
    bool kept = false;
    // Registry value names are compared case-insensitively, as the registry treats them.
    for (const Value& value : values_) kept = kept || lstrcmpiA(value.name.c_str(), name.c_str()) == 0;
    if (!kept) RegDeleteValueA(key, name.c_str());
  }
  // Every snapshot value is rewritten with its original type and bytes, including values the test
  // deleted or changed.
  for (const Value& value : values_)
    RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                   static_cast<DWORD>(value.data.size()));
  RegCloseKey(key);
}

// A key or value that cannot be read gives "<missing>", and any type other than REG_SZ or
// REG_EXPAND_SZ gives "<not a string>", so tests can compare with EXPECT_EQ directly. The length
// passed is one short of the zeroed buffer, so the last byte always terminates the text; data
// longer than 1023 bytes makes the query fail and reads as "<missing>".
std::string ReadRegistryString(HKEY root, const char* keyPath, const char* valueName) {
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<missing>";
  char text[1024] = {};
  DWORD length = sizeof text - 1;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text),
                                 &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "<missing>";
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "<not a string>";
  return text;
}

// The key is created if absent. The length counts the terminating NUL, as string registry data
// carries it; any failure is silently ignored.
void WriteRegistryString(HKEY root, const char* keyPath, const char* valueName,
                         const std::string& text, DWORD type) {
  HKEY key;
  if (RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, valueName, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// A missing key or value is ignored, so deleting twice does no harm.
void DeleteRegistryValue(HKEY root, const char* keyPath, const char* valueName) {
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, valueName);
  RegCloseKey(key);
}

// COM is initialized and uninitialized around each call. loaded becomes true only when
// IPersistFile::Load succeeds; each field is then read through one 1024-byte buffer that is reset
// to empty before every getter, so a getter that fails leaves an empty string rather than the
// previous field. SLGP_RAWPATH returns the stored path without expanding environment variables.
LinkContents ReadLink(const std::string& linkPath) {
  LinkContents contents;
  if (FAILED(CoInitialize(nullptr))) return contents;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      // The path is converted through the ANSI code page, matching the A interface used here.
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        contents.loaded = true;
        char text[1024];
        text[0] = '\0';
        link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        contents.path = text;
        text[0] = '\0';
        link->GetArguments(text, sizeof text);
        contents.arguments = text;
        text[0] = '\0';
        link->GetDescription(text, sizeof text);
        contents.description = text;
        text[0] = '\0';
        // iconIndex stays -1 if GetIconLocation does not set it.
        int index = -1;
        link->GetIconLocation(text, sizeof text, &index);
        contents.iconPath = text;
        contents.iconIndex = index;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return contents;
}

namespace {

// With -1 as the length the terminating NUL is converted too, so text ends properly; when the
// UTF-8 form does not fit in 4096 bytes the conversion returns 0 and an empty string is returned.
std::string Utf8Of(const WCHAR* wide) {
  char text[4096];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return bytes > 0 ? std::string(text) : std::string();
}

}  // namespace

// Same steps as ReadLink through the wide interface; linkPath is decoded as UTF-8, and every text
// field is converted back to UTF-8 through Utf8Of.
LinkContents ReadUtf8Link(const std::string& linkPath) {
  LinkContents contents;
  if (FAILED(CoInitialize(nullptr))) return contents;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      MultiByteToWideChar(CP_UTF8, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        contents.loaded = true;
        WCHAR text[1024];
        text[0] = 0;
        // The target from the link's item list: Wine keeps the link's path
        // string in the code page, its item list in UTF-16.
        PIDLIST_ABSOLUTE items = nullptr;
        // GetIDList allocates the item list with the COM allocator, so it is freed with
        // CoTaskMemFree; path stays empty when there is no list or it has no file-system path.
        if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
          if (SHGetPathFromIDListW(items, text)) contents.path = Utf8Of(text);
          CoTaskMemFree(items);
        }
        text[0] = 0;
        text[0] = 0;
        // 1024 is the buffer's size in WCHARs, not in bytes.
        link->GetArguments(text, 1024);
        contents.arguments = Utf8Of(text);
        text[0] = 0;
        link->GetDescription(text, 1024);
        contents.description = Utf8Of(text);
        text[0] = 0;
        int index = -1;
        link->GetIconLocation(text, 1024, &index);
        contents.iconPath = Utf8Of(text);
        contents.iconIndex = index;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return contents;
}

// Reads from "Shell Folders" under the current user, so a missing value gives "<missing>" as
// ReadRegistryString returns it.
std::string ShellFolder(const char* valueName) {
  return ReadRegistryString(HKEY_CURRENT_USER, ShellFoldersKeyPath, valueName);
}

// By the time this body runs, both snapshot members have captured their keys. For each of the
// three names a subfolder of the scratch root is created and both keys point at it, e.g. "Desktop"
// becomes root_ + "\Desktop".
RedirectedShellFolders::RedirectedShellFolders(const std::string& scratchName) {
  root_ = MakeScratchFolder(scratchName);
  for (const char* name : {"Programs", "Startup", "Desktop"}) {
    CreateDirectoryA(Folder(name).c_str(), nullptr);
    Set(name, Folder(name));
  }
}

// The keys go back before the scratch tree is removed; the members' own destructors call Restore
// again afterwards, which returns at once.
RedirectedShellFolders::~RedirectedShellFolders() {
  shellFolders_.Restore();
  userShellFolders_.Restore();
  RemoveTree(root_);
}

// Both keys receive the same path and type, so a REG_EXPAND_SZ path is stored unexpanded in "Shell
// Folders" as well.
void RedirectedShellFolders::Set(const char* valueName, const std::string& path, DWORD type) {
  WriteRegistryString(HKEY_CURRENT_USER, ShellFoldersKeyPath, valueName, path, type);
  WriteRegistryString(HKEY_CURRENT_USER, UserShellFoldersKeyPath, valueName, path, type);
}

// Missing values in either key are ignored.
void RedirectedShellFolders::Remove(const char* valueName) {
  DeleteRegistryValue(HKEY_CURRENT_USER, ShellFoldersKeyPath, valueName);
  DeleteRegistryValue(HKEY_CURRENT_USER, UserShellFoldersKeyPath, valueName);
}

// An unopenable file gives an empty vector. The size is the low 32 bits from GetFileSize, and the
// vector is cut to the bytes ReadFile actually returned, so a short read yields fewer bytes rather
// than zero padding.
std::vector<char> ReadWholeFile(const std::string& path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  DWORD size = GetFileSize(file, nullptr);
  bytes.resize(size);
  DWORD read = 0;
  if (size > 0) ReadFile(file, bytes.data(), size, &read, nullptr);
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

// CREATE_ALWAYS truncates an existing file. An empty vector skips WriteFile and leaves written at
// 0, which equals the size, so an empty file counts as success.
bool WriteWholeFile(const std::string& path, const std::vector<char>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                       &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// False both for a missing path and for a path that names a plain file.
bool FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {
// The scratch folders share one parent per test process; it goes when the
// program's tests are done, so that the prefix is left as it was found.
class ScratchParentCleanup : public ::testing::Environment {
 public:
  // Runs once after all tests; the parent's name is rebuilt from the temp path and the process id,
  // and RemoveDirectoryA leaves it in place if anything is still inside.
  void TearDown() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string parent = std::string(temp) + "setup-tests-" + std::to_string(GetCurrentProcessId());
    RemoveDirectoryA(parent.c_str());  // only when empty
  }
};
::testing::Environment* const scratchParentCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchParentCleanup);
}  // namespace
