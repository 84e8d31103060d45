#include "engine/install_journal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file_calls.h"
#include "startup/setup_log.h"
#include "startup/ui_texts.h"

namespace {

const char HeaderWord[] = "Setup journal";
const char FolderWord[] = "Folder";
const char FileWord[] = "File";
const char BackupWord[] = "Backup";
const char CommittedWord[] = "Committed";

// The largest journal read back: a backup line and a file line of full
// length for each file of the largest table, and a line for each folder.
constexpr DWORD JournalCapacity = 64u << 20;

enum class StepKind : uint8_t { Folder, File, Backup, Committed };

struct Step {
  StepKind kind;
  const char* path;    // null for Committed
  const char* backup;  // Backup only
};

struct JournalState {
  HANDLE file = INVALID_HANDLE_VALUE;  // this run's open journal
  // The journal read back for a rollback or a finish: its text, cut into
  // NUL-ended fields, and its steps in order (both malloc'd, a step per line).
  char* text;
  Step* steps;
  int stepCapacity;
  int stepCount;
  bool committed;
  int format;
  // The paths of the open journal, or of the one read back, are UTF-8.
  bool utf8;
} journal;

bool JournalPath(const char* installDir, char* path) {
  int length = snprintf(path, InstallPathSize, "%s\\%s", installDir, JournalFileName);
  return length > 0 && length < InstallPathSize;
}

// Writes one line. flush: on the disk before the step is taken, or a power
// loss could hide it; only a step that moves what was there (a backup) and
// the commit need it. A folder or file made where nothing was loses nothing
// when its line is lost with it.
bool WriteLine(bool flush, const char* first, const char* second = nullptr, const char* third = nullptr) {
  if (journal.file == INVALID_HANDLE_VALUE) return false;
  char line[3 * InstallPathSize + 16];
  int length = third != nullptr    ? snprintf(line, sizeof line, "%s\t%s\t%s\r\n", first, second, third)
               : second != nullptr ? snprintf(line, sizeof line, "%s\t%s\r\n", first, second)
                                   : snprintf(line, sizeof line, "%s\r\n", first);
  if (length < 0 || length >= static_cast<int>(sizeof line)) return false;
  DWORD written = 0;
  if (!WriteFile(journal.file, line, static_cast<DWORD>(length), &written, nullptr) ||
      written != static_cast<DWORD>(length))
    return false;
  if (flush) FlushFileBuffers(journal.file);
  return true;
}

void CloseOpenJournal() {
  if (journal.file == INVALID_HANDLE_VALUE) return;
  CloseHandle(journal.file);
  journal.file = INVALID_HANDLE_VALUE;
}

// The file calls of the journal's paths.
bool Exists(const char* path) { return PathAttributes(journal.utf8, path) != INVALID_FILE_ATTRIBUTES; }

// True when path is folder itself or lies below it, ASCII letters compared
// without case.
bool AtOrBelow(const char* path, const char* folder) {
  size_t length = strlen(folder);
  char prefix[InstallPathSize];
  if (length == 0 || length >= sizeof prefix || strlen(path) < length) return false;
  memcpy(prefix, path, length);
  prefix[length] = '\0';
  return SamePath(prefix, folder) && (path[length] == '\0' || path[length] == '\\');
}

// True when path names something inside folder (not folder itself), and no
// part of it climbs out with "..": a journal names nothing outside its folder.
bool InsideFolder(const char* folder, const char* path) {
  size_t length = strlen(folder);
  if (strlen(path) <= length + 1 || !AtOrBelow(path, folder)) return false;
  for (const char* p = path + length; *p != '\0'; ++p)
    if (p[0] == '\\' && p[1] == '.' && p[2] == '.' && (p[3] == '\\' || p[3] == '\0')) return false;
  return true;
}

// True when path is folder or one of the folders above it: the folders a run
// makes for its installation directory.
bool FolderOrAbove(const char* folder, const char* path) { return AtOrBelow(folder, path); }

// Cuts one line of the text into its tab-separated fields; their count.
int SplitFields(char* line, char** fields, int most) {
  int count = 0;
  fields[count++] = line;
  for (char* p = line; *p != '\0' && count < most; ++p) {
    if (*p != '\t') continue;
    *p = '\0';
    fields[count++] = p + 1;
  }
  return count;
}

// Adds the step of one complete line; a line of a kind this program does not
// know, or one that names a path outside the folder, is passed over.
void ParseLine(char* line, const char* installDir) {
  char* fields[4] = {};
  int count = SplitFields(line, fields, 4);
  if (journal.stepCount >= journal.stepCapacity) return;
  Step& step = journal.steps[journal.stepCount];
  step.path = count > 1 ? fields[1] : nullptr;
  step.backup = count > 2 ? fields[2] : nullptr;
  if (strcmp(fields[0], CommittedWord) == 0 && count == 1) {
    step.kind = StepKind::Committed;
    journal.committed = true;
  } else if (strcmp(fields[0], FolderWord) == 0 && count == 2 &&
             (FolderOrAbove(installDir, step.path) || InsideFolder(installDir, step.path))) {
    step.kind = StepKind::Folder;  // only ever removed when empty
  } else if (strcmp(fields[0], FileWord) == 0 && count == 2 && InsideFolder(installDir, step.path)) {
    step.kind = StepKind::File;
  } else if (strcmp(fields[0], BackupWord) == 0 && count == 3 && InsideFolder(installDir, step.path) &&
             InsideFolder(installDir, step.backup)) {
    step.kind = StepKind::Backup;
  } else {
    LogLine(LogJournalLinePassed, fields[0]);
    return;
  }
  ++journal.stepCount;
}

// Reads the journal at path into steps. False when it cannot be read or is not
// a journal of a format this program knows.
bool ReadJournal(const char* path, const char* installDir) {
  journal.stepCount = 0;
  journal.committed = false;
  journal.format = 0;
  journal.utf8 = false;
  free(journal.text);
  free(journal.steps);
  journal.text = nullptr;
  journal.steps = nullptr;
  journal.stepCapacity = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // Larger than any run writes: not a journal this program can trust.
  if (size == INVALID_FILE_SIZE || high != 0 || size > JournalCapacity) {
    CloseHandle(file);
    return false;
  }
  journal.text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  DWORD read = 0;
  BOOL ok = journal.text != nullptr && ReadFile(file, journal.text, size, &read, nullptr);
  CloseHandle(file);
  if (!ok) return false;
  journal.text[read] = '\0';
  char folder[InstallPathSize];  // installDir in UTF-8, for a format-2 journal
  // A step per line at most.
  int lines = 1;
  for (const char* p = journal.text; (p = strstr(p, "\r\n")) != nullptr; p += 2) ++lines;
  journal.steps = static_cast<Step*>(malloc(sizeof(Step) * static_cast<size_t>(lines)));
  if (journal.steps == nullptr) return false;
  journal.stepCapacity = lines;
  char* line = journal.text;
  bool first = true;
  for (;;) {
    char* end = strstr(line, "\r\n");
    if (end == nullptr) break;  // an unfinished last line: its step was never taken
    *end = '\0';
    if (first) {
      char* fields[2] = {};
      if (SplitFields(line, fields, 2) != 2 || strcmp(fields[0], HeaderWord) != 0) return false;
      journal.format = atoi(fields[1]);
      // A later format may mean steps this program cannot undo rightly.
      if (journal.format < 1 || journal.format > Utf8JournalFormat) return false;
      journal.utf8 = journal.format == Utf8JournalFormat;
      // Its steps name paths below the folder in the journal's form.
      if (journal.utf8 && !AnsiPathToUtf8(installDir, folder, sizeof folder)) return false;
      first = false;
    } else {
      ParseLine(line, journal.utf8 ? folder : installDir);
    }
    line = end + 2;
  }
  return !first;
}

void LogStep(const char* done, const char* failed, const char* path, BOOL ok) {
  if (ok)
    LogLine("%s %s", done, path);
  else
    LogFailure(failed, path, GetLastError());
}

// Deletes a file of the run; one that is not there is no news.
void DeleteWritten(const char* path) {
  if (!Exists(path)) return;
  LogStep(LogRollbackDeleted, LogRollbackNotRemoved, path, DeletePath(journal.utf8, path));
}

void RestoreBackup(const Step& step) {
  if (!Exists(step.backup)) return;  // never moved aside, or already back
  LogStep(LogRollbackRestored, LogRollbackNotRestored, step.path,
          MovePath(journal.utf8, step.backup, step.path));
}

// Deletes a backup, or has the system delete it at the next restart when its
// program still runs.
void DeleteBackup(const char* backup) {
  if (!Exists(backup)) return;
  MakeBackupDeletable(journal.utf8, backup);
  if (DeletePath(journal.utf8, backup)) {
    LogLine(LogBackupRemoved, backup);
    return;
  }
  DWORD error = GetLastError();
  // Not on the oldest systems: there the backup stays and the log says so.
  if (DeletePathAtRestart(journal.utf8, backup)) {
    LogLine(LogBackupAtRestart, backup);
    return;
  }
  LogFailure(LogBackupNotRemoved, backup, error);
}

void DeleteJournalFile(const char* path) {
  if (DeleteFileA(path))
    LogLine(LogJournalRemoved, path);
  else
    LogFailure(LogJournalNotRemoved, path, GetLastError());
}

void UndoSteps(const char* journalPath, RollbackObserver observer, void* context) {
  for (int i = journal.stepCount - 1; i >= 0; --i) {
    const Step& step = journal.steps[i];
    if (step.kind != StepKind::File && step.kind != StepKind::Backup) continue;
    if (observer != nullptr) observer(context, step.path);
    if (step.kind == StepKind::File)
      DeleteWritten(step.path);
    else
      RestoreBackup(step);
  }
  // The journal lies in the folders: it goes before them.
  DeleteJournalFile(journalPath);
  for (int i = journal.stepCount - 1; i >= 0; --i) {
    const Step& step = journal.steps[i];
    if (step.kind != StepKind::Folder || !Exists(step.path)) continue;
    // Only an empty folder goes: whatever else is in it stays.
    LogStep(LogRollbackFolderRemoved, LogRollbackNotRemoved, step.path,
            RemoveFolderPath(journal.utf8, step.path));
  }
}

void FinishSteps(const char* journalPath) {
  for (int i = 0; i < journal.stepCount; ++i)
    if (journal.steps[i].kind == StepKind::Backup) DeleteBackup(journal.steps[i].backup);
  DeleteJournalFile(journalPath);
}

}  // namespace

bool OpenJournal(const char* installDir, bool utf8) {
  CloseOpenJournal();
  journal.utf8 = utf8;
  char path[InstallPathSize];
  if (!JournalPath(installDir, path)) return false;
  journal.file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (journal.file == INVALID_HANDLE_VALUE) return false;
  char format[16];
  snprintf(format, sizeof format, "%d", utf8 ? Utf8JournalFormat : JournalFormat);
  // Nothing is undone by the header alone: it goes with the first flushed step.
  if (!WriteLine(false, HeaderWord, format)) {
    CloseOpenJournal();
    DeleteFileA(path);
    return false;
  }
  return true;
}

bool JournalIsOpen() { return journal.file != INVALID_HANDLE_VALUE; }

bool JournalFolder(const char* path) { return WriteLine(false, FolderWord, path); }
bool JournalFile(const char* path) { return WriteLine(false, FileWord, path); }
bool JournalBackup(const char* path, const char* backup) { return WriteLine(true, BackupWord, path, backup); }
bool JournalCommitted() { return WriteLine(true, CommittedWord); }

void MakeBackupDeletable(bool utf8, const char* backup) {
  DWORD attributes = PathAttributes(utf8, backup);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetPathAttributes(utf8, backup, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

bool ChooseBackupName(const char* path, char* backup) {
  for (int n = 1; n < 100; ++n) {
    int length = n == 1 ? snprintf(backup, InstallPathSize, "%s%s", path, BackupSuffix)
                        : snprintf(backup, InstallPathSize, "%s%s%d", path, BackupSuffix, n);
    if (length < 0 || length >= InstallPathSize) break;
    if (!Exists(backup)) return true;
  }
  backup[0] = '\0';
  return false;
}

void RollBackJournal(const char* installDir, RollbackObserver observer, void* context) {
  CloseOpenJournal();
  char path[InstallPathSize];
  if (!JournalPath(installDir, path) || !ReadJournal(path, installDir)) return;
  UndoSteps(path, observer, context);
}

void FinishJournal(const char* installDir) {
  CloseOpenJournal();
  char path[InstallPathSize];
  if (!JournalPath(installDir, path) || !ReadJournal(path, installDir)) return;
  FinishSteps(path);
}

bool RecoverJournal(const char* installDir) {
  char path[InstallPathSize];
  // The journal file is named in the folder's ANSI form, whatever its paths are.
  if (installDir[0] == '\0' || !JournalPath(installDir, path) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
    return false;
  LogLine(LogJournalFound, path);
  if (!ReadJournal(path, installDir)) {
    LogLine(LogJournalUnknown, path);
    return true;
  }
  if (journal.committed) {
    LogLine(LogEarlierRunCommitted);
    FinishSteps(path);
  } else {
    LogLine(LogEarlierRunRollingBack);
    UndoSteps(path, nullptr, nullptr);
  }
  return true;
}
