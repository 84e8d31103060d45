// The Windows ANSI code pages a build checks a format-2 setup's names
// against: on Windows 95, 98 and Me a name installs only where it has an exact
// form in the system's code page. The single-byte pages of Europe are tables
// here, so that every build of mksetup checks the same pages without a system
// converter; the double-byte pages of East Asia are not checked.
#pragma once

#include <string>
#include <vector>

struct AnsiCodePage {
  unsigned number;   // 1252
  const char* name;  // "Western European"
};

// The pages checked, in the order the build's warnings name them: 1252, 1250,
// 1251, 1253.
const std::vector<AnsiCodePage>& CheckedCodePages();
// True when the UTF-8 text is valid and each of its characters has a byte of
// its own in the code page (so converting there and back gives the text again).
bool HasExactForm(const AnsiCodePage& page, const std::string& utf8);
