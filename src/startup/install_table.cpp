#include "startup/install_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unicode_text.h"

namespace {

bool EndsWithNoCase(const char* text, const char* suffix) {
  size_t length = strlen(text);
  size_t suffixLength = strlen(suffix);
  if (length < suffixLength) return false;
  const char* tail = text + length - suffixLength;
  for (size_t i = 0; i < suffixLength; ++i) {
    char a = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    char b = suffix[i] >= 'A' && suffix[i] <= 'Z' ? static_cast<char>(suffix[i] - 'A' + 'a') : suffix[i];
    if (a != b) return false;
  }
  return true;
}

void AddShortcut(InstallTable* table, ShortcutKind kind, const char* format, int target,
                 const char* arguments, LinkIcon icon) {
  PlannedShortcut& shortcut = table->shortcuts[table->shortcutCount];
  // A name that does not fit makes no link.
  if (!FormatProductName(shortcut.name, RecordShortcutNameSize, format, table->productName)) return;
  shortcut.kind = kind;
  shortcut.target = target;
  snprintf(shortcut.arguments, sizeof shortcut.arguments, "%s", arguments);
  shortcut.icon = icon;
  ++table->shortcutCount;
}

// The links of one installed file: the uninstaller's, a program's (and its
// desktop twin), a help file's.
void AddFileShortcuts(const SetupRecord& record, const PlannedFile& file, InstallTable* table) {
  if (file.status != PlannedFileStatus::Ready) return;
  char format[sizeof record.UninstallShortcutFormat + 1];
  if (EndsWithNoCase(file.path, ".exe")) {
    if (file.index == 0) {
      AddShortcut(table, ShortcutPrograms, RecordText(record.UninstallShortcutFormat, format), 0, "",
                  UninstallIcon);
      return;
    }
    AddShortcut(table, ShortcutPrograms, "%s", file.index, "", TargetIcon);
    // Any non-zero value asks for the desktop link.
    if (record.DesktopShortcut != 0) AddShortcut(table, ShortcutDesktop, "%s", file.index, "", TargetIcon);
  } else if (EndsWithNoCase(file.path, ".hlp")) {
    AddShortcut(table, ShortcutPrograms, "%s Help", file.index, "", TargetIcon);
  }
}

}  // namespace

const char* RecordFileName(const SetupRecord& record, int index) {
  if (index < 0) return nullptr;
  const char* name = record.FileNames;
  const char* end = name + sizeof record.FileNames;
  for (int i = 0;; ++i) {
    const char* nul = static_cast<const char*>(memchr(name, '\0', static_cast<size_t>(end - name)));
    if (nul == nullptr) return nullptr;  // the name runs out of the list's field
    if (i == index) return name;
    name = nul + 1;
    if (name >= end) return nullptr;
  }
}

bool RecordFilePath(const char* installDir, int index, const char* name, char* path) {
  int length = index >= SamplesFirstIndex
                   ? snprintf(path, InstallPathSize, "%s\\%s\\%s", installDir, SamplesFolderName, name)
                   : snprintf(path, InstallPathSize, "%s\\%s", installDir, name);
  if (length < 0 || length >= InstallPathSize) {
    path[0] = '\0';
    return false;
  }
  return true;
}

bool FormatProductName(char* buffer, int size, const char* format, const char* productName) {
  if (size <= 0) return false;
  int out = 0;
  bool substituted = false;
  auto put = [&](char c) {
    if (out >= size - 1) return false;
    buffer[out++] = c;
    return true;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    bool fits = true;
    if (p[0] == '%' && p[1] == 's' && !substituted) {
      for (const char* q = productName; *q != '\0' && fits; ++q) fits = put(*q);
      substituted = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      fits = put('%');
      ++p;
    } else {
      fits = put(*p);
    }
    if (!fits) {
      buffer[0] = '\0';
      return false;
    }
  }
  buffer[out] = '\0';
  return true;
}

InstallTable::~InstallTable() { free(heap); }

namespace {

// The table's record part: its folders' names, the record's list of files.
void AddRecordFiles(const SetupRecord& record, const char* installDir, InstallTable* table) {
  free(table->heap);
  table->heap = nullptr;
  table->files = table->recordFiles;
  table->shortcuts = table->recordShortcuts;
  table->folders = nullptr;
  table->fileCount = 0;
  table->shortcutCount = 0;
  table->folderCount = 0;
  table->longestTail = 0;
  table->longestAt = 0;
  table->utf8 = false;
  // A folder that does not fit leaves an empty one: every path then fails to fit below.
  bool dirFits = snprintf(table->installDir, sizeof table->installDir, "%s", installDir) <
                 static_cast<int>(sizeof table->installDir);
  if (!dirFits || snprintf(table->samplesDir, sizeof table->samplesDir, "%s\\%s", installDir,
                           SamplesFolderName) >= static_cast<int>(sizeof table->samplesDir))
    table->samplesDir[0] = '\0';
  RecordText(record.ProductName, table->productName);
  RecordText(record.ProductFolder, table->productFolder);
  RecordText(record.GroupSubfolder, table->groupSubfolder);

  int count = record.FileCount < 0 ? 0 : record.FileCount;
  for (int i = 0; i < count && table->fileCount <= MaxPlannedFiles; ++i) {
    PlannedFile& file = table->files[table->fileCount++];
    file.index = i;
    file.folder = i >= SamplesFirstIndex ? InstallFolder::Samples : InstallFolder::Product;
    file.entry = FileEntryName(i);
    file.name = RecordFileName(record, i);
    file.path[0] = '\0';
    file.row = NoIndex;
    file.folderIndex = NoIndex;
    file.size = -1;
    file.attributes = 0;
    file.kept = false;
    if (file.name == nullptr) {
      file.status = PlannedFileStatus::NameMissing;
      break;  // the list names nothing further
    }
    int tail = static_cast<int>(strlen(file.name)) + (i >= SamplesFirstIndex ? static_cast<int>(sizeof SamplesFolderName) : 0);
    if (tail > table->longestTail) {
      table->longestTail = tail;
      table->longestAt = table->fileCount - 1;
    }
    file.status = dirFits && RecordFilePath(installDir, i, file.name, file.path)
                      ? PlannedFileStatus::Ready
                      : PlannedFileStatus::PathTooLong;
  }
  table->mainProgram = table->fileCount > 1 ? 1 : -1;
}

// The shortcuts the record's list and switches make.
void AddRecordShortcuts(const SetupRecord& record, InstallTable* table) {
  for (int i = 0; i < table->fileCount; ++i) AddFileShortcuts(record, table->files[i], table);
  // The Startup link starts the main program with the record's arguments.
  if (record.StartupArgs[0] != '|' && table->fileCount > 1 &&
      table->files[1].status == PlannedFileStatus::Ready) {
    char arguments[sizeof record.StartupArgs + 1];
    AddShortcut(table, ShortcutStartup, "%s", 1, RecordText(record.StartupArgs, arguments), TargetIcon);
  }
}

// Every string of the table's name pool in its code page 1252 form, each at
// the offset it has in the pool (the form is never longer): into cp, which
// holds view.poolSize bytes. False when one has no such form.
bool ConvertPool(const FileTableView& view, char* cp) {
  memset(cp, 0, view.poolSize);
  for (uint32_t at = 0; at < view.poolSize;) {
    const char* text = view.pool + at;
    size_t length = strlen(text);  // the pool ends with a NUL
    if (!NameToCodePage1252(text, cp + at, length + 1)) return false;
    at += static_cast<uint32_t>(length) + 1;
  }
  return true;
}

// The code page 1252 form of a string of the pool.
const char* InPool(const FileTableView& view, const char* cp, const char* text) {
  return cp + (text - view.pool);
}

// True when a name at the top of the installation folder would take the
// place of the uninstaller or of the run's journal.
bool TakesReservedPlace(const InstallTable& table, const char* name) {
  return SamePath(name, InstallJournalName) ||
         (table.fileCount > 0 && table.files[0].name != nullptr && SamePath(name, table.files[0].name));
}

void NoteLongest(InstallTable* table, uint32_t tail, int at) {
  if (tail > static_cast<uint32_t>(table->longestTail)) {
    table->longestTail = tail > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(tail);
    table->longestAt = at;
  }
}

TableStatus AddTreeFolders(const FileTableView& view, const char* cp, InstallTable* table) {
  const bool topKept = view.folderCount > 0 && (TableFolderAt(view, 0).flags & FolderKeep) != 0;
  for (uint32_t i = 1; i < view.folderCount; ++i) {
    TableFolder row = TableFolderAt(view, i);
    PlannedFolder& folder = table->folders[i - 1];
    folder.parent = row.parent == 0 ? NoIndex : row.parent - 1;
    folder.name = InPool(view, cp, row.name);
    folder.attributes = row.attributes & FolderAttributeMask;
    const PlannedFolder* parent = folder.parent == NoIndex ? nullptr : &table->folders[folder.parent];
    if (parent == nullptr && TakesReservedPlace(*table, folder.name)) return TableStatus::BadName;
    folder.kept = (row.flags & FolderKeep) != 0 || (parent != nullptr ? parent->kept : topKept);
    uint32_t nameLength = static_cast<uint32_t>(strlen(folder.name));
    folder.tail = parent == nullptr ? nameLength : parent->tail + 1 + nameLength;
    const char* above = parent == nullptr ? table->installDir : parent->path;
    int length = snprintf(folder.path, sizeof folder.path, "%s\\%s", above, folder.name);
    folder.fits = above[0] != '\0' && length > 0 && length < static_cast<int>(sizeof folder.path);
    if (!folder.fits) folder.path[0] = '\0';
    NoteLongest(table, folder.tail, -1 - static_cast<int>(i - 1));
    ++table->folderCount;
  }
  return TableStatus::Ok;
}

TableStatus AddTreeFiles(const FileTableView& view, const char* cp, InstallTable* table) {
  const bool topKept = view.folderCount > 0 && (TableFolderAt(view, 0).flags & FolderKeep) != 0;
  for (uint32_t r = 0; r < view.fileCount; ++r) {
    TableFile row = TableFileAt(view, r);
    PlannedFile& file = table->files[table->fileCount];
    file.index = table->fileCount;
    file.folder = InstallFolder::Tree;
    file.entry = EntryNameText();
    file.name = InPool(view, cp, row.name);
    file.row = r;
    file.folderIndex = row.folder == 0 ? NoIndex : row.folder - 1;
    file.size = row.size;
    // The archive bit is what a new file has anyway.
    file.attributes = row.attributes & FolderAttributeMask;
    const PlannedFolder* folder = file.folderIndex == NoIndex ? nullptr : &table->folders[file.folderIndex];
    if (folder == nullptr && TakesReservedPlace(*table, file.name)) return TableStatus::BadName;
    file.kept = folder != nullptr ? folder->kept : topKept;
    uint32_t nameLength = static_cast<uint32_t>(strlen(file.name));
    NoteLongest(table, folder == nullptr ? nameLength : folder->tail + 1 + nameLength, table->fileCount);
    const char* above = folder == nullptr ? table->installDir : folder->path;
    int length = snprintf(file.path, sizeof file.path, "%s\\%s", above, file.name);
    bool fits = above[0] != '\0' && length > 0 && length < static_cast<int>(sizeof file.path);
    if (!fits) file.path[0] = '\0';
    file.status = fits ? PlannedFileStatus::Ready : PlannedFileStatus::PathTooLong;
    if (row.role == FileRole::MainProgram) table->mainProgram = table->fileCount;
    ++table->fileCount;
  }
  return TableStatus::Ok;
}

void AddTreeShortcuts(const FileTableView& view, const char* cp, int firstRow, InstallTable* table) {
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    TableShortcut row = TableShortcutAt(view, i);
    PlannedShortcut& shortcut = table->shortcuts[table->shortcutCount];
    shortcut.kind = row.where == ShortcutPlace::Startup   ? ShortcutStartup
                    : row.where == ShortcutPlace::Desktop ? ShortcutDesktop
                                                          : ShortcutPrograms;
    // The uninstaller is file 0; a row's file comes after the record's list.
    shortcut.target = row.target == NoIndex ? 0 : firstRow + static_cast<int>(row.target);
    if (shortcut.target >= table->fileCount) continue;
    // Both fit: a pool string holds at most MaxNameBytes... or is cut below.
    snprintf(shortcut.name, sizeof shortcut.name, "%s", InPool(view, cp, row.name));
    snprintf(shortcut.arguments, sizeof shortcut.arguments, "%s", InPool(view, cp, row.arguments));
    shortcut.icon = static_cast<LinkIcon>(row.iconIndex);
    ++table->shortcutCount;
  }
}

}  // namespace

void BuildInstallTable(const SetupRecord& record, const char* installDir, InstallTable* table) {
  AddRecordFiles(record, installDir, table);
  AddRecordShortcuts(record, table);
}

namespace {

// The pool as packaged, in UTF-8 (the table's checks took every name).
bool CopyPool(const FileTableView& view, char* out) {
  memcpy(out, view.pool, view.poolSize);
  return true;
}

// True when every name of the record's list is ASCII: the same in code page
// 1252 and in UTF-8.
bool RecordNamesAscii(const InstallTable& table) {
  for (int i = 0; i < table.fileCount; ++i) {
    const char* name = table.files[i].name;
    for (; name != nullptr && *name != '\0'; ++name)
      if (static_cast<unsigned char>(*name) >= 0x80) return false;
  }
  return true;
}

typedef bool (*PoolFormFn)(const FileTableView& view, char* out);

TableStatus BuildTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                       bool utf8, InstallTable* table);

}  // namespace

TableStatus BuildInstallTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                              InstallTable* table) {
  return BuildTable(record, fileTable, installDir, false, table);
}

TableStatus BuildUtf8InstallTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                                  InstallTable* table) {
  return BuildTable(record, fileTable, installDir, true, table);
}

namespace {

TableStatus BuildTable(const SetupRecord& record, const FileTableView* fileTable, const char* installDir,
                       bool utf8, InstallTable* table) {
  if (fileTable == nullptr) {
    BuildInstallTable(record, installDir, table);
    return TableStatus::Ok;
  }
  AddRecordFiles(record, installDir, table);
  table->mainProgram = -1;
  const FileTableView& view = *fileTable;
  const size_t folders = view.folderCount > 0 ? view.folderCount - 1 : 0;
  const size_t files = static_cast<size_t>(table->fileCount) + view.fileCount;
  const size_t bytes = files * sizeof(PlannedFile) + view.shortcutCount * sizeof(PlannedShortcut) +
                       folders * sizeof(PlannedFolder) + view.poolSize;
  uint8_t* heap = static_cast<uint8_t*>(malloc(bytes));
  if (heap == nullptr) return TableStatus::TooLarge;
  PlannedFile* fileStore = reinterpret_cast<PlannedFile*>(heap);
  PlannedShortcut* shortcutStore = reinterpret_cast<PlannedShortcut*>(fileStore + files);
  PlannedFolder* folderStore = reinterpret_cast<PlannedFolder*>(shortcutStore + view.shortcutCount);
  char* cp = reinterpret_cast<char*>(folderStore + folders);
  memcpy(fileStore, table->files, static_cast<size_t>(table->fileCount) * sizeof(PlannedFile));
  table->heap = heap;
  table->files = fileStore;
  table->shortcuts = shortcutStore;
  table->folders = folderStore;
  const int firstRow = table->fileCount;
  table->utf8 = utf8 && RecordNamesAscii(*table);
  PoolFormFn poolForm = table->utf8 ? CopyPool : ConvertPool;
  TableStatus status = poolForm(view, cp) ? AddTreeFolders(view, cp, table) : TableStatus::BadName;
  if (status == TableStatus::Ok) status = AddTreeFiles(view, cp, table);
  if (status == TableStatus::Ok) {
    AddTreeShortcuts(view, cp, firstRow, table);
    return TableStatus::Ok;
  }
  // A table that cannot be installed leaves the record's list alone.
  AddRecordFiles(record, installDir, table);
  table->mainProgram = -1;
  return status;
}

}  // namespace

bool TablePathsFit(const InstallTable& table, int dirLength) {
  return table.fileCount == 0 || dirLength + 1 + table.longestTail < InstallPathSize;
}

namespace {

// Puts the path of folder index below the installation folder at text + start
// (its bytes beyond limit dropped).
void PutFolderTail(const InstallTable& table, uint32_t index, char* text, size_t start, size_t limit) {
  for (uint32_t i = index; i != NoIndex; i = table.folders[i].parent) {
    const PlannedFolder& folder = table.folders[i];
    size_t length = strlen(folder.name);
    size_t at = start + folder.tail - length;
    for (size_t k = 0; k < length && at + k < limit; ++k) text[at + k] = folder.name[k];
    if (folder.parent != NoIndex && at - 1 < limit) text[at - 1] = '\\';
  }
}

// installDir, a backslash, the folder's tail and (when name is not null) a
// backslash and name, into text of size bytes, "..." at its end when cut.
void ShowTreePath(const InstallTable& table, uint32_t folderIndex, const char* name, char* text, int size) {
  if (size < 4) {
    if (size > 0) text[0] = '\0';
    return;
  }
  const size_t limit = static_cast<size_t>(size) - 1;
  size_t dir = strlen(table.installDir);
  size_t tail = folderIndex == NoIndex ? 0 : table.folders[folderIndex].tail;
  size_t nameLength = name != nullptr ? strlen(name) : 0;
  size_t total = dir + (tail > 0 ? 1 + tail : 0) + (name != nullptr ? 1 + nameLength : 0);
  memcpy(text, table.installDir, dir < limit ? dir : limit);
  if (tail > 0) {
    if (dir < limit) text[dir] = '\\';
    PutFolderTail(table, folderIndex, text, dir + 1, limit);
  }
  if (name != nullptr) {
    size_t at = dir + (tail > 0 ? 1 + tail : 0);
    if (at < limit) text[at] = '\\';
    for (size_t k = 0; k < nameLength && at + 1 + k < limit; ++k) text[at + 1 + k] = name[k];
  }
  text[total < limit ? total : limit] = '\0';
  if (total > limit) memcpy(text + size - 4, "...", 4);
}

}  // namespace

void LongestTablePath(const InstallTable& table, char* text, int size) {
  if (size <= 0) return;
  text[0] = '\0';
  if (table.fileCount == 0) return;
  if (table.longestAt < 0) {
    ShowTreePath(table, static_cast<uint32_t>(-1 - table.longestAt), nullptr, text, size);
    return;
  }
  ShownFilePath(table, table.files[table.longestAt], text, size);
}

void ShownFilePath(const InstallTable& table, const PlannedFile& file, char* text, int size) {
  if (size <= 0) return;
  if (file.name == nullptr) {
    text[0] = '\0';
    return;
  }
  if (file.folder == InstallFolder::Tree) {
    ShowTreePath(table, file.folderIndex, file.name, text, size);
    return;
  }
  // Built from the directory, not samplesDir: a Samples folder that does not fit
  // is still shown as far as it goes.
  int length = file.folder == InstallFolder::Samples
                   ? snprintf(text, static_cast<size_t>(size), "%s\\%s\\%s", table.installDir,
                              SamplesFolderName, file.name)
                   : snprintf(text, static_cast<size_t>(size), "%s\\%s", table.installDir, file.name);
  if (length >= size && size >= 4) memcpy(text + size - 4, "...", 4);
}

bool SamePath(const char* first, const char* second) {
  for (;; ++first, ++second) {
    char a = *first >= 'A' && *first <= 'Z' ? static_cast<char>(*first - 'A' + 'a') : *first;
    char b = *second >= 'A' && *second <= 'Z' ? static_cast<char>(*second - 'A' + 'a') : *second;
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

namespace {

// A byte of a code page 1252 path folded to lower case, as Windows folds the
// letters of that code page when it compares names.
unsigned char FoldedByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);  // Š Œ Ž
  if (c == 0x9F) return 0xFF;                                                             // Ÿ
  return c;
}

int ComparePaths(const char* first, const char* second, bool utf8) {
  // A UTF-8 table's paths by the fold its duplicate check uses.
  if (utf8) return CompareNamesIgnoringCase(first, second);
  for (;; ++first, ++second) {
    unsigned char a = FoldedByte(static_cast<unsigned char>(*first));
    unsigned char b = FoldedByte(static_cast<unsigned char>(*second));
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

// How the difference reads one table: an item's path, or null when the item
// takes no part.
typedef const char* (*PathOfFn)(const InstallTable& table, int index);

const char* FilePathOf(const InstallTable& table, int i) {
  const PlannedFile& file = table.files[i];
  // A file never installed under a path has nothing to remove or keep.
  return file.status == PlannedFileStatus::Ready ? file.path : nullptr;
}
const char* DroppableFilePathOf(const InstallTable& table, int i) {
  return table.files[i].kept ? nullptr : FilePathOf(table, i);  // a kept file is never removed
}
const char* FolderPathOf(const InstallTable& table, int i) {
  return table.folders[i].fits ? table.folders[i].path : nullptr;
}
const char* DroppableFolderPathOf(const InstallTable& table, int i) {
  return table.folders[i].kept ? nullptr : FolderPathOf(table, i);
}

// A sort's order: by the paths of one table, or by index when table is null.
struct SortOrder {
  const InstallTable* table;
  PathOfFn pathOf;
  bool Less(int a, int b) const {
    return table == nullptr ? a < b : ComparePaths(pathOf(*table, a), pathOf(*table, b), table->utf8) < 0;
  }
};

// Sorts count ints. Heap sort: O(n log n), no recursion and no memory of its own.
void SiftDown(int* items, int root, int end, const SortOrder& order) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && order.Less(items[child], items[child + 1])) ++child;
    if (!order.Less(items[root], items[child])) return;
    int swap = items[root];
    items[root] = items[child];
    items[child] = swap;
    root = child;
  }
}

void HeapSort(int* items, int count, const SortOrder& order) {
  for (int i = count / 2 - 1; i >= 0; --i) SiftDown(items, i, count, order);
  for (int end = count - 1; end > 0; --end) {
    int swap = items[0];
    items[0] = items[end];
    items[end] = swap;
    SiftDown(items, 0, end, order);
  }
}

// The items of before (count beforeCount, read by beforePath) whose path
// after (afterCount, afterPath) does not have, as ascending indices into out;
// their count.
int Difference(const InstallTable& before, int beforeCount, PathOfFn beforePath, const InstallTable& after,
               int afterCount, PathOfFn afterPath, int* out) {
  // Paths of two forms never compare rightly: nothing is dropped rather than
  // every name outside ASCII.
  if (before.utf8 != after.utf8) return 0;
  int* sorted = static_cast<int*>(malloc(sizeof(int) * (static_cast<size_t>(beforeCount) + afterCount + 1)));
  if (sorted == nullptr) return 0;  // nothing is removed rather than the wrong thing
  int* mine = sorted;
  int* theirs = sorted + beforeCount;
  int mineCount = 0;
  int theirCount = 0;
  for (int i = 0; i < beforeCount; ++i)
    if (beforePath(before, i) != nullptr) mine[mineCount++] = i;
  for (int j = 0; j < afterCount; ++j)
    if (afterPath(after, j) != nullptr) theirs[theirCount++] = j;
  HeapSort(mine, mineCount, SortOrder{&before, beforePath});
  HeapSort(theirs, theirCount, SortOrder{&after, afterPath});
  int count = 0;
  int j = 0;
  for (int i = 0; i < mineCount; ++i) {
    int order = 1;
    while (j < theirCount &&
           (order = ComparePaths(beforePath(before, mine[i]), afterPath(after, theirs[j]), before.utf8)) > 0)
      ++j;
    if (j >= theirCount || order != 0) out[count++] = mine[i];
  }
  free(sorted);
  HeapSort(out, count, SortOrder{nullptr, nullptr});
  return count;
}

}  // namespace

int DroppedFiles(const InstallTable& before, const InstallTable& after, int* indices) {
  return Difference(before, before.fileCount, DroppableFilePathOf, after, after.fileCount, FilePathOf, indices);
}

int DroppedFolders(const InstallTable& before, const InstallTable& after, int* indices) {
  int count =
      Difference(before, before.folderCount, DroppableFolderPathOf, after, after.folderCount, FolderPathOf, indices);
  // Every folder comes after its parent in the table: backwards, children go first.
  for (int a = 0, b = count - 1; a < b; ++a, --b) {
    int swap = indices[a];
    indices[a] = indices[b];
    indices[b] = swap;
  }
  return count;
}

int DroppedShortcuts(const InstallTable& before, const InstallTable& after, int* indices) {
  int count = 0;
  for (int i = 0; i < before.shortcutCount; ++i) {
    const PlannedShortcut& old = before.shortcuts[i];
    bool kept = false;
    for (int j = 0; j < after.shortcutCount && !kept; ++j) {
      const PlannedShortcut& now = after.shortcuts[j];
      bool sameFolder = old.kind != ShortcutPrograms ||
                        (SamePath(before.productFolder, after.productFolder) &&
                         SamePath(before.groupSubfolder, after.groupSubfolder));
      kept = old.kind == now.kind && sameFolder && SamePath(old.name, now.name);
    }
    if (!kept) indices[count++] = i;
  }
  return count;
}
