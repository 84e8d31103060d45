#include "uninstaller/uninstaller_window.h"

#include <cstdio>
#include <cstring>

#include "background/background.h"
#include "resource_ids.h"
#include "shell/setup_shell.h"
#include "startup/deployment.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "startup/ui_texts.h"
#include "uninstaller/removal.h"
#include "uninstaller/self_removal.h"

namespace {

const char UninstallerClassName[] = "UnInstallProg";

// Texts of control 108, formatted into buffers of this size.
constexpr size_t DialogTextSize = 512;

static_assert(static_cast<int>(UninstallState::Close) == ShellEndState);

void OnConfirm(HWND window) {
  INT_PTR result = DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(IDD_UNINSTALL_CONFIRM), window,
                                   ConfirmUninstallDlgProc, 0);
  if (result != IDC_UNINSTALL_BUTTON) {
    LogLine(LogConfirmCancelled);
    SetDeploymentResult(ExitCancelledBefore);
  }
  SetUninstallState(result == IDC_UNINSTALL_BUTTON ? UninstallState::Remove
                                                   : UninstallState::Close);
}

// Everything but the program's own file and folder is gone when this returns,
// so that the exit code that follows is final.
void RemoveAndHandOver() {
  RemoveInstalledProduct();
  LogLine(LogRemovalComplete);
  SetDeploymentResult(ExitInstalled);
}

void OnRemove(HWND window) {
  RemoveAndHandOver();
  if (!IsSilent())
    DialogBoxParamA(ShellInstance(), MAKEINTRESOURCEA(IDD_UNINSTALL_DONE), window,
                    UninstallDoneDlgProc, 0);
  // The program's own file and folder stay in use until it ends; the batch
  // removes them afterwards.
  StartSelfRemoval();
  SetUninstallState(UninstallState::Close);
}

// A silent run has no question.
int StateAfterImages() {
  return static_cast<int>(IsSilent() ? UninstallState::Remove : UninstallState::Confirm);
}

const ShellStep UninstallerSteps[] = {
    {static_cast<int>(UninstallState::Remove), OnRemove},
    {static_cast<int>(UninstallState::Confirm), OnConfirm},
};

}  // namespace

void SetUninstallState(UninstallState state) { SetShellState(static_cast<int>(state)); }

INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      char product[sizeof ProgramRecord().ProductName + 1];
      RecordText(ProgramRecord().ProductName, product);
      char text[DialogTextSize];
      snprintf(text, sizeof text, UninstallConfirmFormat, product, product);
      SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_UNINSTALL_BUTTON:
          EndDialog(dialog, IDC_UNINSTALL_BUTTON);
          break;
        case IDC_UNINSTALL_CANCEL:  // also the Escape key and Enter, Cancel being the default
        case IDNO:
          EndDialog(dialog, IDC_UNINSTALL_CANCEL);
          break;
        default:
          break;
      }
      return TRUE;
    default:
      ForwardPaletteMessage(dialog, message, wParam, lParam);
      return FALSE;
  }
}

INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char product[sizeof ProgramRecord().ProductName + 1];
      RecordText(ProgramRecord().ProductName, product);
      char version[sizeof ProgramRecord().ProductVersion + 1];
      RecordText(ProgramRecord().ProductVersion, version);
      char text[DialogTextSize];
      snprintf(text, sizeof text, UninstallDoneFormat, product, version);
      SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
      return TRUE;
    }
    case WM_COMMAND:
      // Nothing to decide: either way the dialog ends as a cancel would.
      if (LOWORD(wParam) == IDC_DONE_OK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

int UninstallerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int) {
  if (IsVerySilent()) {
    // No window at all: the removal, then the batch.
    RemoveAndHandOver();
    StartSelfRemoval();
    return FinishDeployment(ExitInstalled);
  }
  ShellMode mode = {};
  mode.className = UninstallerClassName;
  mode.title = UninstallCaption;
  mode.iconId = IDI_UNINSTALL;
  mode.style = WS_POPUP | WS_VISIBLE;
  mode.solidBackground = false;
  mode.stateAfterImages = StateAfterImages;
  mode.steps = UninstallerSteps;
  mode.stepCount = sizeof UninstallerSteps / sizeof UninstallerSteps[0];
  return FinishDeployment(RunShellWindow(mode, instance, previousInstance));
}
