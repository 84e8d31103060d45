/*
 * Converts between UTF-8 and UTF-16 and walks or empties folders through the wide Find and delete
 * calls, so names outside the ANSI code page are still reached. WideTreeOf gathers relative paths
 * into a sorted set, which ClearWideFolder then deletes deepest first.
 */
#include "support/wide_paths.h"

#include <windows.h>

std::wstring WideOf(const std::string& utf8) {
  // A UTF-8 byte yields at most one UTF-16 unit, so size plus the NUL suffices; the returned count
  // includes the NUL, hence the minus one, and a failed conversion leaves an empty string.
  std::wstring wide(utf8.size() + 1, L'\0');
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(units > 0 ? static_cast<size_t>(units) - 1 : 0);
  return wide;
}

std::string Utf8Of(const std::wstring& wide) {
  // Each UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair needs four for its two
  // units), plus one for the NUL.
  std::string text(wide.size() * 3 + 1, '\0');
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], static_cast<int>(text.size()), nullptr,
                                  nullptr);
  text.resize(bytes > 0 ? static_cast<size_t>(bytes) - 1 : 0);
  return text;
}

namespace {

void ListTree(const std::string& dir, const std::string& below, std::set<std::string>* out) {
  WIN32_FIND_DATAW found;
  // below is empty or ends in a backslash, so the pattern reads dir\below* and names come back
  // relative to dir.
  HANDLE search = FindFirstFileW(WideOf(dir + "\\" + below + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Utf8Of(found.cFileName);
    if (name == "." || name == "..") continue;
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out->insert(below + name + (folder ? "\\" : ""));
    if (folder) ListTree(dir, below + name + "\\", out);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::set<std::string> WideTreeOf(const std::string& dir) {
  std::set<std::string> out;
  ListTree(dir, "", &out);
  return out;
}

void ClearWideFolder(const std::string& dir) {
  if (dir.size() < 4) return;  // never a drive's root
  std::set<std::string> tree = WideTreeOf(dir);
  // The set's reverse order puts what a folder holds before the folder.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    std::wstring path = WideOf(dir + "\\" + *it);
    // Attributes return to normal first so that read-only entries can be removed.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (it->back() == '\\')
      RemoveDirectoryW(path.substr(0, path.size() - 1).c_str());
    else
      DeleteFileW(path.c_str());
  }
}
