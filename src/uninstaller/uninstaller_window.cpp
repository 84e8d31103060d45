#include "uninstaller/uninstaller_window.h"

#include <cstdio>
#include <cstring>

#include "background/background.h"
#include "resource_ids.h"
#include "startup/deployment.h"
#include "startup/process_state.h"
#include "startup/setup_log.h"
#include "startup/setup_record.h"
#include "uninstaller/removal.h"
#include "uninstaller/self_removal.h"

namespace {

const char UninstallerClassName[] = "UnInstallProg";
const char UninstallerTitle[] = "Uninstall";

// Timers of the main window, both one-shot.
constexpr UINT_PTR StepTimer = 1;  // 50 ms, drives UninstallState
constexpr UINT StepDelayMs = 50;
constexpr UINT_PTR BackgroundTimer = 2;  // 10 ms, loads the next background image
constexpr UINT BackgroundDelayMs = 10;

// Texts of control 108, formatted into buffers of this size.
constexpr size_t DialogTextSize = 512;
const char ConfirmTextFormat[] =
    "Welcome to the %s uninstall program.\n\nThis program will remove all of the files, "
    "components and shortcuts that were installed on your computer by the %s setup "
    "program.\n\nIf you do not want to remove the software, then click on Cancel.";
const char DoneTextFormat[] =
    "The uninstall program has successfully removed the %s %s software from your "
    "computer.\n\nIf you would like to use this software again, you will need to run the "
    "setup program and re-install it.\n\nPress the OK button.";

struct UninstallerState {
  HINSTANCE Instance;  // the program's module, for its dialog templates
  int UninstallState;  // the step timer 1 carries out
  int BackgroundStep;  // the next background slot to load
} uninstaller;

// A text field of the setup record as a string, read no further than its slot.
template <size_t Size>
void CopyRecordText(char (&text)[Size], const char (&field)[Size]) {
  const void* nul = memchr(field, '\0', Size);
  size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : Size - 1;
  memcpy(text, field, length);
  text[length] = '\0';
}

void OnStepTimer(HWND window) {
  KillTimer(window, StepTimer);
  switch (uninstaller.UninstallState) {
    case UninstallClose:
      DestroyWindow(MainWindow);
      break;
    case UninstallRemove:
    case UninstallConfirm:
      PostMessageA(window, WM_USER + uninstaller.UninstallState, 0, 0);
      break;
    default:
      break;
  }
}

void OnBackgroundTimer(HWND window) {
  KillTimer(window, BackgroundTimer);
  int slot = uninstaller.BackgroundStep++;
  if (LoadBackgroundSlot(slot))
    SetTimer(window, BackgroundTimer, BackgroundDelayMs, nullptr);
  else
    SetUninstallState(IsSilent() ? UninstallRemove : UninstallConfirm);  // silent: no question
}

void OnConfirm(HWND window) {
  INT_PTR result = DialogBoxParamA(uninstaller.Instance, MAKEINTRESOURCEA(IDD_UNINSTALL_CONFIRM),
                                   window, ConfirmUninstallDlgProc, 0);
  if (result != 1) {
    LogLine("Cancelled by the user at the confirmation");
    SetDeploymentResult(ExitCancelledBefore);
  }
  SetUninstallState(result == 1 ? UninstallRemove : UninstallClose);
}

// Everything but the program's own file and folder is gone when this returns,
// so that the exit code that follows is final.
void RemoveAndHandOver() {
  RemoveInstalledProduct();
  LogLine("Removal complete; the self-removal batch deletes the uninstaller and its folder");
  SetDeploymentResult(ExitInstalled);
}

void OnRemove(HWND window) {
  RemoveAndHandOver();
  if (!IsSilent())
    DialogBoxParamA(uninstaller.Instance, MAKEINTRESOURCEA(IDD_UNINSTALL_DONE), window,
                    UninstallDoneDlgProc, 0);
  // The program's own file and folder stay in use until it ends; the batch
  // removes them afterwards.
  StartSelfRemoval();
  SetUninstallState(UninstallClose);
}

}  // namespace

void SetUninstallState(int state) {
  uninstaller.UninstallState = state;
  SetTimer(MainWindow, StepTimer, StepDelayMs, nullptr);
}

LRESULT CALLBACK UninstallWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      MainWindow = window;
      SetTimer(window, BackgroundTimer, BackgroundDelayMs, nullptr);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      OnPaletteMessage(window, message, wParam, lParam);
      break;
    case WM_PAINT:
      PaintBackground(window);
      return 1;
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_TIMER:
      if (wParam == StepTimer)
        OnStepTimer(window);
      else if (wParam == BackgroundTimer)
        OnBackgroundTimer(window);
      break;
    case WM_USER + UninstallConfirm:
      OnConfirm(window);
      break;
    case WM_USER + UninstallRemove:
      OnRemove(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

INT_PTR CALLBACK ConfirmUninstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      char product[sizeof TheSetupRecord.ProductName];
      CopyRecordText(product, TheSetupRecord.ProductName);
      char text[DialogTextSize];
      snprintf(text, sizeof text, ConfirmTextFormat, product, product);
      SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_UNINSTALL_BUTTON:
          EndDialog(dialog, 1);
          break;
        case IDC_UNINSTALL_CANCEL:  // also the Escape key and Enter, Cancel being the default
        case IDNO:
          EndDialog(dialog, 2);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_ACTIVATE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      OnPaletteMessage(dialog, message, wParam, lParam);
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK UninstallDoneDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char product[sizeof TheSetupRecord.ProductName];
      CopyRecordText(product, TheSetupRecord.ProductName);
      char version[sizeof TheSetupRecord.ProductVersion];
      CopyRecordText(version, TheSetupRecord.ProductVersion);
      char text[DialogTextSize];
      snprintf(text, sizeof text, DoneTextFormat, product, version);
      SetDlgItemTextA(dialog, IDC_DIALOG_TEXT, text);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_DONE_OK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

int UninstallerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int) {
  uninstaller.Instance = instance;
  if (IsVerySilent()) {
    // No window at all: the removal, then the batch.
    RemoveAndHandOver();
    StartSelfRemoval();
    return FinishDeployment(ExitInstalled);
  }
  if (previousInstance == nullptr) {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = UninstallWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UNINSTALL));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = UninstallerClassName;
    RegisterClassA(&windowClass);
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND window = CreateWindowExA(0, UninstallerClassName, UninstallerTitle, WS_POPUP | WS_VISIBLE,
                                desktop.left, desktop.top, desktop.right - desktop.left,
                                desktop.bottom - desktop.top, nullptr, nullptr, instance, nullptr);
  // Without a window no quit message would ever come.
  if (window == nullptr) return FinishDeployment(1);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return FinishDeployment(static_cast<int>(message.wParam));
}
