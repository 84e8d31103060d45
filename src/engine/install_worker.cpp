#include "engine/install_worker.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/file_table_io.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "engine/file_calls.h"
#include "engine/files_in_use.h"
#include "engine/install_journal.h"
#include "engine/installed_copy.h"
#include "engine/parallel_decode.h"
#include "engine/product_removal.h"
#include "engine/program_table.h"
#include "engine/progress_protocol.h"
#include "engine/run_scope.h"
#include "engine/running_copies.h"
#include "engine/setup_archive.h"
#include "engine/shortcuts.h"
#include "engine/uninstall_key.h"
#include "startup/deployment.h"
#include "startup/installed_record.h"
#include "startup/product_program.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

struct WorkerState {
  WorkerFailure failure;  // what stopped the last run
  bool failed;            // the last run ended with a failure
  // What this run installs, and what the installed copy it replaces installed.
  InstallTable table;
  InstallTable installedTable;
  bool installedTableKnown;  // installedTable holds the installed copy's table
  LoadedFileTable installedFileTable;  // the installed copy's file table, if it has one
  bool samplesReady;      // the Samples folder exists or is journaled
  // Made by this run, so nothing was in them: the installation folder, and
  // each of the table's folders (folderCount flags, malloc'd).
  bool installDirNew;
  bool* folderNew;
  // The last write time of the table row being written; 0: the time of install.
  FILETIME rowTime;
  DWORD lastShown;        // when a table file's path was last shown
  // While the files are decoded on several threads: what each step's file
  // takes from the setup (stepCount of them, malloc'd), and the step written.
  DecodeJob* jobs;
  int step;
  HANDLE comWarmUp;  // the thread that readies COM while the files are written, or null
} worker;

// How often a table file's path is shown while files are written.
constexpr DWORD ShownPathPeriodMs = 100;

// The file calls of this run's paths: the UTF-8 ones for a UTF-8 table, the
// ANSI ones as always for a table in code page 1252.
DWORD AttributesOf(const char* path) { return PathAttributes(worker.table.utf8, path); }
BOOL MakeFolder(const char* path) {
  return worker.table.utf8 ? Utf8CreateDirectory(path) : CreateDirectoryA(path, nullptr);
}
BOOL SetAttributesOf(const char* path, DWORD attributes) {
  return SetPathAttributes(worker.table.utf8, path, attributes);
}
BOOL MoveTablePath(const char* from, const char* to) { return MovePath(worker.table.utf8, from, to); }
HANDLE OpenToRead(const char* path) {
  return worker.table.utf8 ? Utf8CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL)
                           : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsInUseError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// What the user is told about a failure at path.
WorkerFailureKind FailureKindOf(const char* path, TransferStatus status, DWORD error) {
  // Anything but a refused write is the setup's own data.
  if (status != TransferStatus::WriteFailed) return WorkerFailureKind::DamagedSetup;
  if (!IsInUseError(error)) return WorkerFailureKind::WriteFailed;
  if (error != ERROR_ACCESS_DENIED) return WorkerFailureKind::WriteRefused;
  // A folder in the file's place is denied too, but nothing holds it: the
  // general text stays for it.
  DWORD attributes = AttributesOf(path);
  bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? WorkerFailureKind::WriteFailed : WorkerFailureKind::WriteRefused;
}

// status: WriteFailed, or what is wrong with the setup's data for path; error:
// the system's code of the failure, for the log.
void RecordFailure(const char* path, TransferStatus status, DWORD error = GetLastError()) {
  LogFailure(TransferStatusText(status), path, error);
  worker.failure.error = status == TransferStatus::WriteFailed ? error : 0;
  worker.failure.kind = FailureKindOf(path, status, worker.failure.error);
  // Shown to the user only; a path that did not fit ends in "...", cut
  // before a whole character.
  worker.failure.utf8 = worker.table.utf8;
  int length = snprintf(worker.failure.path, sizeof worker.failure.path, "%s", path);
  if (length >= static_cast<int>(sizeof worker.failure.path)) {
    size_t cut = sizeof worker.failure.path - 4;
    while (worker.failure.utf8 && cut > 0 && (static_cast<unsigned char>(worker.failure.path[cut]) & 0xC0) == 0x80)
      --cut;
    memcpy(worker.failure.path + cut, "...", 4);
  }
  worker.failure.status = status;
  worker.failed = true;
}

// Bytes of the file at path, or -1 when it cannot be opened.
int64_t FileSizeOf(const char* path) {
  HANDLE file = OpenToRead(path);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return (static_cast<int64_t>(high) << 32) | low;
}

// The decode hooks of the copy: the progress protocol's two, reporting to the
// observer. A confirmed abort (OnProgress sets stopCopying) stops the decode at once.
bool TickWhileCopying(void*) {
  PumpMessages();
  return true;
}

bool ReportWritten(void* observer, uint32_t count) {
  OnProgress(static_cast<const WorkerObserver*>(observer), static_cast<int32_t>(count));
  return Progress.stopCopying.load() == 0;
}

TransferHooks CopyProgressHooks(const WorkerObserver* observer) {
  TransferHooks hooks;
  hooks.decode.tick = TickWhileCopying;
  hooks.decode.wrote = ReportWritten;
  hooks.decode.user = const_cast<WorkerObserver*>(observer);
  return hooks;
}

// Whether the decode threads decode the current step's file (else the worker
// decodes it itself, as on one processor).
bool StepOnDecodeThreads() {
  return DecodePoolRunning() && worker.jobs != nullptr && worker.jobs[worker.step].kind != DecodeJob::Kind::None;
}

// Writes the current step's file from the decode threads' pieces as they
// arrive, as ExtractEntry and ExtractTableRow write it: made once the data are
// known to be there, written, its time set when it is whole. The system's
// code of a failure is left for GetLastError. reported: the bytes go to the
// progress, as a decode's do (a stored entry's copy reports none).
TransferOutcome WriteDecodedFile(const char* path, const WorkerObserver* observer, bool reported,
                                 AfterTransferHookFn after) {
  TransferOutcome outcome;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const DecodedPiece& piece = NextDecodedPiece(worker.step);
    if (file == INVALID_HANDLE_VALUE && (piece.length > 0 || piece.reached)) {
      file = CreateDestinationFile(path);
      if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        outcome.status = TransferStatus::WriteFailed;
        ReleaseDecodedPiece(worker.step);
        break;
      }
    }
    if (piece.length > 0) {
      if (reported) PumpMessages();
      DWORD written = 0;
      if (!WriteFile(file, piece.bytes, piece.length, &written, nullptr) || written != piece.length) {
        error = GetLastError();
        outcome.written += written <= piece.length ? written : 0;
        outcome.status = TransferStatus::WriteFailed;
        ReleaseDecodedPiece(worker.step);
        break;
      }
      outcome.written += written;
      if (reported && !ReportWritten(const_cast<WorkerObserver*>(observer), written)) {
        outcome.status = TransferStatus::Cancelled;
        ReleaseDecodedPiece(worker.step);
        break;
      }
    }
    const bool last = piece.last;
    outcome.status = piece.status;
    error = piece.error;
    ReleaseDecodedPiece(worker.step);
    if (last) break;
  }
  if (file != INVALID_HANDLE_VALUE) {
    if (outcome.status == TransferStatus::Done && after != nullptr) after(file);
    CloseHandle(file);
  }
  SetLastError(error);
  return outcome;
}

// Writes one packaged file. False when it is not there as packaged; a confirmed
// cancel is no failure (the loop stops on Progress.stopCopying).
bool ExtractFile(const char* entryName, const char* path, const WorkerObserver* observer) {
  const ArchiveEntry* entry = FindEntry(SetupArchive(), entryName, FindData | FindInline);
  if (entry == nullptr) {
    RecordFailure(path, TransferStatus::Refused);
    return false;
  }
  const bool decoded = EntryKindOf(*entry) != Stored && EntryKindOf(*entry) != Inline;
  TransferOutcome outcome = StepOnDecodeThreads()
                                ? WriteDecodedFile(path, observer, decoded, nullptr)
                                : ExtractEntry(SetupArchive(), entryName, path, CopyProgressHooks(observer));
  if (Progress.stopCopying.load() != 0) return true;
  if (outcome.status == TransferStatus::Done) return true;
  RecordFailure(path, outcome.status, GetLastError());
  return false;
}

// Sets the row's time on the handle that wrote it: no second open of the file.
void SetRowTime(HANDLE file) {
  if (worker.rowTime.dwLowDateTime != 0 || worker.rowTime.dwHighDateTime != 0)
    SetFileTime(file, nullptr, nullptr, &worker.rowTime);  // a time that cannot be set is passed over
}

// Writes one row of the file table from PAYLOAD, its size and CRC-32 checked.
// False when it is not there as packaged; a confirmed cancel is no failure.
bool ExtractRow(const PlannedFile& file, const WorkerObserver* observer) {
  TableFile row = TableFileAt(*ProgramTableView(), file.row);
  worker.rowTime.dwLowDateTime = row.timeLow;
  worker.rowTime.dwHighDateTime = row.timeHigh;
  TransferHooks hooks = CopyProgressHooks(observer);
  hooks.after = SetRowTime;
  TransferOutcome outcome = StepOnDecodeThreads() ? WriteDecodedFile(file.path, observer, true, SetRowTime)
                                                : ExtractTableRow(SetupArchive(), row, file.path, hooks);
  if (Progress.stopCopying.load() != 0) return true;
  if (outcome.status == TransferStatus::Done) return true;
  RecordFailure(file.path, outcome.status, GetLastError());
  return false;
}

// Copies "MAIN" and the images into a new archive at path, directory included;
// a product of folders adds its file table, which the uninstaller removes by.
TransferStatus WriteUninstallerArchive(const char* path) {
  // In static storage, as its transfer engine is too large for the worker's stack.
  static ArchiveWriter uninstaller;
  if (!CreateOutputArchive(uninstaller, path)) return TransferStatus::WriteFailed;
  const char* names[BackgroundImageCount + 1];
  int count = 0;
  for (; count < BackgroundImageCount; ++count) names[count] = BackgroundImageNames[count];
  if (ProgramTableView() != nullptr) names[count++] = FileTableEntryName;
  TransferStatus status = CopyUninstallerEntries(uninstaller, SetupArchive(), names, count);
  if (!CloseArchive(uninstaller) && status == TransferStatus::Done) status = TransferStatus::WriteFailed;
  return status;
}

// File 0: the uninstaller. A signed setup carries its own, signed at package
// time; otherwise it is a copy of the program's own image with the eight
// background images, so that it is a runnable copy that carries its pictures.
bool BuildUninstaller(const char* path, const WorkerObserver* observer) {
  if (FindEntry(SetupArchive(), PresignedUninstallerEntryName, FindData) != nullptr)
    return ExtractFile(PresignedUninstallerEntryName, path, observer);
  TransferStatus status = WriteUninstallerArchive(path);
  if (status == TransferStatus::Done) return true;
  RecordFailure(path, status);
  return false;
}

// The first COM initialisation of a process can take most of a second (under
// Wine it starts the system's COM services); a thread of its own pays for it
// while the files are written, so that the links' own initialisation costs
// nothing later. It ends before the links are made: no thread outlives the run.
DWORD WINAPI WarmUpCom(LPVOID) {
  if (SUCCEEDED(CoInitialize(nullptr))) CoUninitialize();
  return 0;
}

void StartComWarmUp() {
  DWORD threadId = 0;  // the oldest systems refuse a null id pointer
  worker.comWarmUp = CreateThread(nullptr, 0, WarmUpCom, nullptr, 0, &threadId);
}

void EndComWarmUp() {
  if (worker.comWarmUp == nullptr) return;
  WaitForSingleObject(worker.comWarmUp, INFINITE);
  CloseHandle(worker.comWarmUp);
  worker.comWarmUp = nullptr;
}

// Shortcuts, the uninstall key and the Startup entry; nothing here can be
// cancelled, and a shortcut or value that cannot be written is passed over.
void CreateShortcutsAndKey(const InstallTable& table) {
  // One COM initialisation for all the links: each link's own then costs
  // nothing, where alone it would load and unload the shell's objects again.
  HRESULT com = CoInitialize(nullptr);
  for (int i = 0; i < table.shortcutCount; ++i) {
    const PlannedShortcut& shortcut = table.shortcuts[i];
    // The key comes before the Startup link, as it always has.
    if (shortcut.kind == ShortcutStartup) continue;
    CreateTableShortcut(table, shortcut);
  }
  WriteUninstallKey(table);
  for (int i = 0; i < table.shortcutCount; ++i) {
    const PlannedShortcut& shortcut = table.shortcuts[i];
    if (shortcut.kind != ShortcutStartup) continue;
    CreateTableShortcut(table, shortcut);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

// The path a failure before the first file is shown under: the first file's.
const char* FirstPath(const InstallTable& table) {
  return table.fileCount > 0 && table.files[0].status == PlannedFileStatus::Ready ? table.files[0].path
                                                                                   : table.installDir;
}

// Records why the transaction cannot start and removes the folders made for it
// (the ends of each in path, the top one first), deepest first. False.
bool GiveUpTransaction(const InstallTable& table, char* path, const int* made, int madeCount) {
  DWORD error = GetLastError();
  for (int i = madeCount - 1; i >= 0; --i) {
    path[made[i]] = '\0';
    RemoveDirectoryA(path);
  }
  RecordFailure(FirstPath(table), TransferStatus::WriteFailed, error);
  return false;
}

// Makes the installation directory dir (and, for a /DIR, the missing folders
// above it), then opens the journal and records the folders made. False, with
// the failure recorded and the folders made removed again, when it cannot.
// dir is the folder's ANSI form, as the user gave or chose it: it has one, so
// the ANSI calls make it for a table in either form.
bool BeginTransaction(const InstallTable& table, const char* dir, bool createParents) {
  // A folder chosen in the browser may hold what a killed run left: it is
  // undone before this run's journal takes its place.
  RecoverJournal(dir);
  char path[InstallPathSize];
  if (snprintf(path, sizeof path, "%s", dir) >= static_cast<int>(sizeof path)) path[0] = '\0';
  // Offsets of the ends of the folders made, the top one first.
  int made[InstallPathSize / 2];
  int madeCount = 0;
  // The drive's root, or the share of a network path, is never made.
  char* p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    int separators = 0;
    for (p += 2; *p != '\0' && separators < 2; p = CharNextA(p))
      if (*p == '\\') ++separators;
  } else if (p[0] != '\0' && p[1] == ':' && p[2] == '\\') {
    p += 3;
  }
  // One level only without /DIR: the parent of the installation directory must exist.
  for (; createParents && *p != '\0'; p = CharNextA(p)) {
    if (*p != '\\') continue;
    *p = '\0';
    if (CreateDirectoryA(path, nullptr)) {
      LogLine(LogCreatedFolder, path);
      made[madeCount++] = static_cast<int>(p - path);
    }
    *p = '\\';
  }
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryA(path, nullptr)) return GiveUpTransaction(table, path, made, madeCount);
    made[madeCount++] = static_cast<int>(strlen(path));
    worker.installDirNew = true;
  }
  if (!OpenJournal(path, table.utf8)) return GiveUpTransaction(table, path, made, madeCount);
  // The journal could only be written once its folder existed: the folders
  // made for it are recorded right after, in the journal's form (a UTF-8
  // table's folder converts: its table was built from it).
  for (int i = 0; i < madeCount; ++i) {
    char saved = path[made[i]];
    path[made[i]] = '\0';
    char utf8[InstallPathSize];
    if (!table.utf8)
      JournalFolder(path);
    else if (AnsiPathToUtf8(path, utf8, sizeof utf8))
      JournalFolder(utf8);
    path[made[i]] = saved;
  }
  return true;
}

// The Samples folder, made (and journaled) before its first file.
void EnsureSamplesFolder(const InstallTable& table) {
  if (worker.samplesReady) return;
  worker.samplesReady = true;
  const char* samples = table.samplesDir;
  if (samples[0] == '\0') return;  // the file's own path does not fit either: it fails as too long
  if (AttributesOf(samples) != INVALID_FILE_ATTRIBUTES) return;
  // A folder that cannot be made fails the file that goes into it.
  if (JournalFolder(samples)) MakeFolder(samples);
}

// Makes the table's folders, each after its parent, journaling each one made.
// A folder that is there is looked at once; below a folder this run made
// nothing can be there. False, with the failure recorded, when one cannot be
// made (a file in its place, a refused write, a path that does not fit).
bool MakeTableFolders(const InstallTable& table) {
  free(worker.folderNew);
  worker.folderNew = nullptr;
  if (table.folderCount == 0) return true;
  worker.folderNew = static_cast<bool*>(calloc(static_cast<size_t>(table.folderCount), sizeof(bool)));
  if (worker.folderNew == nullptr) {
    RecordFailure(table.installDir, TransferStatus::WriteFailed, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  for (int i = 0; i < table.folderCount && Progress.stopCopying.load() == 0; ++i) {
    const PlannedFolder& folder = table.folders[i];
    if (!folder.fits) {
      char shown[InstallPathSize];
      LongestTablePath(table, shown, sizeof shown);
      RecordFailure(shown, TransferStatus::WriteFailed, ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    bool parentNew = folder.parent == NoIndex ? worker.installDirNew : worker.folderNew[folder.parent];
    if (!parentNew) {
      DWORD attributes = AttributesOf(folder.path);
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;  // the user's or an earlier version's
        LogFailure(LogFolderNotCreated, folder.path, ERROR_ALREADY_EXISTS);
        RecordFailure(folder.path, TransferStatus::WriteFailed, ERROR_ALREADY_EXISTS);
        return false;
      }
    }
    if (!JournalFolder(folder.path)) {
      RecordFailure(folder.path, TransferStatus::WriteFailed);
      return false;
    }
    if (!MakeFolder(folder.path)) {
      DWORD error = GetLastError();
      LogFailure(LogFolderNotCreated, folder.path, error);
      RecordFailure(folder.path, TransferStatus::WriteFailed, error);
      return false;
    }
    worker.folderNew[i] = true;
  }
  return true;
}

// True when the file's folder was made by this run, so that nothing can be
// in its place. Only a table's file is known so; the record's are looked at.
bool InNewFolder(const PlannedFile& file) {
  if (file.row == NoIndex) return false;
  return file.folderIndex == NoIndex ? worker.installDirNew : worker.folderNew[file.folderIndex];
}

// The path line of the progress: a table's thousands of small files are
// shown a few times a second, not each one, as showing costs more than
// writing one of them.
void ShowFileStarted(const PlannedFile& file, const WorkerObserver* observer) {
  if (observer == nullptr || observer->fileStarted == nullptr) return;
  if (file.row != NoIndex) {
    DWORD now = GetTickCount();
    if (worker.lastShown != 0 && now - worker.lastShown < ShownPathPeriodMs) return;
    worker.lastShown = now != 0 ? now : 1;
  }
  observer->fileStarted(observer->context, file.path);
}

// Moves the existing file at path aside, asking what to do while it is in use.
// False, with the failure recorded, when it stays where it is.
bool MoveAside(const char* path, const WorkerObserver* observer) {
  char backup[InstallPathSize];
  if (!ChooseBackupName(path, backup) || !JournalBackup(path, backup)) {
    RecordFailure(path, TransferStatus::WriteFailed);
    return false;
  }
  for (;;) {
    if (MoveTablePath(path, backup)) return true;
    DWORD error = GetLastError();
    if (!IsInUseError(error)) {
      RecordFailure(path, TransferStatus::WriteFailed, error);
      return false;
    }
    char holder[FileHolderNameSize];
    bool known = FindFileHolder(path, holder, worker.table.utf8);
    LogLine(LogFileInUse, path, known ? holder : LogUnnamedHolder);
    bool retry = observer != nullptr && observer->fileInUse != nullptr &&
                 observer->fileInUse(observer->context, path, known ? holder : nullptr);
    if (retry) continue;
    LogLine(LogInUseStops);
    RecordFailure(path, TransferStatus::WriteFailed, error);
    worker.failure.kind = WorkerFailureKind::InUseCancelled;
    return false;
  }
}

// Writes file i of the table: moves an existing file aside first, journals
// the new one, extracts or builds it. False when the run must stop.
bool InstallOneFile(const PlannedFile& file, const WorkerObserver* observer) {
  if (file.folder == InstallFolder::Samples) EnsureSamplesFolder(worker.table);
  if (file.status == PlannedFileStatus::NameMissing) {
    RecordFailure(file.entry.text, TransferStatus::DamagedData);  // the record's list ends before this file
    return false;
  }
  if (file.status == PlannedFileStatus::PathTooLong) {
    // Never a shortened name: that would be another file.
    char shown[2 * InstallPathSize];  // room for any name of the list
    ShownFilePath(worker.table, file, shown, sizeof shown);
    RecordFailure(shown, TransferStatus::WriteFailed);
    return false;
  }
  ShowFileStarted(file, observer);
  // Only a file is moved aside: a folder in its place makes the write fail.
  DWORD attributes = InNewFolder(file) ? INVALID_FILE_ATTRIBUTES : AttributesOf(file.path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      !MoveAside(file.path, observer))
    return false;
  if (!JournalFile(file.path)) {
    RecordFailure(file.path, TransferStatus::WriteFailed);
    return false;
  }
  if (file.row != NoIndex) return ExtractRow(file, observer);
  return file.index != 0 ? ExtractFile(file.entry.text, file.path, observer) : BuildUninstaller(file.path, observer);
}

// The order the files are written in. Over an installed copy its uninstaller
// is replaced last, so that a run killed before the end leaves the installed
// uninstaller of the copy the journal restores.
int FileAt(int step, int count, bool update) {
  if (!update) return step;
  return step + 1 < count ? step + 1 : 0;
}

// A status of the system path check as the system's error code, for the log.
DWORD PathError(PathStatus status) {
  return status == PathStatus::NoRoom || status == PathStatus::NotPrefixable ? ERROR_FILENAME_EXCED_RANGE
                                                                              : ERROR_INVALID_NAME;
}

// Every folder, file and link path of a UTF-8 table checked against the chosen
// file calls before anything is written: a name this system cannot hold (no
// exact form in a 9x system's code page, a path too long) refuses the whole
// run rather than leaving half of it installed. False, with the failure
// recorded, at the first such path.
bool CheckTablePaths(const InstallTable& table) {
  if (!table.utf8) return true;
  for (int i = 0; i < table.folderCount; ++i) {
    const PlannedFolder& folder = table.folders[i];
    PathStatus status = folder.fits ? CheckSystemPath(folder.path) : PathStatus::Ok;
    if (status == PathStatus::Ok) continue;
    RecordFailure(folder.path, TransferStatus::WriteFailed, PathError(status));
    worker.failure.kind = WorkerFailureKind::PathRefused;
    return false;
  }
  for (int i = 0; i < table.fileCount; ++i) {
    const PlannedFile& file = table.files[i];
    PathStatus status = file.status == PlannedFileStatus::Ready ? CheckSystemPath(file.path) : PathStatus::Ok;
    if (status == PathStatus::Ok) continue;
    RecordFailure(file.path, TransferStatus::WriteFailed, PathError(status));
    worker.failure.kind = WorkerFailureKind::PathRefused;
    return false;
  }
  for (int i = 0; i < table.shortcutCount; ++i) {
    char link[InstallPathSize];
    if (TableShortcutWritable(table, table.shortcuts[i], link, sizeof link)) continue;
    RecordFailure(link, TransferStatus::WriteFailed, ERROR_INVALID_NAME);
    worker.failure.kind = WorkerFailureKind::PathRefused;
    return false;
  }
  return true;
}

// The installed copy's table, read before anything is written: its
// uninstaller, which carries it, is replaced during the run.
void ReadInstalledTable() {
  worker.installedTableKnown = false;
  if (!InstalledListKnown()) return;
  const InstalledCopy& copy = InstalledProduct();
  TableStatus status = ReadInstalledFileTable(copy.uninstaller, copy.record, &worker.installedFileTable);
  if (status == TableStatus::Ok) {
    const FileTableView* view = worker.installedFileTable.bytes != nullptr ? &worker.installedFileTable.view : nullptr;
    // In the form of this run's table, so that the difference compares like with like.
    status = BuildRunTable(copy.record, view, copy.folder, worker.table.utf8, &worker.installedTable);
  }
  if (status != TableStatus::Ok) {
    LogLine(LogCopyTableUnknown, TableStatusText(status));
    return;
  }
  // A copy whose record list named files outside ASCII keeps its table in
  // code page 1252: against a UTF-8 table its names outside ASCII would never
  // match, and the difference would delete files this run installs. Nothing
  // is removed rather than the wrong thing.
  if (worker.installedTable.utf8 != worker.table.utf8) {
    LogLine(LogCopyTableUnknown, LogCopyTableOtherForm);
    return;
  }
  worker.installedTableKnown = true;
}

// What the decode threads take for each step's file: its entry or row, or
// nothing for a file the worker makes or decodes itself, or that fails before
// its data.
DecodeJob JobOf(const PlannedFile& file) {
  DecodeJob job;
  if (file.status != PlannedFileStatus::Ready || !DecodeThreadsTake(file.size)) return job;
  if (file.row != NoIndex) {
    job.kind = DecodeJob::Kind::Row;
    job.row = TableFileAt(*ProgramTableView(), file.row);
  } else if (file.index != 0) {
    job.kind = DecodeJob::Kind::Entry;
    job.entry = file.entry.text;
  } else if (FindEntry(SetupArchive(), PresignedUninstallerEntryName, FindData) != nullptr) {
    job.kind = DecodeJob::Kind::Entry;
    job.entry = PresignedUninstallerEntryName;
  }
  return job;
}

// Starts the decode threads on the run's files in the order they are written.
// Without them (one processor, the setting, nothing to be had) the worker
// decodes each file itself, as it always has.
void StartDecoding(int count, bool update) {
  free(worker.jobs);
  worker.jobs = nullptr;
  if (CommandLineOptions().oneThread != 0 || DecodeThreadCount() < 2 || count <= 0) return;
  worker.jobs = static_cast<DecodeJob*>(malloc(static_cast<size_t>(count) * sizeof(DecodeJob)));
  if (worker.jobs == nullptr) return;
  int taken = 0;
  for (int step = 0; step < count; ++step) {
    worker.jobs[step] = JobOf(worker.table.files[FileAt(step, count, update)]);
    if (worker.jobs[step].kind != DecodeJob::Kind::None) ++taken;
  }
  // A product of small files only: no thread would have a file to decode.
  if (taken > 0) StartDecodePool(SetupArchive(), worker.jobs, count);
}

void StopDecoding() {
  StopDecodePool();
  free(worker.jobs);
  worker.jobs = nullptr;
}

// What the installed version had and this one does not; its folders when left empty.
void RemoveInstalledDifference() {
  if (!worker.installedTableKnown) return;
  RemoveDroppedParts(worker.installedTable, worker.table);
  // Earlier releases put the links of a product for all users into the
  // installing user's folders; they move to the all-users ones now. Links of
  // those names stay where the user has a copy of their own.
  if (CommonShortcuts() && !InstalledUnder(HKEY_CURRENT_USER)) {
    SetRunScope(CurrentRunScope(), false);
    RemoveTableShortcuts(worker.installedTable);
    SetRunScope(CurrentRunScope(), true);
  }
}

// The attributes the table gives its files and folders, set once the copy
// is committed: a read-only file made earlier would stop the rollback's
// delete. One that cannot be set is passed over.
void SetTableAttributes(const InstallTable& table) {
  for (int i = 0; i < table.fileCount; ++i) {
    const PlannedFile& file = table.files[i];
    if (file.attributes != 0 && file.status == PlannedFileStatus::Ready) SetAttributesOf(file.path, file.attributes);
  }
  for (int i = 0; i < table.folderCount; ++i) {
    const PlannedFolder& folder = table.folders[i];
    if (folder.attributes != 0 && folder.fits) SetAttributesOf(folder.path, folder.attributes | FILE_ATTRIBUTE_DIRECTORY);
  }
}

// The installed file's size for the log: the table's word, or the file's own.
unsigned long InstalledSize(const PlannedFile& file) {
  return static_cast<unsigned long>(file.size >= 0 ? file.size : FileSizeOf(file.path));
}

// What the run gives back, its failure included when there was one.
WorkerResult Result(WorkerOutcome outcome) {
  WorkerResult result = {};
  result.outcome = outcome;
  if (outcome == WorkerOutcome::Failed) result.failure = worker.failure;
  return result;
}

DWORD WINAPI WorkerThreadProc(LPVOID parameter) {
  WorkerRun* run = static_cast<WorkerRun*>(parameter);
  run->result = InstallWorker(run->observer);
  return 0;
}

}  // namespace

const InstallTable& WorkerInstallTable() { return worker.table; }

void StartWorker(WorkerRun* run) {
  DWORD threadId = 0;  // the oldest systems refuse a null id pointer
  run->result = Result(WorkerOutcome::Installed);
  run->thread = CreateThread(nullptr, 0, WorkerThreadProc, run, CREATE_SUSPENDED, &threadId);
  if (run->thread != nullptr) {
    SetThreadPriority(run->thread, THREAD_PRIORITY_HIGHEST);
    // The dialog's thread runs when the worker waits; it is not raised again.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(run->thread);
  } else {
    run->result = InstallWorker(run->observer);
  }
}

namespace {

WorkerResult RunWorker(const WorkerObserver* observer);

}  // namespace

WorkerResult InstallWorker(const WorkerObserver* observer) {
  WorkerResult result = RunWorker(observer);
  // The transfer engine opens with the ANSI calls again once the run is over.
  SetDestinationOpener(nullptr);
  return result;
}

namespace {

WorkerResult RunWorker(const WorkerObserver* observer) {
  worker.failed = false;
  worker.samplesReady = false;
  worker.installDirNew = false;
  worker.lastShown = 0;
  CloseRunningCopies();
  // The installer loaded the table at start; a refused one never gets here.
  // A file table's names are written in UTF-8, the record's own list as always.
  if (BuildRunTable(ProgramRecord(), ProgramTableView(), InstallDir(), true, &worker.table) != TableStatus::Ok) {
    worker.table.utf8 = false;  // the failure names the ANSI folder
    RecordFailure(InstallDir(), TransferStatus::DamagedData);
    return Result(WorkerOutcome::Failed);
  }
  if (!CheckTablePaths(worker.table)) return Result(WorkerOutcome::Failed);
  SetDestinationOpener(worker.table.utf8 ? Utf8OpenDestination : nullptr);
  ReadInstalledTable();
  if (!BeginTransaction(worker.table, InstallDir(), CommandLineOptions().hasDir != 0))
    return Result(WorkerOutcome::Failed);
  if (!MakeTableFolders(worker.table)) return Result(WorkerOutcome::Failed);

  const bool update = InstalledProduct().found;
  const int count = worker.table.fileCount;
  StartComWarmUp();
  StartDecoding(count, update);
  for (int step = 0; step < count && Progress.stopCopying.load() == 0; ++step) {
    worker.step = step;
    const PlannedFile& file = worker.table.files[FileAt(step, count, update)];
    bool written = InstallOneFile(file, observer);
    // Counted whatever happened: the journal holds what the rollback undoes.
    Progress.filesProcessed.fetch_add(1);
    if (written && Progress.stopCopying.load() == 0 && SetupLogIsOpen())
      LogLine(LogInstalledFile, file.path, InstalledSize(file));
    if (!written) break;
  }
  // A failure or a cancel stops the threads where they are; their output is dropped.
  StopDecoding();
  EndComWarmUp();
  if (worker.failed) return Result(WorkerOutcome::Failed);
  if (Progress.stopCopying.load() != 0) return Result(WorkerOutcome::Cancelled);

  Progress.stopCopying.store(1);
  if (observer != nullptr && observer->copyingEnded != nullptr)
    observer->copyingEnded(observer->context);
  // From here on the run goes forward: a killed run's journal is finished, not undone.
  JournalCommitted();
  SetTableAttributes(worker.table);
  RemoveInstalledDifference();
  CreateShortcutsAndKey(worker.table);
  DeleteOtherViewKey();
  FinishJournal(InstallDir());
  return Result(WorkerOutcome::Installed);
}

}  // namespace

void RunPostInstallUnpack() {
  // Only a product whose record asks for it has this run (the demo does).
  if ((ProgramRecord().ProductOptions & RecordOptionUnpackRun) == 0) return;
  char program[InstallPathSize];
  char temporary[InstallPathSize];
  int programLength = snprintf(program, sizeof program, "%s\\%s", InstallDir(), ProductProgramName);
  int temporaryLength =
      snprintf(temporary, sizeof temporary, "%s\\%s", InstallDir(), ProductUnpackName);
  if (programLength >= static_cast<int>(sizeof program) ||
      temporaryLength >= static_cast<int>(sizeof temporary))
    return;
  MoveFileA(program, temporary);
  LogLine(LogUnpackRun, temporary, ProductUnpackOption);

  char command[InstallPathSize + 16];
  snprintf(command, sizeof command, "\"%s\" %s", temporary, ProductUnpackOption);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess, ProductUnpackWaitMs);
    CloseHandle(process.hProcess);
    LogLine("%s", waited == WAIT_OBJECT_0 ? LogUnpackEnded : LogUnpackRunning);
    // Still running after the wait: the file is in use and stays.
    DeleteFileA(temporary);
  } else {
    // Nothing ran: the product keeps its main program under its own name.
    LogFailure(LogUnpackNotStarted, temporary, GetLastError());
    MoveFileA(temporary, program);
  }
}
