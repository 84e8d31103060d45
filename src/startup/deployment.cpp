#include "startup/deployment.h"

#include <cstdio>
#include <cstring>

#include "startup/setup_log.h"
#include "startup/setup_record.h"

namespace {

const char HelpText[] =
    "Switches (case does not matter; - may stand for /):\n\n"
    "/VERYSILENT\tno window at all; the product is not started\n"
    "/SILENT\tonly the background and the progress\n"
    "/SUPPRESSMSGBOXES\tmessage boxes take their default answer\n"
    "/DIR=\"path\"\tthe installation directory, as given\n"
    "/S\tsame as /VERYSILENT /SUPPRESSMSGBOXES\n"
    "/D=path\tsame as /DIR; last, unquoted\n"
    "/LOG\ta log in the temporary folder\n"
    "/LOG=\"file\"\ta log in that file\n"
    "/NOCANCEL\tno Cancel during the installation\n"
    "/SP-, /NORESTART\taccepted, nothing to do\n\n"
    "Exit codes:\n\n"
    "0\tinstalled\n"
    "1\tcould not start (nothing was written)\n"
    "2\tcancelled before the installation\n"
    "4\tfailed during the installation, rolled back\n"
    "5\tcancelled during the installation, rolled back";
const char InstallCaption[] = "Install";

const char UninstallCaption[] = "Uninstall";

struct DeploymentState {
  SetupOptions options;              // what the command line asked for
  int exitCode = ExitCouldNotStart;  // nothing installed unless a step says so
  const char* caption = InstallCaption;  // of the boxes this module shows
} deployment;

// The record's product name as a string, read no further than its slot.
void ProductNameOf(char* name, size_t size) {
  size_t length = strnlen(ProgramRecord().ProductName, sizeof ProgramRecord().ProductName);
  if (length >= size) length = size - 1;
  memcpy(name, ProgramRecord().ProductName, length);
  name[length] = '\0';
}

void LogOptions(const char* commandLine, const char* modulePath) {
  const SetupOptions& o = deployment.options;
  char version[sizeof ProgramRecord().ProductVersion + 1];
  size_t versionLength = strnlen(ProgramRecord().ProductVersion, sizeof ProgramRecord().ProductVersion);
  memcpy(version, ProgramRecord().ProductVersion, versionLength);
  version[versionLength] = '\0';
  char product[sizeof ProgramRecord().ProductName + 1];
  ProductNameOf(product, sizeof product);
  LogLine("Command line: %s", commandLine);
  LogLine("Options: verysilent=%d silent=%d suppressmsgboxes=%d nocancel=%d dir=%s log=%s",
          o.verySilent, o.silent, o.suppressMessageBoxes, o.noCancel, o.hasDir ? o.dir : "(default)",
          SetupLogPath());
  LogLine("Program: %s", modulePath);
  LogLine("Product: %s version %s", product, version);
}

void ShowRefusal(const char* text) {
  char message[256];
  snprintf(message, sizeof message,
           deployment.options.error == SwitchUnknown ? "Unknown switch: %s" : "The switch %s has no usable value.",
           text);
  SetupMessageBox(nullptr, message, deployment.caption, MB_ICONERROR);
}

}  // namespace

int StartDeployment(const char* commandLine, SwitchSet switchSet, const char* modulePath,
                    bool blockedLocale) {
  ParseCommandLine(commandLine, switchSet, &deployment.options);
  deployment.caption = switchSet == UninstallerSwitches ? UninstallCaption : InstallCaption;
  if (deployment.options.anySwitch == 0) return -1;
  if (deployment.options.log != 0) {
    char product[sizeof ProgramRecord().ProductName + 1];
    ProductNameOf(product, sizeof product);
    if (OpenSetupLog(deployment.options.logPath, product) == 0) {
      if (blockedLocale) return ExitCouldNotStart;  // the gate shows nothing
      // Nothing else may be written when the log the deployer asked for is not there.
      char message[LogPathSize + 96];
      snprintf(message, sizeof message, "The log file %s could not be created.",
               deployment.options.logPath[0] != '\0' ? deployment.options.logPath : "in the temporary folder");
      SetupMessageBox(nullptr, message, deployment.caption, MB_ICONERROR);
      return ExitCouldNotStart;
    }
  }
  LogOptions(commandLine, modulePath);
  if (blockedLocale) {
    LogLine("The system's locale is one this program does not run under; it ends here.");
    return FinishDeployment(ExitCouldNotStart);
  }
  if (deployment.options.error != SwitchOk) {
    ShowRefusal(deployment.options.badSwitch);
    return FinishDeployment(ExitCouldNotStart);
  }
  if (deployment.options.help != 0) {
    SetupMessageBox(nullptr, HelpText, deployment.caption, MB_ICONINFORMATION);
    SetDeploymentResult(ExitInstalled);
    return FinishDeployment(ExitInstalled);
  }
  return -1;
}

bool IsUnattended() { return deployment.options.anySwitch != 0; }

bool IsVerySilent() { return deployment.options.verySilent != 0; }

bool IsSilent() { return deployment.options.silent != 0 && deployment.options.verySilent == 0; }

void SetDeploymentResult(int exitCode) { deployment.exitCode = exitCode; }

int FinishDeployment(int interactiveCode) {
  int code = IsUnattended() ? deployment.exitCode : interactiveCode;
  LogLine("Exit code %d", code);
  CloseSetupLog();
  return code;
}

bool MessageBoxesSuppressed() {
  return deployment.options.verySilent != 0 || deployment.options.suppressMessageBoxes != 0;
}

int SetupMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (MessageBoxesSuppressed()) {
    int answer = (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
    LogLine("Message (%s, answered %s): %s", caption, answer == IDYES ? "Yes" : "OK", text);
    return answer;
  }
  LogLine("Message (%s): %s", caption, text);
  int answer = MessageBoxA(owner, text, caption, type);
  LogLine("Answered %s", answer == IDYES ? "Yes" : answer == IDNO ? "No" : "OK");
  return answer;
}

void FailBeforeWriting(HWND owner, const char* text) {
  SetupMessageBox(owner, text, InstallCaption, MB_ICONERROR);
  SetDeploymentResult(ExitCouldNotStart);
}

const SetupOptions& CommandLineOptions() { return deployment.options; }
