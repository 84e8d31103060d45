// The deployment switches as the two programs read them: one table of command
// lines, each with what it must mean.
#include <gtest/gtest.h>

#include <string>

#include "startup/command_line.h"

namespace {

// The defaults describe a line accepted with nothing set: ok is 1, every flag is 0, texts are
// empty and the error is SwitchOk. Each helper below changes only the fields it names, so helpers
// nest, as in WithLog(WithDir(Quiet(1), dir), path).
struct Expected {
  int ok = 1;
  int verySilent = 0, silent = 0, suppress = 0, noCancel = 0, oneThread = 0, help = 0, log = 0;
  const char* logPath = "";
  int currentUser = 0, allUsers = 0;
  int hasDir = 0;
  const char* dir = "";
  int error = SwitchOk;
  const char* badSwitch = "";
};

struct Case {
  const char* label;
  const char* line;
  SwitchSet set;
  Expected want;
};

Expected Ok() { return Expected{}; }
// Quiet describes a very silent run; suppress says whether message boxes are suppressed too, which
// /S sets along with very silent.
Expected Quiet(int suppress) {
  Expected e;
  e.verySilent = 1;
  e.suppress = suppress;
  return e;
}
Expected WithDir(Expected e, const char* dir) {
  e.hasDir = 1;
  e.dir = dir;
  return e;
}
Expected WithLog(Expected e, const char* path) {
  e.log = 1;
  e.logPath = path;
  return e;
}
Expected Scope(Expected e, int currentUser, int allUsers) {
  e.currentUser = currentUser;
  e.allUsers = allUsers;
  return e;
}
// A refused case keeps whatever the other switches set, since parsing goes on past a refusal.
// error and badSwitch describe the first refused word only.
Expected Refused(Expected e, int error, const char* text) {
  e.ok = 0;
  e.error = error;
  e.badSwitch = text;
  return e;
}

TEST(CommandLine, TableOfCommandLines) {
  Expected silent;
  silent.silent = 1;
  // The silent line also carries /SUPPRESSMSGBOXES, hence suppress; /SP- and /NORESTART are
  // accepted and set nothing.
  Expected silentNoCancel = silent;
  silentNoCancel.noCancel = 1;
  silentNoCancel.suppress = 1;
  Expected help;
  help.help = 1;
  Expected quietOneThread = Quiet(0);
  quietOneThread.oneThread = 1;
  const std::string longPath = "C:\\" + std::string(300, 'x');
  const std::string longDir = "/DIR=" + longPath;
  // "C:\" is three characters, so this value is SwitchPathSize - 1 long, the longest the table
  // expects to be accepted; the 303-character longPath is refused.
  const std::string longestDir = "/DIR=C:\\" + std::string(SwitchPathSize - 4, 'y');
  const std::string longestDirValue = "C:\\" + std::string(SwitchPathSize - 4, 'y');
  const std::string hugeWord = "/" + std::string(2000, 'Q');
  // A refused switch is named by its beginning.
  const std::string longDirShown = longDir.substr(0, SwitchTextSize - 1);
  // The shown text is cut to its first SwitchTextSize - 1 characters.
  const std::string hugeWordShown = hugeWord.substr(0, SwitchTextSize - 1);

  // /DIR takes its value quoted as a whole, or inside a quoted switch, and the last /DIR wins. /D=
  // takes the rest of the line as written, quotes included, dropping only trailing blanks. A plain
  // /LOG after /LOG=file resets the path to empty. /CURRENTUSER together with /ALLUSERS is a
  // conflict that names the second. The uninstaller set refuses every installer-only switch as
  // unknown.
  const Case cases[] = {
      {"no command line", nullptr, InstallerSwitches, Ok()},
      {"blanks only", "  \t ", InstallerSwitches, Ok()},
      {"very silent", "/VERYSILENT", InstallerSwitches, Quiet(0)},
      {"any letter case, dash prefix", "-verysilent -SuppressMsgBoxes", InstallerSwitches, Quiet(1)},
      {"silent, suppressed, no cancel, ignored ones", "/SILENT /SP- /NORESTART /SUPPRESSMSGBOXES /nocancel",
       InstallerSwitches, silentNoCancel},
      {"NSIS quiet", "/S", InstallerSwitches, Quiet(1)},
      {"lower-case s", "-s", InstallerSwitches, Quiet(1)},
      {"help", "/?", InstallerSwitches, help},
      {"help by name", "/Help", InstallerSwitches, help},
      {"dir quoted as a whole value", "/VERYSILENT /DIR=\"C:\\Apps\\Cinder vane\"", InstallerSwitches,
       WithDir(Quiet(0), "C:\\Apps\\Cinder vane")},
      {"dir quoted around the switch", "\"/DIR=C:\\Apps\\Cinder vane\" /S", InstallerSwitches,
       WithDir(Quiet(1), "C:\\Apps\\Cinder vane")},
      {"dir without blanks, no quotes", "/dir=D:\\Tools", InstallerSwitches, WithDir(Ok(), "D:\\Tools")},
      {"dir given twice: the last wins", "/DIR=C:\\a /DIR=C:\\b", InstallerSwitches,
       WithDir(Ok(), "C:\\b")},
      {"longest dir that fits", longestDir.c_str(), InstallerSwitches,
       WithDir(Ok(), longestDirValue.c_str())},
      {"NSIS dir with blanks, unquoted, last", "/S /D=C:\\Apps\\Cinder vane", InstallerSwitches,
       WithDir(Quiet(1), "C:\\Apps\\Cinder vane")},
      {"NSIS dir, trailing blanks dropped", "/S /D=C:\\Apps\\Cinder vane  ", InstallerSwitches,
       WithDir(Quiet(1), "C:\\Apps\\Cinder vane")},
      {"NSIS dir not last swallows the rest", "/D=C:\\Apps /S", InstallerSwitches,
       WithDir(Ok(), "C:\\Apps /S")},
      {"NSIS dir keeps its quotes", "/D=\"C:\\A b\"", InstallerSwitches, WithDir(Ok(), "\"C:\\A b\"")},
      {"log to the default name", "/LOG", InstallerSwitches, WithLog(Ok(), "")},
      {"log to a quoted file", "/LOG=\"C:\\logs\\a b.log\" /VERYSILENT", InstallerSwitches,
       WithLog(Quiet(0), "C:\\logs\\a b.log")},
      {"log file then plain log: the default name", "/LOG=C:\\x.log /LOG", InstallerSwitches,
       WithLog(Ok(), "")},
      {"the deployment line", "/VERYSILENT /SUPPRESSMSGBOXES /DIR=\"C:\\Apps\\Cinder vane\" /LOG=\"C:\\logs\\i.log\"",
       InstallerSwitches, WithLog(WithDir(Quiet(1), "C:\\Apps\\Cinder vane"), "C:\\logs\\i.log")},
      {"unknown switch", "/VERYSILENT /FOO", InstallerSwitches, Refused(Quiet(0), SwitchUnknown, "/FOO")},
      {"word without a mark", "install", InstallerSwitches, Refused(Ok(), SwitchUnknown, "install")},
      {"a lone slash", "/", InstallerSwitches, Refused(Ok(), SwitchUnknown, "/")},
      {"switch with a value it has not", "/SILENT=1", InstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/SILENT=1")},
      {"prefix of a switch", "/VERY", InstallerSwitches, Refused(Ok(), SwitchUnknown, "/VERY")},
      {"first refusal is the one named, the rest still read", "/A /B /S /LOG", InstallerSwitches,
       Refused(WithLog(Quiet(1), ""), SwitchUnknown, "/A")},
      {"dir without a value", "/DIR", InstallerSwitches, Refused(Ok(), SwitchBadValue, "/DIR")},
      {"dir with an empty value", "/DIR=\"\"", InstallerSwitches, Refused(Ok(), SwitchBadValue, "/DIR=")},
      {"dir too long", longDir.c_str(), InstallerSwitches,
       Refused(Ok(), SwitchBadValue, longDirShown.c_str())},
      {"NSIS dir empty", "/S /D=", InstallerSwitches, Refused(Quiet(1), SwitchBadValue, "/D=")},
      {"log with an empty file", "/LOG=", InstallerSwitches, Refused(Ok(), SwitchBadValue, "/LOG=")},
      {"a huge word", hugeWord.c_str(), InstallerSwitches,
       Refused(Ok(), SwitchUnknown, hugeWordShown.c_str())},
      {"for this user", "/CURRENTUSER /VERYSILENT", InstallerSwitches, Scope(Quiet(0), 1, 0)},
      {"for all users, any case", "-allusers", InstallerSwitches, Scope(Ok(), 0, 1)},
      {"both scopes: the second is named", "/AllUsers /S /CurrentUser", InstallerSwitches,
       Refused(Scope(Quiet(1), 1, 1), SwitchConflict, "/CurrentUser")},
      {"uninstaller: no scope switch", "/ALLUSERS", UninstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/ALLUSERS")},
      {"uninstaller: quiet and log", "/s /LOG=\"C:\\u.log\"", UninstallerSwitches,
       WithLog(Quiet(1), "C:\\u.log")},
      {"uninstaller: silent", "-SILENT", UninstallerSwitches, silent},
      {"uninstaller: no dir", "/DIR=C:\\x", UninstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/DIR=C:\\x")},
      {"uninstaller: no NSIS dir", "/D=C:\\x", UninstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/D=C:\\x")},
      {"uninstaller: no help", "/?", UninstallerSwitches, Refused(Ok(), SwitchUnknown, "/?")},
      {"uninstaller: no cancel switch", "/NOCANCEL", UninstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/NOCANCEL")},
      {"one decode thread", "/VERYSILENT -onethread", InstallerSwitches, quietOneThread},
      {"uninstaller: no thread switch", "/ONETHREAD", UninstallerSwitches,
       Refused(Ok(), SwitchUnknown, "/ONETHREAD")},
  };
  for (const Case& c : cases) {
    // A null line is shown as "(null)" in the trace.
    SCOPED_TRACE(std::string(c.label) + ": " + (c.line != nullptr ? c.line : "(null)"));
    SetupOptions got;
    int ok = ParseCommandLine(c.line, c.set, &got);
    const Expected& w = c.want;
    EXPECT_EQ(ok, w.ok);
    // anySwitch must be set exactly when the line has a non-blank character, refused lines
    // included.
    EXPECT_EQ(got.anySwitch, c.line != nullptr && std::string(c.line).find_first_not_of(" \t") != std::string::npos);
    EXPECT_EQ(got.verySilent, w.verySilent);
    EXPECT_EQ(got.silent, w.silent);
    EXPECT_EQ(got.suppressMessageBoxes, w.suppress);
    EXPECT_EQ(got.noCancel, w.noCancel);
    EXPECT_EQ(got.oneThread, w.oneThread);
    EXPECT_EQ(got.help, w.help);
    EXPECT_EQ(got.log, w.log);
    // EXPECT_STREQ requires logPath, dir and badSwitch to be empty strings rather than null when
    // unset.
    EXPECT_STREQ(got.logPath, w.logPath);
    EXPECT_EQ(got.currentUser, w.currentUser);
    EXPECT_EQ(got.allUsers, w.allUsers);
    EXPECT_EQ(got.hasDir, w.hasDir);
    EXPECT_STREQ(got.dir, w.dir);
    EXPECT_EQ(got.error, w.error);
    EXPECT_STREQ(got.badSwitch, w.badSwitch);
  }
}

TEST(CommandLine, AbsoluteInstallDirs) {
  struct DirCase {
    const char* dir;
    int absolute;
  };
  // Accepted: a drive letter, colon and backslash, or a server name after two backslashes.
  // Refused: relative or drive-relative paths, a root without a drive, a non-letter drive, bare or
  // triple backslashes, an empty string, <, ?, *, a tab, and a colon past the drive. "C:\Apps /S"
  // and the quoted value are what the /D= cases above leave in dir, so those values are parsed but
  // not accepted as install dirs.
  const DirCase cases[] = {
      {"C:\\Apps\\Cinder vane", 1},
      {"z:\\", 1},
      {"\\\\server\\share\\Cindervane", 1},
      {"C:\\Apps|x", 1},  // may be the trail byte of a double-byte character
      {"Apps\\Cinder vane", 0},
      {"\\Apps", 0},
      {"C:Apps", 0},
      {"C:", 0},
      {"1:\\Apps", 0},
      {"\\\\", 0},
      {"\\\\\\server", 0},
      {"", 0},
      {"C:\\Apps /S", 0},
      {"\"C:\\A b\"", 0},
      {"C:\\a<b", 0},
      {"C:\\a?b", 0},
      {"C:\\a*b", 0},
      {"C:\\a\\b:c", 0},
      {"C:\\a\tb", 0},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(IsAbsoluteInstallDir(c.dir), c.absolute);
  }
}

}  // namespace
