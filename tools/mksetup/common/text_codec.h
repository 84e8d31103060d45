// Texts of the setup record are 8-bit ANSI; manifests are UTF-8. The packager
// writes them in Windows code page 1252, the Western code page the product is
// made for.
#pragma once

#include <string>

// Converts UTF-8 to code page 1252. False (and *error says which character) when
// the text is not valid UTF-8 or holds a character that 1252 cannot represent.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi, std::string* error);
// Converts code page 1252 to UTF-8; the five unassigned bytes become U+FFFD.
std::string AnsiToUtf8(const std::string& ansi);
// The code points of code page 1252 text, one per byte; the same U+FFFD.
std::u32string AnsiToCodePoints(const std::string& ansi);
// A UTF-8 name in the form names are compared by: each character through the
// core's fold (FoldNameChar: Latin, Greek, Cyrillic, fullwidth Latin letters
// in upper case); bytes that start no valid sequence stay as they are.
std::string FoldName(const std::string& utf8);
// The name for a message: bytes that start no valid UTF-8 sequence written as
// \xNN, so that the message itself stays UTF-8.
std::string ShownName(const std::string& bytes);
