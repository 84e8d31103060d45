/*
 * Keeps one module-wide state: the options read from the command line, the exit code recorded for
 * a run with switches, and the caption of the boxes shown here. StartDeployment has to run first;
 * it parses the line, opens the log, writes the first lines and ends the run on a refusal, the
 * locale gate or /?. Later steps record an outcome with SetDeploymentResult and end through
 * FinishDeployment, which returns the recorded code only for a run with switches and then closes
 * the log. SetupMessageBox sends every box through the suppression check and logs the text and the
 * answer.
 */
#include "startup/deployment.h"

#include <cstdio>

#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/shown_text.h"
#include "startup/ui_texts.h"

namespace {

// Shared by every function below. exitCode starts at 1, so a run with switches that ends without
// any SetDeploymentResult reports that it could not start.
struct DeploymentState {
  SetupOptions options;              // what the command line asked for
  int exitCode = ExitCouldNotStart;  // nothing installed unless a step says so
  const char* caption = InstallCaption;  // of the boxes this module shows
} deployment;

void LogOptions(const char* commandLine, const char* modulePath) {
  const SetupOptions& o = deployment.options;
  char version[sizeof ProgramRecord().ProductVersion + 1];
  RecordText(ProgramRecord().ProductVersion, version);
  char product[sizeof ProgramRecord().ProductName + 1];
  RecordText(ProgramRecord().ProductName, product);
  LogLine(LogCommandLine, commandLine);
  // LogDefaultDir stands in for the folder when neither /DIR= nor /D= was given.
  LogLine(LogOptionsLine,
          o.verySilent, o.silent, o.suppressMessageBoxes, o.noCancel, o.hasDir ? o.dir : LogDefaultDir,
          SetupLogPath());
  LogLine(LogProgram, modulePath);
  LogLine(LogProduct, product, version);
}

void ShowRefusal(const char* text) {
  // A conflict has fixed text; the other two refusals put the typed switch (at most 63 characters)
  // into a format.
  if (deployment.options.error == SwitchConflict) {
    SetupMessageBox(nullptr, ScopeSwitchesConflictText, deployment.caption, MB_ICONERROR);
    return;
  }
  // snprintf cuts a longer message at 255 characters.
  char message[256];
  snprintf(message, sizeof message,
           deployment.options.error == SwitchUnknown ? UnknownSwitchFormat : UnusableSwitchFormat,
           text);
  SetupMessageBox(nullptr, message, deployment.caption, MB_ICONERROR);
}

}  // namespace

int StartDeployment(const char* commandLine, SwitchSet switchSet, const char* modulePath,
                    bool blockedLocale) {
  // The result is ignored: options.error is checked only after the log is open, so that
  // /VERYSILENT and /LOG already hold for reporting the refusal.
  ParseCommandLine(commandLine, switchSet, &deployment.options);
  deployment.caption = switchSet == UninstallerSwitches ? UninstallCaption : InstallCaption;
  // Without switches nothing is logged and -1 lets the interactive run go on.
  if (deployment.options.anySwitch == 0) return -1;
  if (deployment.options.log != 0) {
    char product[sizeof ProgramRecord().ProductName + 1];
    RecordText(ProgramRecord().ProductName, product);
    // A zero result means the log could not be opened.
    if (OpenSetupLog(deployment.options.logPath, product) == 0) {
      if (blockedLocale) return ExitCouldNotStart;  // the gate shows nothing
      // Nothing else may be written when the log the deployer asked for is not there.
      char message[LogPathSize + 96];
      snprintf(message, sizeof message, LogNotCreatedFormat,
               deployment.options.logPath[0] != '\0' ? deployment.options.logPath : DefaultLogPlace);
      SetupMessageBox(nullptr, message, deployment.caption, MB_ICONERROR);
      return ExitCouldNotStart;
    }
  }
  // Written before the gate and the refusal checks, so every logged run records its command line
  // and options.
  LogOptions(commandLine, modulePath);
  if (blockedLocale) {
    LogLine(LogBlockedLocale);
    // This point is reached only with switches, so the recorded exit code is returned, which is
    // still 1 unless a step set another.
    return FinishDeployment(ExitCouldNotStart);
  }
  if (deployment.options.error != SwitchOk) {
    ShowRefusal(deployment.options.badSwitch);
    return FinishDeployment(ExitCouldNotStart);
  }
  if (deployment.options.help != 0) {
    SetupMessageBox(nullptr, SwitchesHelpText, deployment.caption, MB_ICONINFORMATION);
    // Needed because the run has switches: without it FinishDeployment would return the initial 1.
    SetDeploymentResult(ExitInstalled);
    return FinishDeployment(ExitInstalled);
  }
  return -1;
}

bool IsUnattended() { return deployment.options.anySwitch != 0; }

bool IsVerySilent() { return deployment.options.verySilent != 0; }

// Under /SILENT /VERYSILENT this gives false, so the two never hold together.
bool IsSilent() { return deployment.options.silent != 0 && deployment.options.verySilent == 0; }

void SetDeploymentResult(int exitCode) { deployment.exitCode = exitCode; }

int FinishDeployment(int interactiveCode) {
  // For example, a run without switches finishing with 3 returns 3, whatever was recorded.
  int code = IsUnattended() ? deployment.exitCode : interactiveCode;
  LogLine(LogExitCode, code);
  CloseSetupLog();
  return code;
}

bool MessageBoxesSuppressed() {
  return deployment.options.verySilent != 0 || deployment.options.suppressMessageBoxes != 0;
}

namespace {

// The button the user pressed, as the log names it; 0 is a box that could not be shown.
const char* AnswerWord(int answer) {
  switch (answer) {
    case IDOK: return LogAnswerOk;
    case IDCANCEL: return LogAnswerCancel;
    case IDABORT: return LogAnswerAbort;
    case IDRETRY: return LogAnswerRetry;
    case IDIGNORE: return LogAnswerIgnore;
    case IDYES: return LogAnswerYes;
    case IDNO: return LogAnswerNo;
    default: return LogAnswerClosed;
  }
}

// The answer a suppressed box gives: Yes to a question, Cancel where the
// other choice is to try again (nobody is there to fix the cause), else OK.
int SuppressedAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace

int SetupMessageBox(HWND owner, const char* text, const char* caption, UINT type, bool utf8) {
  // No window is created; the default answer is logged with the text.
  if (MessageBoxesSuppressed()) {
    int answer = SuppressedAnswer(type);
    LogLine(LogMessageAnswered, caption, AnswerWord(answer), text);
    return answer;
  }
  LogLine(LogMessage, caption, text);
  int answer = utf8 ? MessageBoxUtf8(owner, text, caption, type) : MessageBoxA(owner, text, caption, type);
  LogLine(LogAnswered, AnswerWord(answer));
  return answer;
}

void FailBeforeWriting(HWND owner, const char* text, bool utf8) {
  // The caption is always InstallCaption, whichever switch set was read.
  SetupMessageBox(owner, text, InstallCaption, MB_ICONERROR, utf8);
  SetDeploymentResult(ExitCouldNotStart);
}

const SetupOptions& CommandLineOptions() { return deployment.options; }
