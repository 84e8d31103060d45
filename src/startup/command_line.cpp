#include "startup/command_line.h"

#include <cstring>

namespace {

// Room for one word of the command line; a longer word is read to its end but
// kept only this far, which is past every name and every value that fits.
constexpr size_t WordSize = 512;

struct Word {
  char text[WordSize];
  size_t length;  // the whole word's length, which may exceed what text keeps
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when text starts with name, ASCII letters compared without case.
bool StartsWithNoCase(const char* text, const char* name) {
  for (; *name != '\0'; ++text, ++name)
    if (FoldAscii(*text) != FoldAscii(*name)) return false;
  return true;
}

bool EqualsNoCase(const char* text, const char* name) {
  return StartsWithNoCase(text, name) && text[strlen(name)] == '\0';
}

// Reads the word at *at: up to the next blank outside quotes, the quotes dropped.
void ReadWord(const char** at, Word* word) {
  const char* p = *at;
  bool quoted = false;
  word->length = 0;
  for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (word->length < WordSize - 1) word->text[word->length] = *p;
    ++word->length;
  }
  word->text[word->length < WordSize - 1 ? word->length : WordSize - 1] = '\0';
  *at = p;
}

void Refuse(SetupOptions* options, int error, const char* text) {
  if (options->error != SwitchOk) return;  // the first refusal is the one reported
  options->error = error;
  size_t length = strnlen(text, SwitchTextSize - 1);
  memcpy(options->badSwitch, text, length);
  options->badSwitch[length] = '\0';
}

// Copies a path value; false when it is empty or does not fit.
bool TakePath(const char* value, size_t length, char* to) {
  if (length == 0 || length >= SwitchPathSize) return false;
  memcpy(to, value, length);
  to[length] = '\0';
  return true;
}

// A switch of both programs; false when name is none of them.
bool TakeCommonSwitch(const char* name, SetupOptions* options) {
  if (EqualsNoCase(name, "VERYSILENT")) {
    options->verySilent = 1;
  } else if (EqualsNoCase(name, "SILENT")) {
    options->silent = 1;
  } else if (EqualsNoCase(name, "SUPPRESSMSGBOXES")) {
    options->suppressMessageBoxes = 1;
  } else if (EqualsNoCase(name, "S")) {
    options->verySilent = 1;
    options->suppressMessageBoxes = 1;
  } else if (EqualsNoCase(name, "LOG")) {
    options->log = 1;
    options->logPath[0] = '\0';
  } else {
    return false;
  }
  return true;
}

bool TakeInstallerSwitch(const char* name, SetupOptions* options) {
  if (EqualsNoCase(name, "NOCANCEL")) {
    options->noCancel = 1;
  } else if (EqualsNoCase(name, "ONETHREAD")) {
    options->oneThread = 1;
  } else if (EqualsNoCase(name, "?") || EqualsNoCase(name, "HELP")) {
    options->help = 1;
  } else if (EqualsNoCase(name, "CURRENTUSER")) {
    options->currentUser = 1;
  } else if (EqualsNoCase(name, "ALLUSERS")) {
    options->allUsers = 1;
  } else {
    // This program never restarts the machine: both are accepted and do nothing.
    return EqualsNoCase(name, "SP-") || EqualsNoCase(name, "NORESTART");
  }
  return true;
}

// One word that starts with '/' or '-': its name (and value) after that mark.
void TakeWord(const Word& word, int switchSet, SetupOptions* options) {
  const char* name = word.text + 1;
  // A value's length counts from the whole word: a value cut by the word's
  // buffer is longer than any path, and refused as such.
  size_t valueLength = word.length;
  if (StartsWithNoCase(name, "LOG=")) {
    valueLength -= 5;
    if (!TakePath(name + 4, valueLength, options->logPath)) {
      Refuse(options, SwitchBadValue, word.text);
      return;
    }
    options->log = 1;
    return;
  }
  bool nsisDir = StartsWithNoCase(name, "D=");  // quoted as a whole, so not the rest of the line
  if (switchSet == InstallerSwitches && (StartsWithNoCase(name, "DIR=") || nsisDir)) {
    size_t nameLength = nsisDir ? 2 : 4;
    valueLength -= 1 + nameLength;
    if (!TakePath(name + nameLength, valueLength, options->dir)) {
      Refuse(options, SwitchBadValue, word.text);
      return;
    }
    options->hasDir = 1;
    return;
  }
  if (switchSet == InstallerSwitches && EqualsNoCase(name, "DIR")) {
    Refuse(options, SwitchBadValue, word.text);  // the directory is missing
    return;
  }
  if (word.length < WordSize && TakeCommonSwitch(name, options)) return;
  if (switchSet == InstallerSwitches && word.length < WordSize && TakeInstallerSwitch(name, options)) {
    // Two scopes at once: neither is guessed at.
    if (options->currentUser != 0 && options->allUsers != 0) Refuse(options, SwitchConflict, word.text);
    return;
  }
  Refuse(options, SwitchUnknown, word.text);
}

}  // namespace

bool ParseCommandLine(const char* commandLine, SwitchSet switchSet, SetupOptions* options) {
  memset(options, 0, sizeof *options);
  const char* p = commandLine != nullptr ? commandLine : "";
  Word word;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    options->anySwitch = 1;
    // The NSIS form takes the rest of the line as it stands: no quotes, blanks kept.
    if (switchSet == InstallerSwitches && (p[0] == '/' || p[0] == '-') && StartsWithNoCase(p + 1, "D=")) {
      const char* value = p + 3;
      size_t length = strlen(value);
      while (length > 0 && IsBlank(value[length - 1])) --length;
      if (!TakePath(value, length, options->dir)) {
        Refuse(options, SwitchBadValue, "/D=");
      } else {
        options->hasDir = 1;
      }
      break;
    }
    ReadWord(&p, &word);
    if (word.length >= 2 && (word.text[0] == '/' || word.text[0] == '-'))
      TakeWord(word, switchSet, options);
    else
      Refuse(options, SwitchUnknown, word.text);
  }
  return options->error == SwitchOk;
}

bool IsAbsoluteInstallDir(const char* dir) {
  size_t rest;
  char first = FoldAscii(dir[0]);
  if (first >= 'A' && first <= 'Z' && dir[1] == ':' && dir[2] == '\\') {
    rest = 3;
  } else if (dir[0] == '\\' && dir[1] == '\\' && dir[2] != '\0' && dir[2] != '\\') {
    rest = 2;
  } else {
    return 0;
  }
  for (const char* p = dir + rest; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // '|' and '\\' may be the second byte of a double-byte character, so they
    // are not refused here; the characters below never are.
    if (c < 32 || strchr("/\"<>*?:", c) != nullptr) return 0;
  }
  return 1;
}
