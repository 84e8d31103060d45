// Cindervane, the demo product that the bundled setup installs.
//
// What the setup relies on:
// - its windows are of class "CindervaneWindow" and it ends on WM_QUIT posted to
//   them (the message loop below ends on it) or when its window is closed;
// - started with "-unpack" it ends at once, without a window; started so under
//   its temporary name "cdvane.exe", it first writes its main program
//   "Cindervane.exe" beside itself (a copy of itself).
#include <windows.h>

namespace {

const char WindowClassName[] = "CindervaneWindow";
const char MainProgramName[] = "Cindervane.exe";

// The text after the program's own name on the command line.
const char* ArgumentsOf(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// True if the arguments are "-unpack" (any letter case, blanks after it allowed).
bool IsUnpackRequest(const char* arguments) {
  char word[16];
  int length = lstrlenA(arguments);
  while (length > 0 && (arguments[length - 1] == ' ' || arguments[length - 1] == '\t')) --length;
  if (length >= static_cast<int>(sizeof word)) return false;
  lstrcpynA(word, arguments, length + 1);
  return lstrcmpiA(word, "-unpack") == 0;
}

// The unpack step: under any name but the main program's, copy this file to
// the main program's name in the same folder. Returns the exit code.
int Unpack() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return 1;
  char* name = self;
  for (char* p = self; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (lstrcmpiA(name, MainProgramName) == 0) return 0;  // already in place

  char target[MAX_PATH];
  int folderLength = static_cast<int>(name - self);
  if (folderLength + lstrlenA(MainProgramName) + 1 > static_cast<int>(sizeof target)) return 1;
  lstrcpynA(target, self, folderLength + 1);
  lstrcatA(target, MainProgramName);
  return CopyFileA(self, target, FALSE) ? 0 : 1;
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // An ember glow: bands from deep red at the bottom to orange at the top.
  const int bands = 16;
  for (int i = 0; i < bands; ++i) {
    RECT band = client;
    band.top = client.bottom - (client.bottom - client.top) * (i + 1) / bands;
    band.bottom = client.bottom - (client.bottom - client.top) * i / bands;
    HBRUSH brush = CreateSolidBrush(RGB(190 + 52 * i / bands, 52 + 86 * i / bands, 22 + 14 * i / bands));
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  const char text[] = "Cindervane 1.0\n\nWind and ember charts by Brenvaldt.";
  RECT textArea = client;
  InflateRect(&textArea, -16, -16);
  DrawTextA(dc, text, -1, &textArea, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  EndPaint(window, &paint);
}

LRESULT CALLBACK CindervaneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (IsUnpackRequest(ArgumentsOf(GetCommandLineA()))) return Unpack();

  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = CindervaneWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.lpszClassName = WindowClassName;
  if (RegisterClassA(&windowClass) == 0) return 1;

  HWND window = CreateWindowExA(0, WindowClassName, "Cindervane", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 420, 260, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, showCommand);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
