/*
 * Builds both versions of the tree from fixed seeds, so every run writes the same bytes. WriteTree
 * creates the regular and named folders first, then writes the named files, then the ordinary
 * files, then, for version 2, the added files. RegularFile derives each ordinary file from its
 * index alone. Text, Program and Noise turn a seed into content that packs well, less well, or not
 * at all. WriteFileAt gives every file TreeFileTime as its last-write time.
 */
#include "tree_source.h"

#include <cstdint>
#include <vector>

#include "seeded_random.h"
#include "support/wine_host.h"

namespace {

using Bytes = std::vector<uint8_t>;


// Sentences of made-up words: text the coder packs well.
Bytes Text(uint64_t seed, size_t size) {
  static const char* const Syllables[] = {"ka", "ren", "vel", "dra", "sto", "in", "mar", "ul", "te", "bro",
                                          "qui", "an", "es", "lo", "pha", "zi", "or", "nu", "gle", "th"};
  Random r(seed);
  Bytes b;
  while (b.size() < size) {
    // Sentence length and word length come from the same generator, so the seed fixes the whole
    // text.
    for (uint32_t k = 0, words = 4 + r.Below(10); k < words; ++k) {
      if (k != 0) b.push_back(' ');
      for (uint32_t s = 0, n = 1 + r.Below(3); s < n; ++s)
        for (const char* c = Syllables[r.Below(20)]; *c != '\0'; ++c) b.push_back(static_cast<uint8_t>(*c));
    }
    std::string end = r.Below(4) == 0 ? ".\r\n" : ". ";
    b.insert(b.end(), end.begin(), end.end());
  }
  // The loop can overshoot by up to one sentence; the resize cuts the text back to exactly size,
  // possibly mid-word.
  b.resize(size);
  return b;
}

// Code-like bytes behind a program header: packs, but not as well as text.
Bytes Program(uint64_t seed, size_t size) {
  Random r(seed);
  // The first 256 bytes are 'MZ' followed by zeros; for a size below 256 the final resize shortens
  // them.
  Bytes b = {'M', 'Z'};
  b.resize(256, 0);
  while (b.size() < size) {
    // Four fixed byte patterns repeat, two with random bytes inside, so the coder finds some
    // matches but fewer than in text.
    switch (r.Below(4)) {
      case 0: b.insert(b.end(), {0x55, 0x48, 0x89, 0xE5}); break;
      case 1: b.insert(b.end(), {0x48, 0x8B, 0x45, static_cast<uint8_t>(r.Below(16) * 8)}); break;
      case 2: b.insert(b.end(), {0xE8, static_cast<uint8_t>(r.Below(256)), static_cast<uint8_t>(r.Below(256)), 0, 0}); break;
      default: b.insert(b.end(), {0xC9, 0xC3, 0xCC, 0xCC}); break;
    }
  }
  b.resize(size);
  return b;
}

// Random bytes: the packager stores them as they are.
Bytes Noise(uint64_t seed, size_t size) {
  Random r(seed);
  Bytes b(size);
  // Each byte is the top byte of a 64-bit draw.
  for (auto& x : b) x = static_cast<uint8_t>(r.Next() >> 56);
  return b;
}

bool WriteFileAt(const std::string& path, const Bytes& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty file skips WriteFile; a short write counts as a failure.
  bool ok = data.empty() || (WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                             written == data.size());
  FILETIME time = TreeFileTime();
  // SetFileTime is evaluated before ok, so the time is set even after a failed write, and the
  // handle is closed in every case.
  ok = SetFileTime(file, nullptr, nullptr, &time) && ok;
  return CloseHandle(file) && ok;
}

// The 36 folders that hold the ordinary files: six top folders and five parts in each.
std::vector<std::string> RegularFolders() {
  // Each top folder is pushed before its five parts, 6 × 6 = 36 in all; WriteTree relies on this
  // order to create parents first.
  static const char* const Tops[] = {"bin", "data", "docs", "help files", "plugins", "resources"};
  std::vector<std::string> folders;
  for (const char* top : Tops) {
    folders.push_back(top);
    for (int part = 1; part <= 5; ++part) folders.push_back(std::string(top) + "\\part " + std::to_string(part));
  }
  return folders;
}

struct TreeFile {
  std::string path;
  Bytes data;
};

// Ordinary file i of a version: its folder, name and bytes; false when the version has none.
bool RegularFile(int version, uint32_t i, const std::vector<std::string>& folders, TreeFile* file) {
  // The seed is the index, not the version, so file i gets the same folder and size in both
  // versions unless version 2 moves it.
  Random pick(i + 7);
  uint32_t folder = pick.Below(static_cast<uint32_t>(folders.size()));
  size_t size = 100 + pick.Below(pick.Below(5) == 0 ? 16000 : 2500);
  uint64_t seed = i * 2 + 1;
  if (version == 2) {
    // The drop test comes first, so a dropped index is never moved or changed.
    if (i % 13 == 5) return false;                     // dropped
    if (i % 17 == 7) folder = (folder + 7) % folders.size();  // moved, the same bytes
    // Base seeds are odd (i*2+1) and the offset is odd, so a changed seed is even and matches no
    // base seed; for example, i=14 goes from 29 to 1000030 and stays a text file.
    if (i % 11 == 3) seed += 1000001;                  // changed
  }
  std::string name;
  // The last digit picks the kind: 0–1 program, 2 noise, 3 empty only when i%50 is 3, and text
  // otherwise.
  switch (i % 10) {
    case 0: case 1: name = "module " + std::to_string(i) + ".dll"; file->data = Program(seed, size); break;
    case 2: name = "blob" + std::to_string(i) + ".bin"; file->data = Noise(seed, size); break;
    case 3:
      if (i % 50 == 3) {
        name = "empty " + std::to_string(i) + ".dat";
        file->data.clear();
        break;
      }
      [[fallthrough]];
    default: name = "note " + std::to_string(i) + ".txt"; file->data = Text(seed, size); break;
  }
  file->path = folders[folder] + "\\" + name;
  return true;
}

// The named files of a version (the main program, the read-only file, the
// large ones, the guides, the old skins) after its folders.
std::vector<TreeFile> NamedFiles(int version) {
  // Only the first three files get a seed one higher in version 2; the rest keep identical bytes.
  uint64_t changed = version == 2 ? 1 : 0;
  std::vector<TreeFile> files = {
      {TreeMainProgram, Program(900001 + changed, 60000)},
      {TreeReadOnlyFile, Text(900011 + changed, 4000)},
      {TreeChangedFile, Text(900021 + changed, 6000)},
      {"data\\big table.csv", Text(900031, 500000)},
      {"resources\\media.bin", Noise(900041, 200000)},
  };
  // The guides keep their bytes but move to another folder in version 2.
  std::string guides = version == 1 ? "docs\\guides\\" : "help files\\guides\\";
  for (int k = 1; k <= 8; ++k) files.push_back({guides + "guide " + std::to_string(k) + ".txt", Text(900100 + k, 1500)});
  if (version == 1) {
    for (int k = 1; k <= 5; ++k)
      files.push_back({std::string(TreeDroppedFolder) + "\\skin " + std::to_string(k) + ".bmp", Noise(900200 + k, 3000)});
    for (int k = 1; k <= 3; ++k)
      files.push_back({std::string(TreeDroppedSubfolder) + "\\blue " + std::to_string(k) + ".dat", Text(900300 + k, 800)});
  }
  return files;
}

std::vector<std::string> NamedFolders(int version) {
  std::vector<std::string> folders = {TreeEmptyFolder};
  if (version == 1) {
    folders.insert(folders.end(), {"docs\\guides", TreeDroppedFolder, TreeDroppedSubfolder});
  } else {
    folders.insert(folders.end(), {"help files\\guides", "plugins\\added set", "plugins\\added set\\deep"});
  }
  return folders;
}

}  // namespace

FILETIME TreeFileTime() {
  SYSTEMTIME when = {};
  when.wYear = 2004;
  when.wMonth = 5;
  when.wDay = 6;
  when.wHour = 7;
  when.wMinute = 8;
  when.wSecond = 9;
  FILETIME time = {};
  // SystemTimeToFileTime reads the SYSTEMTIME as UTC.
  SystemTimeToFileTime(&when, &time);
  return time;
}

bool WriteTree(const std::string& root, int version, int regularFiles) {
  RemoveTree(root);
  if (!CreateDirectoryA(root.c_str(), nullptr)) return false;
  std::vector<std::string> folders = RegularFolders();
  // Parents first: the regular folders are listed top before part.
  std::vector<std::string> made = folders;
  for (const std::string& folder : NamedFolders(version)) made.push_back(folder);
  for (const std::string& folder : made)
    if (!CreateDirectoryA((root + "\\" + folder).c_str(), nullptr)) return false;

  for (const TreeFile& file : NamedFiles(version))
    if (!WriteFileAt(root + "\\" + file.path, file.data)) return false;
  TreeFile file;
  // A false from RegularFile is a dropped row and is skipped; only a failed write aborts.
  for (uint32_t i = 0; i < static_cast<uint32_t>(regularFiles); ++i)
    if (RegularFile(version, i, folders, &file) && !WriteFileAt(root + "\\" + file.path, file.data)) return false;
  // Version 2's new files: a twentieth as many, a third in each new folder.
  if (version == 2) {
    // There are regularFiles/20 added files, for example 150 for 3000; when j%3 is 2 the file goes
    // into an existing regular folder.
    for (uint32_t j = 0; j < static_cast<uint32_t>(regularFiles) / 20; ++j) {
      std::string folder = j % 3 == 0 ? "plugins\\added set" : j % 3 == 1 ? "plugins\\added set\\deep" : folders[j % folders.size()];
      if (!WriteFileAt(root + "\\" + folder + "\\added " + std::to_string(j) + ".txt", Text(700000 + j, 300 + j % 2000)))
        return false;
    }
  }
  return true;
}
