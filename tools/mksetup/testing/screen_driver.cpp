// The screen driver of `mksetup test --interactive`, run under Wine beside the
// setup: it starts the setup, and whenever a new dialog shows, saves the whole
// screen as NN.bmp and presses the dialog's default button, as a person who
// accepts every default would. It never presses Cancel: a dialog whose
// default is Cancel (a progress dialog) is waited out. A new dialog is
// pictured as soon as it has drawn itself, since a short progress dialog is
// gone a moment later, and again once it has settled if it is still there.
// For this packager's own setups (their main window class tells them) it
// clears the finish dialog's "Run" check box, after the picture shows it as
// the user meets it, so that the product is not started. Its exit code is the
// setup's; 2 when it cannot start the setup.
//
//   screen_driver.exe SCREENS_FOLDER SETUP.exe [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

constexpr char OwnMainWindowClass[] = "BrenvaldtSetupClass";
constexpr DWORD Poll = 20;          // ms between looks for a new dialog
constexpr DWORD FirstPaint = 60;    // ms for a new dialog to draw itself before the first picture
constexpr DWORD PaintWait = 700;    // ms for a new dialog to settle before the second picture
constexpr DWORD PressAgain = 5000;  // ms after which an unchanged dialog is pressed once more

// Writes the whole screen as a 24-bit bottom-up BMP.
bool SaveScreen(const std::string& path) {
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out != nullptr) {
      saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
              std::fwrite(bits, 1, imageSize, out) == imageSize;
      saved = std::fclose(out) == 0 && saved;
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

struct Search {
  DWORD self;
  HWND dialog;
  bool ownSetup;
};

BOOL CALLBACK FindWindows(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->self || !IsWindowVisible(window)) return TRUE;
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (lstrcmpA(name, OwnMainWindowClass) == 0) search->ownSetup = true;
  // The first in Z order is the one in front.
  if (search->dialog == nullptr && lstrcmpA(name, "#32770") == 0) search->dialog = window;
  return TRUE;
}

// What the dialog is: its title and its visible controls. A new page of a
// wizard replaces controls; a progress line that changes its text does not.
BOOL CALLBACK AddControl(HWND control, LPARAM parameter) {
  if (IsWindowVisible(control)) {
    char id[32];
    std::snprintf(id, sizeof id, "%p;", static_cast<void*>(control));
    *reinterpret_cast<std::string*>(parameter) += id;
  }
  return TRUE;
}

std::string Signature(HWND dialog) {
  char title[256] = "";
  GetWindowTextA(dialog, title, sizeof title);
  char handle[32];
  std::snprintf(handle, sizeof handle, "%p|", static_cast<void*>(dialog));
  std::string signature = std::string(handle) + title + "|";
  EnumChildWindows(dialog, AddControl, reinterpret_cast<LPARAM>(&signature));
  return signature;
}

// The default button: the one DM_GETDEFID names, else a child with BS_DEFPUSHBUTTON.
HWND DefaultButton(HWND dialog) {
  LRESULT id = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(id) == DC_HASDEFID) {
    HWND button = GetDlgItem(dialog, LOWORD(id));
    if (button != nullptr) return button;
  }
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[16] = "";
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Button") == 0 && (GetWindowLongA(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
      return child;
  }
  return nullptr;
}

bool IsCancel(HWND button) {
  char text[64] = "";
  GetWindowTextA(button, text, sizeof text);
  std::string plain;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '&') plain += *c;
  return GetDlgCtrlID(button) == IDCANCEL || lstrcmpiA(plain.c_str(), "Cancel") == 0;
}

// Clicks the finish dialog's "Run" check box when it is ticked, as a user
// would, so that Finish does not start the product. Other dialogs have no
// control of its id.
void ClearRunProduct(HWND dialog) {
  HWND box = GetDlgItem(dialog, IDC_RUN_PRODUCT_CHECK);
  if (box != nullptr && SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED) SendMessageA(box, BM_CLICK, 0, 0);
}

// Saves the screen as path, through a file beside it, while dialog still
// shows signature: a dialog that closed during the picture leaves the last
// good picture in place.
void SaveDialogScreen(const std::string& path, HWND dialog, const std::string& signature) {
  std::string part = path + ".part";
  if (SaveScreen(part) && Signature(dialog) == signature)
    MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  else
    DeleteFileA(part.c_str());
}

}  // namespace

// A windows program, not a console one: Wine would open a console for it and
// write the console's settings into the prefix, a change no setup made.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char** argv = __argv;
  if (argc < 3) return 2;
  std::string folder = argv[1];
  std::string command = "\"" + std::string(argv[2]) + "\"";
  for (int i = 3; i < argc; ++i) command += std::string(" ") + argv[i];
  CreateDirectoryA(folder.c_str(), nullptr);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 2;
  std::string shown;   // the signature of the dialog last saved
  std::string screen;  // its picture's path
  DWORD shownAt = 0;
  bool settled = false;  // its second picture is taken
  bool pressed = false;
  DWORD pressedAt = 0;
  int screens = 0;
  while (WaitForSingleObject(process.hProcess, Poll) == WAIT_TIMEOUT) {
    Search search = {GetCurrentProcessId(), nullptr, false};
    EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&search));
    if (search.dialog == nullptr) continue;
    std::string signature = Signature(search.dialog);
    // No visible control: a dialog being taken down (its controls go first), not a screen.
    if (signature.back() == '|') continue;
    if (signature != shown) {
      Sleep(FirstPaint);
      if (Signature(search.dialog) != signature) continue;  // still changing
      char name[32];
      std::snprintf(name, sizeof name, "\\%02d.bmp", ++screens);
      screen = folder + name;
      SaveDialogScreen(screen, search.dialog, signature);
      shown = signature;
      shownAt = GetTickCount();
      settled = false;
      pressed = false;
      continue;
    }
    if (!settled) {
      if (GetTickCount() - shownAt < PaintWait) continue;
      SaveDialogScreen(screen, search.dialog, signature);
      settled = true;
    }
    if (pressed && GetTickCount() - pressedAt < PressAgain) continue;
    HWND button = DefaultButton(search.dialog);
    if (button == nullptr || IsCancel(button) || !IsWindowEnabled(button)) continue;
    if (search.ownSetup) ClearRunProduct(search.dialog);
    PostMessageA(button, BM_CLICK, 0, 0);
    pressed = true;
    pressedAt = GetTickCount();
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
