// The unattended run of `make demo` on a virtual display: starts the demo setup,
// clicks through welcome, progress and finish as a person would, lets the
// product start, saves a screenshot of every screen, and prints what was
// installed (files, shortcuts, uninstall key).
//
//   demo_driver SETUP.exe SCREENS_FOLDER
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e_support.h"
#include "support/wine_host.h"

namespace {

// Writes the whole screen as a 24-bit BMP file.
bool SaveScreen(const std::string& path) {
  // Copies the screen into a 24-bit DIB section and writes the file header, the info header and
  // the section's rows to path. When the section cannot be made, no file is written. The outcome
  // is printed either way and returned.
  SIZE size = ScreenSize();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  // A positive height makes the section bottom-up, the row order a BMP file stores, so its bits
  // can be written out unchanged.
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  // bits points into the section's memory and stays valid until DeleteObject below, so the write
  // after the section is deselected still reads the copied screen.
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, size.cx, size.cy, screen, 0, 0, SRCCOPY);
    // The memory DC gets its first bitmap back, because GDI will not delete a bitmap that is still
    // selected into a DC.
    SelectObject(memory, old);
    // Each 24-bit row is padded to a multiple of four bytes: a width of 1023 gives 3069 bytes,
    // rounded up to 3072, which is also the section's own row stride.
    DWORD rowBytes = ((size.cx * 3 + 3) / 4) * 4;
    DWORD imageBytes = rowBytes * size.cy;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    // At 24 bits there is no colour table, so the pixels start straight after the two headers.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    FILE* out = fopen(path.c_str(), "wb");
    if (out != nullptr) {
      // saved is true only when all three writes went through in full.
      saved = fwrite(&file, sizeof file, 1, out) == 1 &&
              fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
              fwrite(bits, imageBytes, 1, out) == 1;
      fclose(out);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  printf("  screenshot %s%s\n", path.c_str(), saved ? "" : " FAILED");
  return saved;
}

void PrintTree(const char* title, const std::string& folder) {
  printf("%s %s\n", title, folder.c_str());
  for (const std::string& file : FilesBelow(folder)) printf("    %s\n", file.c_str());
}

// Lists every value of the product's uninstall key under HKEY_LOCAL_MACHINE, or prints "(missing)"
// when the key cannot be opened.
void PrintUninstallKey() {
  std::string path = UninstallKeyPath();
  printf("Uninstall key HKEY_LOCAL_MACHINE\\%s\n", path.c_str());
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    printf("    (missing)\n");
    return;
  }
  char name[256], value[1024];
  for (DWORD i = 0;; ++i) {
    // Both lengths are set again on each pass because RegEnumValueA overwrites them. valueLength
    // leaves one byte spare so that the NUL below always fits, even when a string filled the
    // buffer.
    DWORD nameLength = sizeof name, valueLength = sizeof value - 1, type = 0;
    // Any result other than success stops the listing, and the end of the values is one such
    // result.
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value),
                      &valueLength) != ERROR_SUCCESS)
      break;
    value[valueLength] = '\0';
    if (type == REG_SZ) {
      printf("    %s = %s\n", name, value);
    } else if (type == REG_DWORD && valueLength == sizeof(DWORD)) {
      DWORD number;
      memcpy(&number, value, sizeof number);
      printf("    %s = %lu (REG_DWORD)\n", name, static_cast<unsigned long>(number));
    } else {
      printf("    %s = (type %lu)\n", name, static_cast<unsigned long>(type));
    }
  }
  RegCloseKey(key);
}

// Prints the message to stderr and returns 1, so that main can return the result directly.
int Fail(const char* what) {
  fprintf(stderr, "demo: %s\n", what);
  return 1;
}

}  // namespace

// Every wait that finds nothing ends the run with 1 and a message. The screenshots are numbered in
// the order the screens appear.
int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: demo_driver SETUP.exe SCREENS_FOLDER");
  std::string screens = argv[2];
  // The result is not checked, so a screens folder that already exists is fine.
  CreateDirectoryA(screens.c_str(), nullptr);

  DWORD processId = 0;
  HANDLE setup = StartProgram(argv[1], "", &processId);
  if (setup == nullptr) return Fail("the setup did not start");

  HWND welcome = WaitDialog(processId, "Install");
  if (welcome == nullptr) return Fail("no welcome dialog");
  // Gives the windows time to paint before the screen is read.
  Sleep(800);
  SaveScreen(screens + "\\1-welcome.bmp");
  printf("Welcome: installing into %s\n", ControlText(welcome, 115).c_str());
  // Posting returns at once, so the driver never blocks while the setup handles the click.
  PostMessageA(GetDlgItem(welcome, 6), BM_CLICK, 0, 0);

  HWND progress = WaitDialog(processId, "Installing");
  if (progress == nullptr) return Fail("no progress dialog");
  // Mid-way through the large sample, when the bar shows it.
  for (int i = 0; i < 400 && IsWindow(progress); ++i) {
    if (ControlText(progress, 106).find("Season") != std::string::npos) break;
    Sleep(10);
  }
  Sleep(150);
  if (IsWindow(progress)) SaveScreen(screens + "\\2-progress.bmp");

  HWND finish = WaitDialog(processId, "Finished");
  if (finish == nullptr) return Fail("no finish dialog");
  Sleep(500);
  SaveScreen(screens + "\\3-finish.bmp");
  PostMessageA(GetDlgItem(finish, 6), BM_CLICK, 0, 0);
  // The result is not checked: after 30 s the driver goes on to look for the product either way.
  WaitForExit(setup, 30000);
  CloseHandle(setup);

  HWND product = WaitForWindow("CindervaneWindow", nullptr, 0, 20000);
  if (product == nullptr) return Fail("the product did not start");
  Sleep(800);
  SaveScreen(screens + "\\4-product.bmp");
  // Asks the product to close without waiting for it.
  PostMessageA(product, WM_CLOSE, 0, 0);

  printf("\nWhat was installed:\n");
  PrintTree("Files in", DefaultInstallDir());
  PrintTree("Programs group", ShellFolder("Programs") + "\\" + ProductFolder);
  // A missing shortcut is reported, not failed. main returns 0 whatever the report shows.
  std::string desktopLink = ShellFolder("Desktop") + "\\" + ProductName + ".lnk";
  printf("Desktop shortcut %s%s\n", desktopLink.c_str(), FileExists(desktopLink) ? "" : " (missing)");
  PrintUninstallKey();
  return 0;
}
