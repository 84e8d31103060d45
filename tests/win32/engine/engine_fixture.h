// Shared pieces of the engine's Win32 tests: a setup record filled by the test,
// registry snapshots that put keys back as they were, and link files read back
// through the shell-link object.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "startup/setup_record.h"

// What a test puts into the program's record.
struct RecordValues {
  std::string productName = "Cindervane";
  std::string productFolder = "Brenvaldt";
  std::string groupSubfolder = "Cindervane";
  std::string windowClass = "CindervaneTestClass";
  std::string startupArgs = "-tray";
  std::string uninstallFormat = "Uninstall %s";
  std::vector<std::string> fileNames = {"Uninst.exe", "Cindervane.exe"};
  int desktopShortcut = 1;
};
// Fills the program's record from values (the rest zero).
void FillRecord(const RecordValues& values);

// The values of a registry key when taken; Restore puts them back exactly (a key
// that did not exist is deleted).
class RegistrySnapshot {
 public:
  RegistrySnapshot(HKEY root, const char* keyPath);
  ~RegistrySnapshot();
  void Restore();

 private:
  struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  HKEY root_;
  std::string keyPath_;
  bool existed_ = false;
  bool restored_ = false;
  std::vector<Value> values_;
};

// String value of a key, or "<missing>".
std::string ReadRegistryString(HKEY root, const char* keyPath, const char* valueName);
void WriteRegistryString(HKEY root, const char* keyPath, const char* valueName,
                         const std::string& text, DWORD type = REG_SZ);
void DeleteRegistryValue(HKEY root, const char* keyPath, const char* valueName);

// A link file read back through IShellLinkA.
struct LinkContents {
  bool loaded = false;
  std::string path, arguments, description, iconPath;
  int iconIndex = -1;
};
LinkContents ReadLink(const std::string& linkPath);
// The same through IShellLinkW, the path and the contents in UTF-8.
LinkContents ReadUtf8Link(const std::string& linkPath);

// The user's shell folder of that value name, as the Shell Folders key gives it.
std::string ShellFolder(const char* valueName);
inline const char ShellFoldersKeyPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

inline const char UserShellFoldersKeyPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points the user's Programs, Startup and Desktop folders at fresh scratch
// folders for the life of the object, in both keys the shell keeps them in (the
// shell rewrites "Shell Folders" from "User Shell Folders" when it looks one up).
class RedirectedShellFolders {
 public:
  explicit RedirectedShellFolders(const std::string& scratchName);
  ~RedirectedShellFolders();
  const std::string& root() const { return root_; }
  std::string Folder(const char* valueName) const { return root_ + "\\" + valueName; }
  // Sets one value in both keys (REG_SZ), as a test's own choice.
  void Set(const char* valueName, const std::string& path, DWORD type = REG_SZ);
  void Remove(const char* valueName);

 private:
  RegistrySnapshot shellFolders_{HKEY_CURRENT_USER, ShellFoldersKeyPath};
  RegistrySnapshot userShellFolders_{HKEY_CURRENT_USER, UserShellFoldersKeyPath};
  std::string root_;
};

std::vector<char> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<char>& bytes);
bool FolderExists(const std::string& path);
