#include "startup/install_table.h"

#include <cstdio>
#include <cstring>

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
  if (!FormatProductName(shortcut.name, sizeof shortcut.name, format, table->productName)) return;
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

void BuildInstallTable(const SetupRecord& record, const char* installDir, InstallTable* table) {
  table->fileCount = 0;
  table->shortcutCount = 0;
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
    if (file.name == nullptr) {
      file.status = PlannedFileStatus::NameMissing;
      break;  // the list names nothing further
    }
    file.status = dirFits && RecordFilePath(installDir, i, file.name, file.path)
                      ? PlannedFileStatus::Ready
                      : PlannedFileStatus::PathTooLong;
  }
  for (int i = 0; i < table->fileCount; ++i) AddFileShortcuts(record, table->files[i], table);
  // The Startup link starts the main program with the record's arguments.
  if (record.StartupArgs[0] != '|' && table->fileCount > 1 &&
      table->files[1].status == PlannedFileStatus::Ready) {
    char arguments[sizeof record.StartupArgs + 1];
    AddShortcut(table, ShortcutStartup, "%s", 1, RecordText(record.StartupArgs, arguments), TargetIcon);
  }
}

void ShownFilePath(const InstallTable& table, const PlannedFile& file, char* text, int size) {
  if (size <= 0) return;
  if (file.name == nullptr) {
    text[0] = '\0';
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

int DroppedFiles(const InstallTable& before, const InstallTable& after, int* indices) {
  int count = 0;
  for (int i = 0; i < before.fileCount; ++i) {
    const PlannedFile& old = before.files[i];
    if (old.status != PlannedFileStatus::Ready) continue;  // never installed under a path
    bool kept = false;
    for (int j = 0; j < after.fileCount && !kept; ++j)
      kept = after.files[j].status == PlannedFileStatus::Ready && SamePath(old.path, after.files[j].path);
    if (!kept) indices[count++] = i;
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
