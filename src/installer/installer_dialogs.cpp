#include "installer/installer_dialogs.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "background/background.h"
#include "engine/file_calls.h"
#include "engine/files_in_use.h"
#include "engine/install_journal.h"
#include "engine/install_worker.h"
#include "engine/installed_copy.h"
#include "engine/program_table.h"
#include "engine/progress_protocol.h"
#include "installer/install_dir_rules.h"
#include "resource_ids.h"
#include "shell/setup_shell.h"
#include "startup/deployment.h"
#include "startup/product_program.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/shown_text.h"
#include "startup/ui_texts.h"

// The browser's, the /DIR check's and the worker's directory buffers hold the
// same paths: whatever one accepts the others can hold.
static_assert(InstallDirSize == static_cast<size_t>(InstallPathSize));

namespace {

// Text limits, terminator included.
constexpr size_t WelcomeTextSize = 512;
constexpr size_t FinishTextSize = 512;
constexpr size_t SamplesSentenceSize = 192;
constexpr size_t ProgressLineSize = 128;
constexpr size_t BrowseTitleSize = 256;
constexpr size_t CheckBoxTextSize = 64;

constexpr UINT ProgressTimerId = 1;
constexpr UINT ProgressTimerMs = 100;

struct DialogState {
  uint32_t progressTicks;  // timer expiries since the progress dialog opened
  uint32_t workerInPlace;  // the worker runs inside the first tick
  WorkerRun worker;        // the worker the progress dialog started
  ProgressView view;       // the progress dialog, as the worker reports to it
  WorkerObserver observer;  // the progress dialog's side, for the worker
  WorkerResult* result;    // where the progress dialog puts the worker's result
  char browsePath[InstallDirSize];
} dialogs;

// The record's texts the dialogs show, each as a string.
struct ProductTexts {
  char name[sizeof ProgramRecord().ProductName + 1];
  char version[sizeof ProgramRecord().ProductVersion + 1];
  ProductTexts() {
    RecordText(ProgramRecord().ProductName, name);
    RecordText(ProgramRecord().ProductVersion, version);
  }
};

// --- welcome ---

// What the welcome says the run will do: install, or update, reinstall or
// replace the copy that is installed.
void FormatWelcomeText(char* text, size_t size) {
  ProductTexts product;
  const char* installed = InstalledProduct().version;
  switch (CurrentUpdateKind()) {
    case UpdateKind::Fresh:
      snprintf(text, size, WelcomeInstallFormat, product.name, product.name, product.version);
      break;
    case UpdateKind::Update:
      snprintf(text, size, WelcomeUpdateFormat, product.name, product.name, installed,
               product.version);
      break;
    case UpdateKind::Reinstall:
      snprintf(text, size, WelcomeReinstallFormat, product.name, product.name, product.version);
      break;
    case UpdateKind::Downgrade:
      snprintf(text, size, WelcomeDowngradeFormat, product.name, product.name, installed,
               product.version);
      break;
  }
}

BOOL OnWelcomeInit(HWND dialog) {
  char text[WelcomeTextSize];
  FormatWelcomeText(text, sizeof text);
  SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
  SetDlgItemTextA(dialog, IDC_HINT_TEXT, WelcomeHintText);
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR_TEXT, InstallDir());
  return TRUE;
}

BOOL OnWelcomeCommand(HWND dialog, int id) {
  switch (id) {
    case IDCANCEL:
    case IDC_CANCEL_BUTTON:
      if (ConfirmAbort(dialog)) EndDialog(dialog, IDCANCEL);
      break;
    case IDC_FINISH_BUTTON:
      EndDialog(dialog, IDC_FINISH_BUTTON);
      break;
    case IDC_BROWSE_BUTTON:
      BrowseForInstallDir(dialog);
      SetDlgItemTextA(dialog, IDC_INSTALL_DIR_TEXT, InstallDir());
      break;
    default:
      break;
  }
  return TRUE;
}

// --- progress ---

BOOL OnProgressInit(HWND dialog, WorkerResult* result) {
  dialogs.result = result;
  char format[sizeof ProgramRecord().ProgressTextFormat + 1];
  char name[sizeof ProgramRecord().ProductName + 1];
  RecordText(ProgramRecord().ProgressTextFormat, format);
  RecordText(ProgramRecord().ProductName, name);
  // The format comes from the record: only its "%s" is filled in, nothing else
  // of it is interpreted.
  char line[ProgressLineSize];
  if (FormatProductName(line, sizeof line, format, name) == 0) snprintf(line, sizeof line, "%s", name);
  SetDlgItemTextA(dialog, IDC_PROGRESS_TEXT, line);
  dialogs.view.dialog = dialog;
  dialogs.view.bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);  // none with the template without a bar
  SendMessageA(dialogs.view.bar, PBM_SETRANGE32, 0, ProgramRecord().ProgressRange);
  Progress.cancelRequested = 0;
  Progress.stopCopying = 0;
  dialogs.progressTicks = 0;
  if (CommandLineOptions().noCancel != 0) EnableWindow(GetDlgItem(dialog, IDC_PROGRESS_CANCEL), FALSE);
  SetTimer(dialog, ProgressTimerId, ProgressTimerMs, nullptr);
  return TRUE;
}

// The worker's reports, on its thread: the path line shows the file being
// written, the bar the bytes written, and the Cancel button goes grey once
// nothing can be cancelled.
void ShowWorkerFile(void* context, const char* path) {
  HWND dialog = static_cast<ProgressView*>(context)->dialog;
  // A UTF-8 table's path in its own characters where the system can show them.
  if (WorkerInstallTable().utf8)
    SetWindowTextUtf8(GetDlgItem(dialog, IDC_PROGRESS_PATH), path);
  else
    SetDlgItemTextA(dialog, IDC_PROGRESS_PATH, path);
}

void MoveProgressBar(void* context, uint32_t total) {
  HWND bar = static_cast<ProgressView*>(context)->bar;
  // A synchronous send: the worker waits until the dialog's thread has moved the bar.
  if (bar != nullptr) SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(total), 0);
}

// The user's Cancel, asked on the worker's thread where the worker can stop
// cleanly; the box's owner is the dialog that holds the bar (none without a bar).
bool ConfirmStop(void* context) {
  const ProgressView* view = static_cast<ProgressView*>(context);
  return ConfirmAbort(view->bar != nullptr ? view->dialog : nullptr);
}

void DisableProgressCancel(void* context) {
  EnableWindow(GetDlgItem(static_cast<ProgressView*>(context)->dialog, IDC_PROGRESS_CANCEL), FALSE);
}

// A file to be replaced is in use: Retry or Cancel, asked on the worker's
// thread as the abort question is. Without boxes the answer is Cancel.
bool AskAboutFileInUse(void* context, const char* path, const char* holder) {
  if (MessageBoxesSuppressed()) return false;
  char text[2 * InstallPathSize + 6 * FileHolderNameSize + 192];
  // A UTF-8 path: the holder's ANSI name joins it in UTF-8.
  const bool utf8 = WorkerInstallTable().utf8;
  char holderUtf8[3 * FileHolderNameSize];
  if (holder != nullptr && utf8) holder = AnsiPathToUtf8(holder, holderUtf8, sizeof holderUtf8) ? holderUtf8 : "?";
  if (holder != nullptr)
    snprintf(text, sizeof text, FileInUseFormat, path, holder, holder);
  else
    snprintf(text, sizeof text, FileInUseUnknownFormat, path);
  return SetupMessageBox(static_cast<ProgressView*>(context)->dialog, text, InstallCaption,
                         MB_RETRYCANCEL | MB_ICONWARNING, utf8) == IDRETRY;
}

// The worker has ended: its result goes to the dialog's caller.
void EndProgress(HWND dialog) {
  KillTimer(dialog, ProgressTimerId);
  if (dialogs.worker.thread != nullptr) CloseHandle(dialogs.worker.thread);
  dialogs.worker.thread = nullptr;
  if (dialogs.result != nullptr) *dialogs.result = dialogs.worker.result;
  EndDialog(dialog, IDOK);
}

BOOL OnProgressTimer(HWND dialog) {
  // While the worker runs in place, the ticks it lets through must not end the dialog.
  if (dialogs.workerInPlace != 0) return FALSE;
  if (++dialogs.progressTicks == 1) {
    dialogs.workerInPlace = 1;
    dialogs.observer = ProgressViewObserver(&dialogs.view);
    dialogs.worker.observer = &dialogs.observer;
    StartWorker(&dialogs.worker);
    dialogs.workerInPlace = 0;
    return FALSE;
  }
  // A thread that cannot be waited for counts as ended.
  if (dialogs.worker.thread == nullptr || WaitForSingleObject(dialogs.worker.thread, 0) != WAIT_TIMEOUT)
    EndProgress(dialog);
  return FALSE;
}

BOOL OnProgressCommand(int id) {
  // Under /NOCANCEL the button is disabled, and Escape does not get round it.
  if (id == IDC_PROGRESS_CANCEL && Progress.stopCopying == 0 && CommandLineOptions().noCancel == 0)
    Progress.cancelRequested = 1;
  return TRUE;
}

// --- finish ---

BOOL OnFinishInit(HWND dialog) {
  ProductTexts product;
  char samples[SamplesSentenceSize] = "";
  if (ProgramRecord().SamplesLabel[0] != '\0') {
    char label[sizeof ProgramRecord().SamplesLabel + 1];
    snprintf(samples, sizeof samples, SamplesSentenceFormat,
             RecordText(ProgramRecord().SamplesLabel, label), InstallDir());
  }
  char text[FinishTextSize];
  // The folder the shortcuts are in: the group, or its sub-folder when there is one.
  char folder[sizeof ProgramRecord().ProductFolder + 1];
  char subfolder[sizeof ProgramRecord().GroupSubfolder + 1];
  char group[sizeof folder + sizeof subfolder];
  RecordText(ProgramRecord().ProductFolder, folder);
  RecordText(ProgramRecord().GroupSubfolder, subfolder);
  snprintf(group, sizeof group, subfolder[0] != '\0' ? "%s\\%s" : "%s", folder, subfolder);
  snprintf(text, sizeof text, FinishFormat, product.name, product.version, product.name, group, samples);
  SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
  char check[CheckBoxTextSize];
  snprintf(check, sizeof check, RunProductFormat, product.name);
  SetDlgItemTextA(dialog, IDC_RUN_PRODUCT_CHECK, check);
  CheckDlgButton(dialog, IDC_RUN_PRODUCT_CHECK, BST_CHECKED);
  return TRUE;
}

BOOL OnFinishCommand(HWND dialog, int id) {
  switch (id) {
    case IDC_FINISH_BUTTON:
    case IDOK:
    case IDCANCEL:
      // The box itself holds the choice until the dialog ends.
      EndDialog(dialog, IsDlgButtonChecked(dialog, IDC_RUN_PRODUCT_CHECK) == BST_CHECKED
                            ? FinishRunProduct
                            : FinishLeaveProduct);
      break;
    default:
      break;
  }
  return TRUE;
}

// --- rollback ---

BOOL OnRollbackInit(HWND dialog) {
  HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  SetDlgItemTextA(dialog, IDC_PROGRESS_TEXT, RemovingText);
  EnableWindow(GetDlgItem(dialog, IDC_PROGRESS_CANCEL), FALSE);
  SendMessageA(bar, PBM_SETRANGE32, 0, 10);
  SendMessageA(bar, PBM_SETPOS, 10, 0);
  Progress.stopCopying = 0;
  SetTimer(dialog, ProgressTimerId, ProgressTimerMs, nullptr);
  return TRUE;
}

// The rollback's path line.
void ShowRolledBackPath(void* dialog, const char* path) {
  // The run's journal holds its table's form.
  if (WorkerInstallTable().utf8)
    SetWindowTextUtf8(GetDlgItem(static_cast<HWND>(dialog), IDC_PROGRESS_PATH), path);
  else
    SetDlgItemTextA(static_cast<HWND>(dialog), IDC_PROGRESS_PATH, path);
}

BOOL OnRollbackTimer(HWND dialog) {
  KillTimer(dialog, ProgressTimerId);
  RollBackJournal(InstallDir(), ShowRolledBackPath, dialog);
  EndDialog(dialog, IDOK);
  return FALSE;
}

}  // namespace

bool InstallDirAcceptable(const char* candidate) {
  // Too large for the stack; the dialogs run on one thread.
  static InstallTable table;
  size_t length = strlen(candidate);
  if (length >= InstallDirSize) return false;
  // The program's table is loaded at start; a refused one never gets here.
  // Built as the worker builds it: a UTF-8 table's paths are longer in bytes.
  BuildRunTable(ProgramRecord(), ProgramTableView(), candidate, true, &table);
  for (int i = 0; i < table.fileCount; ++i)
    if (table.files[i].status == PlannedFileStatus::PathTooLong) return false;
  return length + 1 + strlen(ProductUnpackName) < InstallDirSize;
}

bool TablePathsAcceptable(HWND owner, const char* dir) {
  if (ProgramTableView() == nullptr) return true;
  static InstallTable table;
  BuildRunTable(ProgramRecord(), ProgramTableView(), dir, true, &table);
  // A UTF-8 table's folder is its UTF-8 form, which may be longer.
  if (TablePathsFit(table, static_cast<int>(strlen(table.utf8 ? table.installDir : dir)))) return true;
  char longest[2 * InstallPathSize];
  LongestTablePath(table, longest, sizeof longest);
  LogLine(LogPathTooLong, longest);
  char text[sizeof longest + sizeof PathTooLongFormat];
  snprintf(text, sizeof text, PathTooLongFormat, longest);
  FailBeforeWriting(owner, text, table.utf8);
  return false;
}

bool ConfirmAbort(HWND owner) {
  // Under /SUPPRESSMSGBOXES the user's Cancel stands: the default answer is Yes.
  return SetupMessageBox(owner, AbortQuestionText, ConfirmCaption, MB_ICONQUESTION | MB_YESNO) ==
         IDYES;
}

WorkerObserver ProgressViewObserver(ProgressView* view) {
  WorkerObserver observer = {};
  observer.context = view;
  observer.fileStarted = ShowWorkerFile;
  observer.bytesWritten = MoveProgressBar;
  observer.confirmStop = ConfirmStop;
  observer.copyingEnded = DisableProgressCancel;
  observer.fileInUse = AskAboutFileInUse;
  return observer;
}

INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnWelcomeInit(dialog);
    case WM_COMMAND:
      return OnWelcomeCommand(dialog, LOWORD(wParam));
    default:
      ForwardPaletteMessage(dialog, message, wParam, lParam);
      return FALSE;
  }
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnProgressInit(dialog, reinterpret_cast<WorkerResult*>(lParam));
    case WM_TIMER:
      return OnProgressTimer(dialog);
    case WM_COMMAND:
      return OnProgressCommand(LOWORD(wParam));
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK FinishDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnFinishInit(dialog);
    case WM_COMMAND:
      return OnFinishCommand(dialog, LOWORD(wParam));
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK RollbackDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnRollbackInit(dialog);
    case WM_TIMER:
      return OnRollbackTimer(dialog);
    default:
      return FALSE;
  }
}

namespace {

// The browser's refusal of a folder: for a product of folders the path that
// would not fit, else the general text. candidate: null when it is no folder.
void ShowDirectoryTooLong(HWND owner, const char* candidate) {
  if (ProgramTableView() == nullptr || candidate == nullptr) {
    MessageBoxA(owner, DirectoryTooLongText, InstallCaption, MB_ICONERROR);
    return;
  }
  static InstallTable table;
  BuildRunTable(ProgramRecord(), ProgramTableView(), candidate, true, &table);
  char longest[2 * InstallPathSize];
  LongestTablePath(table, longest, sizeof longest);
  char text[sizeof longest + sizeof PathTooLongFormat];
  snprintf(text, sizeof text, PathTooLongFormat, longest);
  if (table.utf8)
    MessageBoxUtf8(owner, text, InstallCaption, MB_ICONERROR);
  else
    MessageBoxA(owner, text, InstallCaption, MB_ICONERROR);
}

}  // namespace

bool BrowseForInstallDir(HWND owner) {
  char folder[sizeof ProgramRecord().ProductFolder + 1];
  RecordText(ProgramRecord().ProductFolder, folder);
  BrowseStartPath(InstallDir(), folder, dialogs.browsePath);

  char title[BrowseTitleSize];
  snprintf(title, sizeof title, BrowseTitleFormat, folder);
  char displayName[ChosenPathSize];
  BROWSEINFOA browse = {};
  browse.hwndOwner = owner;
  browse.pszDisplayName = displayName;
  browse.lpszTitle = title;
  browse.lpfn = BrowseCallback;

  // The browser talks to the shell through COM.
  HRESULT com = CoInitialize(nullptr);
  LPITEMIDLIST item = SHBrowseForFolderA(&browse);
  char chosen[ChosenPathSize];
  BOOL havePath = FALSE;
  if (item != nullptr) {
    havePath = SHGetPathFromIDListA(item, chosen);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  if (!havePath) return false;  // cancelled, or a folder without a file-system path

  char candidate[InstallDirSize];
  if (!ChosenInstallDir(chosen, folder, candidate)) {
    ShowDirectoryTooLong(owner, nullptr);
    return false;
  }
  if (!InstallDirAcceptable(candidate)) {
    ShowDirectoryTooLong(owner, candidate);
    return false;
  }
  SetInstallDir(candidate);
  return true;
}

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM) {
  if (message == BFFM_INITIALIZED && InstallDir()[0] != '\0')
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(dialogs.browsePath));
  return 0;
}
