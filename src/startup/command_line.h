// The deployment switches of the command line: what a deployment tool (or a
// person at a prompt) asks of an unattended run. Plain string work, no system
// calls, so that every command line can be checked on any machine.
#pragma once

#include <cstddef>

// Room for a path given on the command line (/DIR, /D=, /LOG=), NUL included.
inline constexpr size_t SwitchPathSize = 260;
// Room for the text of a switch that was not understood, NUL included; a longer
// one is shown cut.
inline constexpr size_t SwitchTextSize = 64;

// Which program reads the command line: each has its own set of switches.
enum SwitchSet : int {
  InstallerSwitches = 0,
  UninstallerSwitches = 1,
};

// Why a command line was refused.
enum SwitchError : int {
  SwitchOk = 0,
  SwitchUnknown = 1,     // not a switch of this program (badSwitch names it)
  SwitchBadValue = 2,    // /DIR=, /D= or /LOG= without a usable value (badSwitch names it)
  SwitchConflict = 3,    // /CURRENTUSER and /ALLUSERS together (badSwitch names the second)
};

// What the command line asked for. Every flag is 0 or 1.
struct SetupOptions {
  int anySwitch;             // the command line held anything but blanks
  int verySilent;            // no window at all
  int silent;                // background and progress only (verySilent wins)
  int suppressMessageBoxes;  // every message box takes its default answer
  int noCancel;              // the progress dialog's Cancel is disabled
  int oneThread;             // the files are decoded on the installing thread alone
  int help;                  // /? or /HELP
  int log;                   // /LOG or /LOG="file"
  char logPath[SwitchPathSize];  // the /LOG= file; empty = the default name
  int currentUser;           // /CURRENTUSER: install for this user only
  int allUsers;              // /ALLUSERS: install for every user of the machine
  int hasDir;                // /DIR= or /D= was given
  char dir[SwitchPathSize];  // its value as given, quotes removed
  int error;                 // a SwitchError; the first refusal only
  char badSwitch[SwitchTextSize];  // the refused switch as typed
};

// Reads commandLine (the arguments without the program's name; null = none)
// into options. Switches are told apart without case, in any order, with '/' or
// '-'; a value may be quoted, and a quote pair inside a word joins blanks into
// it. "/D=" takes the rest of the line as it stands, blanks included, so it has
// to come last. Every switch is read even after a refusal, so that /VERYSILENT
// and /LOG still hold for reporting it. False when options.error is set.
bool ParseCommandLine(const char* commandLine, SwitchSet switchSet, SetupOptions* options);

// True when dir is an absolute path that names a drive ("C:\...") or a network
// share ("\\server\share...") and holds no character that a Windows path
// cannot hold ('/', '"', '<', '>', '*', '?', a control character, or a ':'
// other than the drive's).
bool IsAbsoluteInstallDir(const char* dir);
