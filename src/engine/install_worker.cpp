#include "engine/install_worker.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "engine/progress_protocol.h"
#include "engine/shell_integration.h"
#include "startup/product_program.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"

namespace {

struct WorkerState {
  WorkerFailure failure;  // what stopped the last run
  int failed;             // 1 = the last run ended with WorkerFailed
} worker;

// error: the system's code of the failure, for the log.
void RecordFailure(const char* path, int damaged, DWORD error = GetLastError()) {
  LogFailure(damaged != 0 ? "Damaged or missing data for" : "Could not write", path, error);
  // Shown to the user only; a path that did not fit ends in "...".
  int length = snprintf(worker.failure.path, sizeof worker.failure.path, "%s", path);
  if (length >= static_cast<int>(sizeof worker.failure.path))
    memcpy(worker.failure.path + sizeof worker.failure.path - 4, "...", 4);
  worker.failure.damaged = damaged;
  worker.failed = 1;
}

// Bytes of the file at path, or -1 when it cannot be opened.
int64_t FileSizeOf(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return (static_cast<int64_t>(high) << 32) | low;
}

// The bytes an entry extracts to.
uint32_t ExtractedSize(const ArchiveEntry& entry) {
  uint8_t kind = EntryKindOf(entry);
  if (kind == Inline) {
    int8_t length = static_cast<int8_t>(EntryCountOrLength(entry));
    return length < 0 || length > static_cast<int8_t>(InlineDataMax) ? 0u
                                                                     : static_cast<uint32_t>(length);
  }
  return kind == Stored ? EntryStoredSize(entry) : EntryUnpackedSize(entry);
}

// The decode hooks of the copy: the progress protocol's two. A confirmed abort
// (OnProgress sets stopCopying) stops the decode at once.
bool TickWhileCopying(void*) {
  PumpMessages();
  return true;
}

bool ReportWritten(void*, uint32_t count) {
  OnProgress(static_cast<int32_t>(count));
  return Progress.stopCopying.load() == 0;
}

void SetCopyProgressHooks() {
  TransferHooks hooks;
  hooks.decode.tick = TickWhileCopying;
  hooks.decode.wrote = ReportWritten;
  SetTransferHooks(hooks);
}

// Writes one packaged file. 0 when it is not there as packaged; a confirmed
// cancel is no failure (the loop stops on Progress.stopCopying).
int ExtractFile(const char* entryName, const char* path) {
  const ArchiveEntry* entry = FindEntry(entryName, FindData | FindInline);
  if (entry == nullptr) {
    RecordFailure(path, 1);
    return 0;
  }
  uint32_t expected = ExtractedSize(*entry);
  TransferOutcome outcome;
  int extracted = ExtractEntry(entryName, path, &outcome);
  if (Progress.stopCopying.load() != 0) return 1;
  if (extracted != 0 && outcome.written == expected) return 1;
  DWORD error = GetLastError();
  // The copy has failed: later decodes report no progress.
  SetTransferHooks(TransferHooks());
  // Data that decode to another size than the directory says are damaged too.
  bool refused = outcome.status == TransferStatus::WriteFailed;
  RecordFailure(path, refused ? 0 : 1, error);
  return 0;
}

// Copies "MAIN" and the images into a new archive at path, directory included;
// status tells what failed.
bool WriteUninstallerArchive(const char* path, TransferStatus* status) {
  *status = TransferStatus::WriteFailed;
  HANDLE output = CreateOutputArchive(path);
  if (output == INVALID_HANDLE_VALUE) return false;
  int ok = CopyUninstallerEntries(BackgroundImageNames, BackgroundImageCount, status);
  if (!CloseArchive(output) && *status == TransferStatus::Done) *status = TransferStatus::WriteFailed;
  return ok != 0 && *status == TransferStatus::Done;
}

// File 0: the uninstaller. A signed setup carries its own, signed at package
// time; otherwise it is a copy of the program's own image with the eight
// background images, so that it is a runnable copy that carries its pictures.
int BuildUninstaller(const char* path) {
  if (FindEntry(PresignedUninstallerEntryName, FindData) != nullptr)
    return ExtractFile(PresignedUninstallerEntryName, path);
  TransferStatus status;
  if (WriteUninstallerArchive(path, &status)) return 1;
  RecordFailure(path, status == TransferStatus::WriteFailed ? 0 : 1);
  return 0;
}

bool EndsWithNoCase(const char* text, const char* suffix) {
  size_t length = strlen(text);
  size_t suffixLength = strlen(suffix);
  return length >= suffixLength && lstrcmpiA(text + length - suffixLength, suffix) == 0;
}

// Shortcuts, the uninstall key and the Startup entry; nothing here can be
// cancelled, and a shortcut or value that cannot be written is passed over.
void CreateShortcutsAndKey() {
  const SetupRecord& record = ProgramRecord();
  for (int i = 0; i < record.FileCount; ++i) {
    const char* name = InstalledFileName(i);
    if (name == nullptr) break;
    char target[InstallPathSize];
    if (InstalledFilePath(i, name, target) == 0) continue;
    if (EndsWithNoCase(target, ".exe")) {
      if (i == 0) {
        CreateShortcut(target, record.ProductName, record.UninstallShortcutFormat, nullptr,
                       ShortcutPrograms, UninstallIcon);
      } else {
        CreateShortcut(target, record.ProductName, "%s", nullptr, ShortcutPrograms);
        if (record.DesktopShortcut != 0)
          CreateShortcut(target, record.ProductName, "%s", nullptr, ShortcutDesktop);
      }
    } else if (EndsWithNoCase(target, ".hlp")) {
      CreateShortcut(target, record.ProductName, "%s Help", nullptr, ShortcutPrograms);
    }
  }
  WriteUninstallKey();
  if (record.StartupArgs[0] != '|') {
    const char* program = InstalledFileName(1);
    char target[InstallPathSize];
    if (program != nullptr && InstalledFilePath(1, program, target) != 0)
      CreateShortcut(target, record.ProductName, "%s", record.StartupArgs, ShortcutStartup);
  }
}

DWORD WINAPI WorkerThreadProc(LPVOID parameter) {
  return static_cast<DWORD>(InstallWorker(static_cast<const WorkerObserver*>(parameter)));
}

}  // namespace

const WorkerFailure* LastWorkerFailure() { return worker.failed != 0 ? &worker.failure : nullptr; }

StartedWorker StartWorker(const WorkerObserver* observer) {
  DWORD threadId = 0;  // the oldest systems refuse a null id pointer
  StartedWorker started;
  started.thread = CreateThread(nullptr, 0, WorkerThreadProc, const_cast<WorkerObserver*>(observer),
                                CREATE_SUSPENDED, &threadId);
  started.result = WorkerInstalled;
  if (started.thread != nullptr) {
    SetThreadPriority(started.thread, THREAD_PRIORITY_HIGHEST);
    // The dialog's thread runs when the worker waits; it is not raised again.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    ResumeThread(started.thread);
  } else {
    started.result = InstallWorker(observer);
  }
  return started;
}

int InstallWorker(const WorkerObserver* observer) {
  worker.failed = 0;
  CloseRunningCopies();

  const SetupRecord& record = ProgramRecord();
  for (int i = 0; i < record.FileCount && Progress.stopCopying.load() == 0; ++i) {
    char directory[InstallPathSize];
    int length = i >= SamplesFirstIndex
                     ? snprintf(directory, sizeof directory, "%s\\%s", InstallDir(), SamplesFolderName)
                     : snprintf(directory, sizeof directory, "%s", InstallDir());
    // One level only: the parent of the installation directory must exist. A
    // folder that exists already is no failure; a missing one fails the file.
    if ((i == 0 || i == SamplesFirstIndex) && length < static_cast<int>(sizeof directory))
      CreateDirectoryA(directory, nullptr);

    const char* name = InstalledFileName(i);
    char path[InstallPathSize];
    const EntryNameText entry = FileEntryName(i);
    const char* entryName = entry.text;
    SetCopyProgressHooks();

    int written;
    if (name == nullptr) {
      RecordFailure(entryName, 1);  // the record's list ends before this file
      written = 0;
    } else if (InstalledFilePath(i, name, path) == 0) {
      // Never a shortened name: that would be another file.
      char shown[2 * InstallPathSize];  // room for any name of the list
      if (i >= SamplesFirstIndex)
        snprintf(shown, sizeof shown, "%s\\%s\\%s", InstallDir(), SamplesFolderName, name);
      else
        snprintf(shown, sizeof shown, "%s\\%s", InstallDir(), name);
      RecordFailure(shown, 0);
      written = 0;
    } else {
      if (observer != nullptr && observer->fileStarted != nullptr)
        observer->fileStarted(observer->context, path);
      written = i != 0 ? ExtractFile(entryName, path) : BuildUninstaller(path);
    }
    // Counted whatever happened, so that the rollback removes a partial file.
    Progress.filesProcessed.fetch_add(1);
    if (written != 0 && Progress.stopCopying.load() == 0 && SetupLogIsOpen())
      LogLine("Installed %s (%lu bytes)", path, static_cast<unsigned long>(FileSizeOf(path)));
    if (written == 0) break;
  }
  if (worker.failed != 0) return WorkerFailed;
  if (Progress.stopCopying.load() != 0) return WorkerCancelled;

  Progress.stopCopying.store(1);
  if (observer != nullptr && observer->copyingEnded != nullptr)
    observer->copyingEnded(observer->context);
  CreateShortcutsAndKey();
  return WorkerInstalled;
}

void RunPostInstallUnpack() {
  char program[InstallPathSize];
  char temporary[InstallPathSize];
  int programLength = snprintf(program, sizeof program, "%s\\%s", InstallDir(), ProductProgramName);
  int temporaryLength =
      snprintf(temporary, sizeof temporary, "%s\\%s", InstallDir(), ProductUnpackName);
  if (programLength >= static_cast<int>(sizeof program) ||
      temporaryLength >= static_cast<int>(sizeof temporary))
    return;
  MoveFileA(program, temporary);
  LogLine("Unpack run: %s %s", temporary, ProductUnpackOption);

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
    LogLine(waited == WAIT_OBJECT_0 ? "Unpack run ended" : "Unpack run still running: going on");
    // Still running after the wait: the file is in use and stays.
    DeleteFileA(temporary);
  } else {
    // Nothing ran: the product keeps its main program under its own name.
    LogFailure("Unpack run could not start", temporary, GetLastError());
    MoveFileA(temporary, program);
  }
}
