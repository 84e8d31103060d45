#include "startup/shown_text.h"

#include <cstdint>
#include <cstring>

#include "platform/unicode_text.h"

namespace {

typedef BOOL(WINAPI* SetWindowTextWFn)(HWND, LPCWSTR);
typedef int(WINAPI* MessageBoxWFn)(HWND, LPCWSTR, LPCWSTR, UINT);

// One per process: the wide calls, found once on the NT family.
struct ShownTextState {
  bool looked;
  SetWindowTextWFn setWindowText;
  MessageBoxWFn messageBox;
} shown;

void LookUpWideCalls() {
  if (shown.looked) return;
  shown.looked = true;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return;
  HMODULE user = GetModuleHandleA("USER32.DLL");
  if (user == nullptr) return;
  shown.setWindowText =
      reinterpret_cast<SetWindowTextWFn>(reinterpret_cast<void*>(GetProcAddress(user, "SetWindowTextW")));
  shown.messageBox = reinterpret_cast<MessageBoxWFn>(reinterpret_cast<void*>(GetProcAddress(user, "MessageBoxW")));
}

// The longest text shown, in UTF-16 units: a message of two paths and its words.
constexpr size_t ShownUnits = 2048;

// text as UTF-16 into out (ShownUnits), NUL-ended; a byte that is not UTF-8
// becomes '?', and a text too long is cut. bmpOnly: a character outside the
// BMP becomes one '?' too (no code page holds one).
void WideOf(const char* text, WCHAR* out, bool bmpOnly = false) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t length = strlen(text), at = 0, units = 0;
  while (at < length && units + 2 < ShownUnits) {
    uint32_t code = DecodeUtf8Char(bytes, length, &at);
    if (code == InvalidUtf8 || (bmpOnly && code > 0xFFFF)) code = '?';
    if (code > 0xFFFF) {
      code -= 0x10000;
      out[units++] = static_cast<WCHAR>(0xD800 + (code >> 10));
      out[units++] = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    } else {
      out[units++] = static_cast<WCHAR>(code);
    }
  }
  out[units] = 0;
}

}  // namespace

void ShownAnsiText(const char* text, char* out, size_t size) {
  if (size == 0) return;
  WCHAR wide[ShownUnits];
  WideOf(text, wide, true);
  // No best fit: a look-alike ("O" for "Ω") would name another file.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, static_cast<int>(size), "?", nullptr);
  if (bytes == 0 && GetLastError() == ERROR_INVALID_FLAGS)  // the oldest systems know no such flag
    bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, static_cast<int>(size), "?", nullptr);
  if (bytes == 0) {
    // Too long for out: as much as fits.
    size_t i = 0;
    for (; i + 1 < size && wide[i] != 0; ++i) out[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    out[i] = '\0';
  }
}

BOOL SetWindowTextUtf8(HWND window, const char* text) {
  LookUpWideCalls();
  if (shown.setWindowText != nullptr) {
    WCHAR wide[ShownUnits];
    WideOf(text, wide);
    return shown.setWindowText(window, wide);
  }
  char ansi[2 * ShownUnits];
  ShownAnsiText(text, ansi, sizeof ansi);
  return SetWindowTextA(window, ansi);
}

int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type) {
  LookUpWideCalls();
  if (shown.messageBox != nullptr) {
    WCHAR wideText[ShownUnits];
    WCHAR wideCaption[128];
    WideOf(text, wideText);
    if (MultiByteToWideChar(CP_ACP, 0, caption, -1, wideCaption, 128) == 0) wideCaption[0] = 0;
    return shown.messageBox(owner, wideText, wideCaption, type);
  }
  char ansi[2 * ShownUnits];
  ShownAnsiText(text, ansi, sizeof ansi);
  return MessageBoxA(owner, ansi, caption, type);
}
