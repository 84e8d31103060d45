// UTF-8 texts shown to the user: the code page's form with '?' for what it
// lacks (the 9x family's), and a window's text in its own characters through
// the wide call on the NT family.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "startup/shown_text.h"

namespace {

TEST(ShownText, TheCodePageFormMarksWhatItLacks) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases are code page 1252's";
  struct Case {
    const char* utf8;
    const char* shown;
  } cases[] = {
      {"C:\\plain.txt", "C:\\plain.txt"},
      {u8"C:\\café.txt", "C:\\caf\xE9.txt"},
      {u8"C:\\Ω\\日本語.txt", "C:\\?\\???.txt"},
      {u8"🎉 party", "? party"},  // one character outside the BMP, one mark
      {"caf\xE9", "caf?"},        // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    char shown[64];
    ShownAnsiText(c.utf8, shown, sizeof shown);
    EXPECT_STREQ(shown, c.shown);
  }
  char cut[5];
  ShownAnsiText(u8"C:\\日本語\\x", cut, sizeof cut);
  EXPECT_STREQ(cut, "C:\\?");
}

TEST(ShownText, AWindowShowsTheNameInItsOwnCharacters) {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(SetWindowTextUtf8(window, u8"C:\\Ελληνικά\\日本語 🎉.txt"));
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  EXPECT_EQ(std::wstring(text), L"C:\\\x0395\x03BB\x03BB\x03B7\x03BD\x03B9\x03BA\x03AC\\\x65E5\x672C\x8A9E \xD83C\xDF89.txt");
  DestroyWindow(window);
}

}  // namespace
