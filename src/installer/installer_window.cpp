#include "installer/installer_window.h"

#include <commctrl.h>

#include <cstdio>

#include "archive/archive.h"
#include "archive/signature.h"
#include "background/background.h"
#include "engine/default_dir.h"
#include "engine/file_calls.h"
#include "engine/install_journal.h"
#include "engine/install_worker.h"
#include "engine/installed_copy.h"
#include "engine/program_table.h"
#include "engine/progress_protocol.h"
#include "engine/run_scope.h"
#include "engine/setup_archive.h"
#include "installer/install_dir_rules.h"
#include "installer/installer_dialogs.h"
#include "installer/run_scope_step.h"
#include "platform/own_path.h"
#include "resource_ids.h"
#include "shell/setup_shell.h"
#include "startup/deployment.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

const char InstallerClassName[] = "BrenvaldtSetupClass";

constexpr size_t LaunchCommandSize = 256;

// The whole-file check shows how far it got once it has run this long.
constexpr DWORD IntegrityQuietMs = 1000;

static_assert(static_cast<int>(InstallState::End) == ShellEndState);

struct InstallerState {
  bool runAtExit;  // the finish dialog's box was left ticked
  char deploymentDir[InstallDirSize];  // the checked /DIR; empty = the default directory
  DWORD checkStarted;   // tick count when the whole-file check began
  int checkShown;       // percent last shown, -1 while nothing is shown
} installer;

void CloseSetupArchive() { CloseArchive(SetupArchive()); }

void ShowTruncatedSetup(HWND owner) {
  SetupMessageBox(owner, TruncatedSetupText, InstallCaption, MB_ICONERROR);
}

// A worker that failed tells the user why before its files are rolled back.
void ReportWorkerFailure(HWND window, const WorkerFailure& failure) {
  const char* format = WriteFailedFormat;
  switch (failure.kind) {
    case WorkerFailureKind::DamagedSetup:
      ShowTruncatedSetup(window);
      return;
    case WorkerFailureKind::InUseCancelled:
      return;  // the user has answered the file-in-use question already: Cancel
    case WorkerFailureKind::WriteRefused:
      format = WriteRefusedFormat;
      break;
    case WorkerFailureKind::WriteFailed:
      format = WriteFailedFormat;
      break;
    case WorkerFailureKind::PathRefused:
      format = PathRefusedFormat;
      break;
  }
  char text[512];
  snprintf(text, sizeof text, format, failure.path);
  SetupMessageBox(window, text, InstallCaption, MB_ICONERROR, failure.utf8);
}

// What the worker's result makes of the run, for a deployment tool and the log.
void RecordWorkerResult(HWND window, const WorkerResult& result) {
  if (result.outcome == WorkerOutcome::Installed) {
    LogLine(LogInstallComplete);
    SetDeploymentResult(ExitInstalled);
    return;
  }
  if (result.outcome == WorkerOutcome::Failed) {
    ReportWorkerFailure(window, result.failure);
    // A refused path is found before the first write: nothing was done.
    SetDeploymentResult(result.failure.kind == WorkerFailureKind::PathRefused ? ExitCouldNotStart
                                                                               : ExitInstallFailed);
  } else {
    LogLine(LogInstallCancelled);
    SetDeploymentResult(ExitCancelledDuring);
  }
  LogLine(LogRollingBack);
}

// The progress class comes from the system's own COMCTL32.DLL, loaded by full
// path so that a DLL of that name beside a downloaded setup is never used.
bool InitProgressClass() {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  if (snprintf(path + length, MAX_PATH - length, "\\COMCTL32.DLL") >=
      static_cast<int>(MAX_PATH - length))
    return false;
  HMODULE library = LoadLibraryA(path);  // stays loaded for the run
  if (library == nullptr) return false;
  typedef BOOL(WINAPI * InitFn)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  if (init == nullptr) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  init(&controls);  // counts as done whatever it returns
  return true;
}

// Paints how far the whole-file check got over the background, once it has
// taken longer than a moment; a quick check shows nothing.
void OnIntegrityProgress(uint32_t done, uint32_t total) {
  if (GetTickCount() - installer.checkStarted < IntegrityQuietMs) return;
  int percent = static_cast<int>(static_cast<uint64_t>(done) * 100 / (total != 0 ? total : 1));
  if (percent == installer.checkShown) return;
  installer.checkShown = percent;
  char text[64];
  snprintf(text, sizeof text, VerifyingFormat, percent);
  // Without a window (a very silent run) there is nothing to paint on.
  HWND window = ShellWindow();
  if (window == nullptr || IsVerySilent()) return;
  HDC dc = GetDC(window);
  if (dc == nullptr) return;  // nothing to paint on: the check goes on unseen
  RECT area;
  GetClientRect(window, &area);
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  DrawTextA(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ReleaseDC(window, dc);
}

// The setup's own bytes against its integrity entry, before anything is shown
// or written; a setup without the entry passes.
bool SetupIsIntact() {
  installer.checkStarted = GetTickCount();
  installer.checkShown = -1;
  bool intact = CheckInputIntegrity(SetupArchive(), OnIntegrityProgress);
  if (installer.checkShown >= 0 && ShellWindow() != nullptr)
    InvalidateRect(ShellWindow(), nullptr, TRUE);
  return intact;
}

void OnWelcomeStep(HWND window) {
  if (!PrepareSetupArchive(window)) {
    SetInstallState(InstallState::End);
    return;
  }
  // A silent run has no questions: straight to the progress.
  if (IsSilent()) {
    SetInstallState(InstallState::Install);
    return;
  }
  INT_PTR result = DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(PaletteDialogId(IDD_WELCOME)),
                                   window, WelcomeDialogProc, 0);
  if (result != IDC_FINISH_BUTTON) {
    LogLine(LogWelcomeCancelled);
    SetDeploymentResult(ExitCancelledBefore);
  }
  SetInstallState(result == IDC_FINISH_BUTTON ? InstallState::Install : InstallState::End);
}

void OnInstallStep(HWND window) {
  // The folder chosen last, or the default one, may be too long for a
  // product of folders: refused before anything is written.
  if (!TablePathsAcceptable(window, InstallDir())) {
    CloseSetupArchive();
    SetInstallState(InstallState::End);
    return;
  }
  int dialog = InitProgressClass() ? IDD_PROGRESS : IDD_PROGRESS_PLAIN;
  // A dialog that cannot be shown never starts the worker: the run counts as
  // cancelled, and the rollback finds nothing to undo.
  WorkerResult result = {};
  result.outcome = WorkerOutcome::Cancelled;
  DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(dialog), window, ProgressDialogProc,
                  reinterpret_cast<LPARAM>(&result));
  CloseSetupArchive();
  RecordWorkerResult(window, result);
  if (result.outcome == WorkerOutcome::Installed) {
    RunPostInstallUnpack();
    // A silent run has no finish dialog, so the product is never started.
    SetInstallState(IsSilent() ? InstallState::End : InstallState::Finish);
    return;
  }
  SetInstallState(InstallState::Rollback);
}

void OnFinishStep(HWND window) {
  INT_PTR result = DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(PaletteDialogId(IDD_FINISH)),
                                   window, FinishDialogProc, 0);
  installer.runAtExit = result == FinishRunProduct;
  SetInstallState(InstallState::End);
}

void OnRollbackStep(HWND window) {
  DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(IDD_PROGRESS), window, RollbackDialogProc, 0);
  SetInstallState(InstallState::End);
}

void OnCreate(HWND window) { DetectPaletteDisplay(window); }

int StateAfterImages() { return static_cast<int>(InstallState::Welcome); }

// The setup's file is let go before the window, and with it the run, ends.
void OnEnd() { CloseSetupArchive(); }

const ShellStep InstallerSteps[] = {
    {static_cast<int>(InstallState::Install), OnInstallStep},
    {static_cast<int>(InstallState::Finish), OnFinishStep},
    {static_cast<int>(InstallState::Welcome), OnWelcomeStep},
    {static_cast<int>(InstallState::Rollback), OnRollbackStep},
};

// The installation without any window (/VERYSILENT): the same steps as the
// window's, with no dialog and no box; the worker runs on this thread.
int RunWindowless() {
  if (!TablePathsAcceptable(nullptr, InstallDir()) || !PrepareSetupArchive(nullptr))
    return FinishDeployment(ExitCouldNotStart);
  Progress.cancelRequested.store(0);
  Progress.stopCopying.store(0);
  WorkerResult result = InstallWorker(nullptr);
  CloseSetupArchive();
  RecordWorkerResult(nullptr, result);
  if (result.outcome == WorkerOutcome::Installed)
    RunPostInstallUnpack();
  else
    RollBackJournal(InstallDir(), nullptr, nullptr);
  return FinishDeployment(ExitInstalled);
}

// The file table of a product of folders, read before anything else: a
// setup whose table is damaged writes nothing. True when the run may go on.
bool LoadSetupTable() {
  ProgramTableState state = LoadProgramTable(false);
  if (state == ProgramTableState::Loaded) {
    // Names the runtime refuses (one in the uninstaller's or the journal's
    // place; for a table kept in code page 1252, one without a form there)
    // make it as damaged. Built as the worker builds it.
    static InstallTable probe;
    TableStatus status = BuildRunTable(ProgramRecord(), ProgramTableView(), "C:", true, &probe);
    if (status == TableStatus::Ok) return true;
    LogLine(LogTableRefused, TableStatusText(status));
  } else if (state != ProgramTableState::Refused) {
    return true;
  }
  FailBeforeWriting(nullptr, TruncatedSetupText);
  return false;
}

// Checks /DIR before anything is written: an absolute path whose every
// installed file fits the path limit. True when the run may go on.
bool AcceptDeploymentDir() {
  installer.deploymentDir[0] = '\0';
  if (CommandLineOptions().hasDir == 0) return true;
  char dir[InstallDirSize + 1];
  int length = snprintf(dir, sizeof dir, "%s", CommandLineOptions().dir);
  // A trailing backslash is dropped, as the installation directory never has one.
  while (length > 0 && length < static_cast<int>(sizeof dir) && dir[length - 1] == '\\')
    dir[--length] = '\0';
  // A product of folders names the path that does not fit.
  if (IsAbsoluteInstallDir(CommandLineOptions().dir) && length < static_cast<int>(InstallDirSize) &&
      !TablePathsAcceptable(nullptr, dir))
    return false;
  if (!IsAbsoluteInstallDir(CommandLineOptions().dir) ||
      length >= static_cast<int>(InstallDirSize) || !InstallDirAcceptable(dir)) {
    LogLine(LogDirRefused, CommandLineOptions().dir);
    char text[InstallDirSize + 160];
    snprintf(text, sizeof text, DeploymentDirRefusedFormat, CommandLineOptions().dir);
    FailBeforeWriting(nullptr, text);
    return false;
  }
  memcpy(installer.deploymentDir, dir, static_cast<size_t>(length) + 1);
  return true;
}

}  // namespace

bool PrepareSetupArchive(HWND owner) {
  if (!OpenInputArchive(SetupArchive(), nullptr)) {
    LogFailure(LogNotAnArchive, LogThisProgram, GetLastError());
    FailBeforeWriting(owner, TruncatedSetupText);
    return false;
  }
  if (!SetupIsIntact()) {
    CloseSetupArchive();
    LogFailure(LogIntegrityMismatch, LogThisProgram, 0);
    FailBeforeWriting(owner, TruncatedSetupText);
    return false;
  }
  return true;
}

void SetDefaultOrDeploymentDir() {
  if (installer.deploymentDir[0] != '\0')
    SetInstallDir(installer.deploymentDir);
  else if (InstalledProduct().found)
    SetInstallDir(InstalledProduct().folder);  // an update goes where the product is
  else
    SetDefaultInstallDir();
  LogLine(LogInstallDir, InstallDir());
}

void PrepareForInstalledCopy() {
  FindInstalledCopy();
  LogUpdateKind();
  SetDefaultOrDeploymentDir();
  // A killed run into another folder (a first install, a move) left its journal there.
  if (!InstalledProduct().found || !SamePath(InstallDir(), InstalledProduct().folder))
    RecoverJournal(InstallDir());
}

void SetInstallState(InstallState state) { SetShellState(static_cast<int>(state)); }

void LaunchProductAtExit() {
  if (!installer.runAtExit) return;
  // The main program as this run installed it.
  const InstallTable& table = WorkerInstallTable();
  const int main = table.mainProgram;
  if (main < 0 || main >= table.fileCount || table.files[main].status != PlannedFileStatus::Ready) return;
  // A UTF-8 path through the wide call (its name may have no ANSI form); its outcome is not examined.
  if (table.utf8) {
    Utf8StartProgram(table.files[main].path);
    return;
  }
  char command[LaunchCommandSize];
  // Quoted, so that a directory with blanks is not split; a cut command is never run.
  int length = snprintf(command, sizeof command, "\"%s\"", table.files[main].path);
  if (length < 0 || length >= static_cast<int>(sizeof command)) return;
  // A setup that asks for no rights holds them only when it was started for
  // them (for all users): the product then starts as the desktop's user. One
  // that cannot be started so is not started with the rights either.
  bool defaultPerUser = false;
  if (SetupScopeSetting(&defaultPerUser) != ScopeSetting::Machine && HoldsAdministratorRights()) {
    if (!StartAsDesktopUser(command)) LogLine(LogProductNotStarted, command);
    return;
  }
  WinExec(command, SW_SHOW);  // its outcome is not examined
}

int RunInstaller(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int) {
  if (!LoadSetupTable() || !AcceptDeploymentDir()) return FinishDeployment(ExitCouldNotStart);
  // Whom the run installs for decides where it looks for an installed copy.
  char modulePath[PathCapacity];
  OwnProgramPath(modulePath);
  int settled = SettleRunScope(instance, commandLine, modulePath);
  if (settled >= 0) return settled;
  PrepareForInstalledCopy();
  if (IsVerySilent()) return RunWindowless();
  ShellMode mode = {};
  mode.className = InstallerClassName;
  mode.title = InstallCaption;
  mode.iconId = IDI_SETUP;
  mode.style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  mode.solidBackground = true;
  mode.backgroundColour = ProgramRecord().BackgroundColor;
  mode.created = OnCreate;
  mode.stateAfterImages = StateAfterImages;
  mode.ending = OnEnd;
  mode.steps = InstallerSteps;
  mode.stepCount = sizeof InstallerSteps / sizeof InstallerSteps[0];
  int code = RunShellWindow(mode, instance, previousInstance);
  LaunchProductAtExit();
  return FinishDeployment(code);
}
