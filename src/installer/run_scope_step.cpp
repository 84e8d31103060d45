#include "installer/run_scope_step.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/file_table.h"
#include "codec/crc32.h"
#include "engine/installed_copy.h"
#include "engine/run_scope.h"
#include "resource_ids.h"
#include "startup/deployment.h"
#include "startup/install_scope.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"

namespace {

// BCM_SETSHIELD, for headers that predate it: the button shows the shield.
constexpr UINT SetShieldMessage = 0x160C;
const char AllUsersSwitch[] = " /ALLUSERS";

// How the run with administrator rights went.
enum class ElevatedRun : unsigned char {
  Ended,    // it ran; its exit code is the run's
  Refused,  // the user declined the system's prompt
  Failed,   // it could not be started (logged)
};

bool SetupHasTable() {
  TableMarker marker;
  return ReadTableMarker(ProgramRecord().formatMarker, &marker) == MarkerKind::Table;
}

ScopeFacts GatherFacts() {
  const SetupOptions& options = CommandLineOptions();
  ScopeFacts facts = {};
  facts.setting = SetupScopeSetting(&facts.defaultPerUser);
  facts.ntFamily = IsNtFamily();
  facts.elevated = HoldsAdministratorRights();
  facts.interactive = options.silent == 0 && options.verySilent == 0;
  facts.requested = options.currentUser != 0 ? ScopeSwitch::CurrentUser
                    : options.allUsers != 0  ? ScopeSwitch::AllUsers
                                             : ScopeSwitch::None;
  // Only a setup that offers both looks for the user's key: a machine-only
  // setup stays as it always was, and a user-only one never looks at HKLM.
  facts.installedPerUser = facts.setting != ScopeSetting::Machine && facts.ntFamily &&
                           InstalledUnder(HKEY_CURRENT_USER);
  facts.installedPerMachine = facts.setting == ScopeSetting::Either && InstalledUnder(HKEY_LOCAL_MACHINE);
  return facts;
}

const char* SettingWord(ScopeSetting setting) {
  switch (setting) {
    case ScopeSetting::User: return LogScopeSettingUser;
    case ScopeSetting::Either: return LogScopeSettingEither;
    case ScopeSetting::Machine: break;
  }
  return LogScopeSettingMachine;
}

const char* ChoiceWord(ScopeChoice choice) {
  switch (choice) {
    case ScopeChoice::PerUser: return LogScopePerUser;
    case ScopeChoice::PerMachine: return LogScopePerMachine;
    case ScopeChoice::Elevate: return LogScopeElevate;
    case ScopeChoice::Ask: return LogScopeAsk;
    case ScopeChoice::Refuse: break;
  }
  return LogScopeRefused;
}

const char* ReasonWords(ScopeReason reason) {
  switch (reason) {
    case ScopeReason::Setting: return LogScopeWhySetting;
    case ScopeReason::Switch: return LogScopeWhySwitch;
    case ScopeReason::InstalledCopy: return LogScopeWhyInstalled;
    case ScopeReason::DefaultScope: return LogScopeWhyDefault;
    case ScopeReason::NoPerUserOnThisSystem: return LogScopeWhyNoPerUser;
    case ScopeReason::SwitchNotOffered: return LogScopeWhyNotOffered;
    case ScopeReason::InstalledInOtherScope: break;
  }
  return LogScopeWhyOtherScope;
}

void UseScope(RunScope scope) {
  // A format-1 setup keeps its shortcuts in the user's folders, as it always has.
  SetRunScope(scope, scope == RunScope::PerMachine && SetupHasTable());
}

// Stops the run before anything is written, with the refusal's words.
int RefuseScope(const ScopeFacts& facts, ScopeReason reason) {
  char text[sizeof ProgramRecord().ProductName + 160];
  if (reason == ScopeReason::SwitchNotOffered) {
    snprintf(text, sizeof text, "%s",
             facts.requested == ScopeSwitch::CurrentUser ? MachineOnlySetupText : UserOnlySetupText);
  } else {
    char product[sizeof ProgramRecord().ProductName + 1];
    RecordText(ProgramRecord().ProductName, product);
    snprintf(text, sizeof text,
             facts.requested == ScopeSwitch::CurrentUser ? InstalledForAllUsersFormat : InstalledForThisUserFormat,
             product);
  }
  FailBeforeWriting(nullptr, text);
  return FinishDeployment(ExitCouldNotStart);
}

// The mark a run leaves while the run it started for administrator rights
// goes on: a named mutex of this program's path. That run, should it still
// lack the rights, must not start a third: it stops instead.
struct ElevationMark {
  HANDLE mutex = nullptr;
  char name[48];
  explicit ElevationMark(const char* modulePath) {
    uint32_t crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(modulePath), strlen(modulePath));
    snprintf(name, sizeof name, "Local\\SetupScopeElevation-%08lX", static_cast<unsigned long>(crc));
  }
  // True when a run of this program is waiting for this one.
  bool Waiting() const {
    HANDLE found = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (found == nullptr) return false;
    CloseHandle(found);
    return true;
  }
  // Without the mark (a system without the session's namespace) nothing stops
  // a chain of runs but the prompt; the first run waits for the others all the same.
  void Set() { mutex = CreateMutexA(nullptr, FALSE, name); }
  ~ElevationMark() {
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

// Starts this setup again with administrator rights (the system asks the user)
// and the same switches plus /ALLUSERS, and waits for its end. The log is
// handed to it meanwhile: it may write the same file.
ElevatedRun RunElevated(const char* commandLine, const char* modulePath, DWORD* exitCode) {
  size_t length = strlen(commandLine);
  char* parameters = static_cast<char*>(malloc(length + sizeof AllUsersSwitch));
  if (parameters == nullptr) return ElevatedRun::Failed;
  memcpy(parameters, commandLine, length);
  memcpy(parameters + length, AllUsersSwitch, sizeof AllUsersSwitch);
  ElevationMark mark(modulePath);
  if (mark.Waiting()) {
    // This is the run started for the rights, and it has none: the system did
    // not raise it. Another run would only do the same.
    free(parameters);
    LogLine(LogElevatedWithoutRights);
    return ElevatedRun::Failed;
  }
  mark.Set();
  LogLine(LogElevating, modulePath, parameters);
  SHELLEXECUTEINFOA run = {};
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.lpVerb = "runas";
  run.lpFile = modulePath;
  run.lpParameters = parameters;
  run.nShow = SW_SHOWNORMAL;
  HandOverSetupLog();
  BOOL started = ShellExecuteExA(&run);
  DWORD error = started ? ERROR_SUCCESS : GetLastError();
  free(parameters);
  if (started && run.hProcess != nullptr) {
    WaitForSingleObject(run.hProcess, INFINITE);
    if (!GetExitCodeProcess(run.hProcess, exitCode)) *exitCode = ExitCouldNotStart;
    CloseHandle(run.hProcess);
  }
  ResumeSetupLog();
  if (started && run.hProcess != nullptr) {
    LogLine(LogElevatedEnded, static_cast<unsigned long>(*exitCode));
    return ElevatedRun::Ended;
  }
  if (error == ERROR_CANCELLED) {
    LogLine(LogElevationDeclined);
    return ElevatedRun::Refused;
  }
  LogFailure(LogElevationFailed, modulePath, error);
  return ElevatedRun::Failed;
}

// The end of a run that the one with administrator rights stands for.
int EndAsElevatedRun(DWORD exitCode) {
  SetDeploymentResult(static_cast<int>(exitCode));
  return FinishDeployment(static_cast<int>(exitCode));
}

// Elevation that nobody can choose again: declined or failed, the run stops.
int Elevate(const char* commandLine, const char* modulePath) {
  DWORD exitCode = ExitCouldNotStart;
  switch (RunElevated(commandLine, modulePath, &exitCode)) {
    case ElevatedRun::Ended: return EndAsElevatedRun(exitCode);
    case ElevatedRun::Refused: FailBeforeWriting(nullptr, AllUsersNeedsRightsText); break;
    case ElevatedRun::Failed: FailBeforeWriting(nullptr, ElevationFailedText); break;
  }
  return FinishDeployment(ExitCouldNotStart);
}

// --- the choice ("Only for me" / "For all users") ---

BOOL OnChoiceInit(HWND dialog) {
  char product[sizeof ProgramRecord().ProductName + 1];
  RecordText(ProgramRecord().ProductName, product);
  char text[sizeof product + 128];
  snprintf(text, sizeof text, ScopeChoiceFormat, product);
  SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
  // Choosing it asks for administrator rights unless the run holds them.
  if (!HoldsAdministratorRights())
    SendDlgItemMessageA(dialog, IDC_SCOPE_ALL_USERS, SetShieldMessage, 0, TRUE);
  return TRUE;
}

INT_PTR CALLBACK ScopeChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnChoiceInit(dialog);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_SCOPE_FOR_ME:
        case IDC_SCOPE_ALL_USERS:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Shows the choice until the user takes one the run can carry out.
int AskScope(HINSTANCE instance, const char* commandLine, const char* modulePath) {
  for (;;) {
    INT_PTR answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SCOPE_CHOICE), nullptr, ScopeChoiceProc, 0);
    if (answer == IDC_SCOPE_FOR_ME) {
      LogLine(LogScopeChosen, LogScopePerUser);
      UseScope(RunScope::PerUser);
      return -1;
    }
    if (answer != IDC_SCOPE_ALL_USERS) {
      LogLine(LogWelcomeCancelled);
      SetDeploymentResult(ExitCancelledBefore);
      return FinishDeployment(0);  // without switches, as a cancelled welcome ends
    }
    LogLine(LogScopeChosen, LogScopePerMachine);
    if (HoldsAdministratorRights()) {
      UseScope(RunScope::PerMachine);
      return -1;
    }
    DWORD exitCode = ExitCouldNotStart;
    ElevatedRun run = RunElevated(commandLine, modulePath, &exitCode);
    if (run == ElevatedRun::Ended) return EndAsElevatedRun(exitCode);
    // A declined prompt comes back to the choice; a run that cannot start says so first.
    if (run == ElevatedRun::Failed) SetupMessageBox(nullptr, ElevationFailedText, InstallCaption, MB_ICONERROR);
  }
}

}  // namespace

int SettleRunScope(HINSTANCE instance, const char* commandLine, const char* modulePath) {
  ScopeFacts facts = GatherFacts();
  LogLine(LogScopeFacts, SettingWord(facts.setting), facts.ntFamily ? 1 : 0, facts.elevated ? 1 : 0,
          facts.installedPerUser ? 1 : 0, facts.installedPerMachine ? 1 : 0);
  ScopeDecision decision = DecideScope(facts);
  LogLine(LogScope, ChoiceWord(decision.choice), ReasonWords(decision.reason));
  switch (decision.choice) {
    case ScopeChoice::PerUser:
      UseScope(RunScope::PerUser);
      return -1;
    case ScopeChoice::PerMachine:
      UseScope(RunScope::PerMachine);
      return -1;
    case ScopeChoice::Elevate:
      return Elevate(commandLine != nullptr ? commandLine : "", modulePath);
    case ScopeChoice::Ask:
      return AskScope(instance, commandLine != nullptr ? commandLine : "", modulePath);
    case ScopeChoice::Refuse:
      break;
  }
  return RefuseScope(facts, decision.reason);
}
