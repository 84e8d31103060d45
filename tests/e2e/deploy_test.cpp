// The setup program as a deployment tool runs it: started with switches, judged
// by its exit code alone, and removed through the quiet command of its uninstall
// key. Under /VERYSILENT no window of the program may ever appear.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "e2e_support.h"
#include "integrity_support.h"
#include "support/wine_host.h"

namespace {

// DeployDir lies under AppsFolder, so removing AppsFolder clears any deployment. Its blank is why
// the /DIR values below are quoted and why the registered strings are compared quoted.
const char AppsFolder[] = "C:\\Apps";
const char DeployDir[] = "C:\\Apps\\Cinder vane";
const char LogFolder[] = "C:\\logs";
const char ConfirmText[] = "The setup is not finished! Do you really want to abort?";
// Control ids of the Cancel buttons of the progress and welcome dialogs, as the tests press them.
constexpr int ProgressCancel = 2;
constexpr int WelcomeCancel = 7;

// The folders a deployment writes to are gone before and after each test.
class Deploy : public ::testing::Test {
 protected:
  // Leftovers of an earlier run are removed first. LogFolder is then made again, empty, so that
  // /LOG paths inside it can be created.
  void SetUp() override {
    RemoveTree(AppsFolder);
    RemoveTree(LogFolder);
    CreateDirectoryA(LogFolder, nullptr);
  }
  void TearDown() override {
    RemoveTree(AppsFolder);
    RemoveTree(LogFolder);
  }
  PrefixGuard guard_;
};

// Checks the directory, the uninstall key and every shortcut that Shortcuts lists.
void ExpectNothingInstalled(const std::string& dir) {
  EXPECT_FALSE(FileExists(dir)) << dir;
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
  for (const std::string& link : Shortcuts()) EXPECT_FALSE(FileExists(link)) << link;
}

TEST_F(Deploy, VerySilentInstallThenTheQuietUninstallString) {
  std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployQuiet");
  std::string log = std::string(LogFolder) + "\\i.log";
  // Both paths hold characters that need quoting, so /DIR and /LOG take quoted values.
  Launched run = Launch(Quoted(setup) + " /VERYSILENT /SUPPRESSMSGBOXES /DIR=\"" + DeployDir +
                        "\" /LOG=\"" + log + "\"");
  ASSERT_NE(run.process, nullptr);
  std::string windows;
  // WaitWatching gives the exit code and collects the windows it saw. Under /VERYSILENT that
  // record must stay empty.
  EXPECT_EQ(WaitWatching(run, &windows), 0u);
  EXPECT_EQ(windows, "") << "windows appeared under /VERYSILENT";
  EXPECT_EQ(FindWindowA("CindervaneWindow", nullptr), nullptr) << "the product was started";

  // Every file where the deployer said, with the packaged bytes.
  std::string dir = DeployDir;
  uint64_t bytes = 0;
  // bytes sums every installed file for the EstimatedSize check. Each file except Uninst.exe must
  // match its source byte for byte.
  for (const char* name : InstalledFiles) {
    SCOPED_TRACE(name);
    std::string path = dir + "\\" + name;
    std::vector<char> installed = ReadWholeFile(path);
    bytes += installed.size();
    ASSERT_TRUE(FileExists(path));
    if (std::string(name) != "Uninst.exe") {
      EXPECT_TRUE(installed == ReadWholeFile(SourceOf(name)));
    }
  }
  EXPECT_FALSE(FileExists(dir + "\\cdvane.exe"));
  for (const std::string& link : Shortcuts()) EXPECT_TRUE(FileExists(link)) << link;

  // The key, every value read back.
  std::string key = UninstallKeyPath();
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  // InstallDate is expected as the local date, as YYYYMMDD.
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  EXPECT_EQ(RegString(key, "DisplayName"), ProductName);
  EXPECT_EQ(RegString(key, "UninstallString"), Quoted(dir + "\\Uninst.exe"));
  EXPECT_EQ(RegString(key, "Publisher"), "Brenvaldt");
  EXPECT_NE(RegString(key, "URLInfoAbout"), "<missing>");
  EXPECT_EQ(RegString(key, "DisplayVersion"), ProductVersion);
  EXPECT_EQ(RegString(key, "DisplayIcon"), Quoted(dir + "\\Cindervane.exe") + ",0");
  EXPECT_EQ(RegString(key, "InstallLocation"), dir);
  // EstimatedSize rounds up to whole kilobytes: 1025 bytes give (1025 + 1023) / 1024 = 2.
  EXPECT_EQ(RegDword(key, "EstimatedSize"), static_cast<DWORD>((bytes + 1023) / 1024));
  EXPECT_EQ(RegString(key, "InstallDate"), date);
  EXPECT_EQ(RegDword(key, "NoModify"), 1u);
  EXPECT_EQ(RegDword(key, "NoRepair"), 1u);
  std::string quiet = RegString(key, "QuietUninstallString");
  EXPECT_EQ(quiet, Quoted(dir + "\\Uninst.exe") + " /VERYSILENT");

  // The log names every file, and how the run ended.
  std::string text = ReadText(log);
  for (const char* name : InstalledFiles) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find("Installed " + dir + "\\" + name + " ("), std::string::npos);
  }
  EXPECT_NE(text.find("Installation directory: " + dir), std::string::npos);
  EXPECT_NE(text.find("QuietUninstallString"), std::string::npos);
  // The CRLF pins the whole line, so a line reading "Exit code 0" followed by other digits would
  // not match.
  EXPECT_NE(text.find("Exit code 0\r\n"), std::string::npos) << text;

  // The quiet uninstall: its exit code is final once the process is gone.
  Launched removal = Launch(quiet + " /LOG=\"" + std::string(LogFolder) + "\\u.log\"");
  ASSERT_NE(removal.process, nullptr);
  windows.clear();
  EXPECT_EQ(WaitWatching(removal, &windows), 0u);
  EXPECT_EQ(windows, "");
  // Uninst.exe is left out: the running uninstaller cannot delete its own file, and the batch
  // takes it only after the process has ended.
  for (const char* name : InstalledFiles) {
    if (std::string(name) == "Uninst.exe") continue;
    EXPECT_FALSE(FileExists(dir + "\\" + name)) << name << " was still there at the exit";
  }
  EXPECT_FALSE(FileExists(dir + "\\Samples"));
  EXPECT_FALSE(KeyExists(key.c_str()));
  for (const std::string& link : Shortcuts()) EXPECT_FALSE(FileExists(link)) << link;
  std::string removalLog = ReadText(std::string(LogFolder) + "\\u.log");
  EXPECT_NE(removalLog.find("Removed " + dir + "\\Cindervane.exe"), std::string::npos) << removalLog;
  EXPECT_NE(removalLog.find("Exit code 0\r\n"), std::string::npos);
  // Shortly after, the batch has taken the uninstaller and its folder too.
  DWORD start = GetTickCount();
  while ((FileExists(dir) || !SelfRemovalBatchesLeft().empty()) && GetTickCount() - start < 60000) Sleep(100);
  EXPECT_FALSE(FileExists(dir));
  EXPECT_FALSE(!SelfRemovalBatchesLeft().empty());
  // Removes the folder that holds the setup's copy, the path up to its last backslash.
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

// A setup saved under a folder named outside the system's code page still
// opens its own file and installs; so does the uninstaller it leaves.
TEST_F(Deploy, StartedFromAFolderNamedInGreekOrJapaneseInstalls) {
  // Wide-character calls write and start the setup throughout, because these folder names lie
  // outside the system's code page.
  const std::vector<char> bytes = ReadWholeFile(FixtureSetup("CindervaneSetup.exe"));
  ASSERT_FALSE(bytes.empty());
  struct Folder {
    const char* what;
    const wchar_t* path;
  };
  const Folder folders[] = {{"Greek", L"C:\\\x0394\x03BF\x03BA\x03B9\x03BC\x03AE"},  // Δοκιμή
                            {"Japanese", L"C:\\\x65E5\x672C\x8A9E"}};                     // 日本語
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.what);
    std::wstring dir = folder.path;
    std::wstring setup = dir + L"\\CindervaneSetup.exe";
    // An existing folder is accepted, so a repeated run still passes.
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    HANDLE file = CreateFileW(setup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());

    // CreateProcessW may write into its command-line buffer, so it gets the non-const string's
    // storage rather than a literal.
    std::wstring line = L"\"" + setup + L"\" /VERYSILENT /SUPPRESSMSGBOXES /DIR=\"C:\\Apps\\Cinder vane\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, L"C:\\",
                               &startup, &process));
    CloseHandle(process.hThread);
    // A Launched is filled by hand from the process information, so WaitWatching can watch this
    // process like any other.
    Launched run;
    run.process = process.hProcess;
    run.processId = process.dwProcessId;
    std::string windows;
    EXPECT_EQ(WaitWatching(run, &windows), 0u);
    for (const char* name : InstalledFiles) EXPECT_TRUE(FileExists(std::string(DeployDir) + "\\" + name)) << name;

    Launched removal = Launch(RegString(UninstallKeyPath(), "QuietUninstallString"));
    ASSERT_NE(removal.process, nullptr);
    EXPECT_EQ(WaitWatching(removal, &windows), 0u);
    EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
    // Cleanup. The wait for the batch to remove DeployDir is not asserted, and AppsFolder goes in
    // any case before the next folder's run.
    DeleteFileW(setup.c_str());
    RemoveDirectoryW(dir.c_str());
    DWORD start = GetTickCount();
    while (FileExists(DeployDir) && GetTickCount() - start < 60000) Sleep(100);
    RemoveTree(AppsFolder);
  }
}

// Two products removed together, as a deployment tool may do: each
// uninstaller's batch is its own, so both folders go.
TEST_F(Deploy, TwoProductsUninstalledAtOnceBothLeaveNothing) {
  struct Product {
    const char* setup;
    const char* name;
    std::string dir;
    std::string quiet;
  };
  Product products[] = {{"CindervaneSetup.exe", "Cindervane", DeployDir, ""},
                        {"LumenfoldSetup.exe", "Lumenfold", std::string(AppsFolder) + "\\Lumenfold", ""}};
  std::vector<std::string> copies;
  for (Product& product : products) {
    SCOPED_TRACE(product.name);
    copies.push_back(CopySetup(FixtureSetup(product.setup), product.name));
    Launched run = Launch(Quoted(copies.back()) + " /VERYSILENT /DIR=\"" + product.dir + "\"");
    ASSERT_NE(run.process, nullptr);
    std::string windows;
    ASSERT_EQ(WaitWatching(run, &windows), 0u);
    // Each product has its own key under UnInstall, named after the product, and its own quiet
    // uninstall string.
    product.quiet = RegString(std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\") +
                                  product.name,
                              "QuietUninstallString");
    ASSERT_EQ(product.quiet, Quoted(product.dir + "\\Uninst.exe") + " /VERYSILENT");
  }
  Launched removals[2];
  // Both uninstallers start before either is waited on, so they run at the same time and each
  // writes its own batch.
  for (int i = 0; i < 2; ++i) removals[i] = Launch(products[i].quiet);
  for (Launched& removal : removals) {
    ASSERT_NE(removal.process, nullptr);
    std::string windows;
    EXPECT_EQ(WaitWatching(removal, &windows), 0u);
  }
  DWORD start = GetTickCount();
  auto anyLeft = [&] {
    return FileExists(products[0].dir) || FileExists(products[1].dir) || !SelfRemovalBatchesLeft().empty();
  };
  while (anyLeft() && GetTickCount() - start < 60000) Sleep(100);
  for (const Product& product : products) {
    // The file list is compared first, so that a failure names what stayed behind.
    EXPECT_EQ(FilesBelow(product.dir), std::vector<std::string>{}) << product.name;
    EXPECT_FALSE(FileExists(product.dir)) << product.name;
  }
  // Comparing with the empty string prints any batch that is left.
  EXPECT_EQ(SelfRemovalBatchesLeft(), "");
  for (const std::string& copy : copies) RemoveTree(copy.substr(0, copy.find_last_of('\\')));
}

TEST_F(Deploy, NsisFormsWithAnUnquotedDirectory) {
  std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployNsis");
  // The NSIS form's /D= takes the rest of the line, so the directory goes unquoted, blank
  // included, and must come last.
  Launched run = Launch(Quoted(setup) + " /S /D=" + DeployDir);
  ASSERT_NE(run.process, nullptr);
  std::string windows;
  EXPECT_EQ(WaitWatching(run, &windows), 0u);
  EXPECT_EQ(windows, "");
  for (const char* name : InstalledFiles) EXPECT_TRUE(FileExists(std::string(DeployDir) + "\\" + name)) << name;
  EXPECT_EQ(RegString(UninstallKeyPath(), "InstallLocation"), DeployDir);
  // Nothing may be created in the default directory when /D= names another.
  EXPECT_FALSE(FileExists(DefaultInstallDir()));
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

TEST_F(Deploy, SilentUninstallAsksNothing) {
  std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployRemoval");
  std::string log = std::string(LogFolder) + "\\s.log";
  Launched run = Launch(Quoted(setup) + " /S /LOG=" + log);
  ASSERT_NE(run.process, nullptr);
  std::string windows;
  ASSERT_EQ(WaitWatching(run, &windows), 0u);
  std::string dir = DefaultInstallDir();
  ASSERT_TRUE(FileExists(dir + "\\Uninst.exe")) << ReadText(log);
  // The background may show; no question and no "done" dialog.
  Launched removal = Launch(Quoted(dir + "\\Uninst.exe") + " -silent");
  ASSERT_NE(removal.process, nullptr);
  windows.clear();
  EXPECT_EQ(WaitWatching(removal, &windows), 0u);
  EXPECT_EQ(windows.find("#32770"), std::string::npos) << windows;
  EXPECT_FALSE(FileExists(dir + "\\Cindervane.exe"));
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
  DWORD start = GetTickCount();
  while ((FileExists(dir) || !SelfRemovalBatchesLeft().empty()) && GetTickCount() - start < 60000) Sleep(100);
  EXPECT_FALSE(FileExists(dir));
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

TEST_F(Deploy, SilentShowsOnlyTheProgress) {
  struct Case {
    const char* label;
    const char* switches;
    bool cancel;
    DWORD exitCode;
  };
  // A case expects the question exactly when its exit code is 5. Under /NOCANCEL the command is
  // still posted, but it must be ignored and the install must run to 0.
  for (const Case& c : {Case{"to the end", "/SILENT", false, 0},
                        Case{"Cancel answered Yes", "/SILENT", true, 5},
                        Case{"Cancel answered Yes, one decode thread", "/SILENT /ONETHREAD", true, 5},
                        Case{"Cancel disabled", "/SILENT /NOCANCEL", true, 0}}) {
    SCOPED_TRACE(c.label);
    PrefixGuard guard;
    std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeploySilent");
    Launched run = Launch(Quoted(setup) + " " + c.switches);
    ASSERT_NE(run.process, nullptr);
    HWND progress = WaitDialog(run.processId, "Installing");
    ASSERT_NE(progress, nullptr) << "no progress dialog";
    EXPECT_FALSE(DialogSeen(run.processId, "Install")) << "a welcome dialog or a box";
    bool asks = c.exitCode == 5;
    if (c.cancel) {
      // The Cancel button is enabled only in the cases that expect the question.
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(progress, ProgressCancel)) != 0, asks);
      // Escape too: the dialog manager sends the Cancel button's command.
      PostMessageA(progress, WM_COMMAND, ProgressCancel, 0);
    }
    if (asks) {
      HWND box = WaitDialog(run.processId, "Confirm");
      ASSERT_NE(box, nullptr) << "no question";
      EXPECT_EQ(MessageText(box), ConfirmText);
      Press(box, IDYES);
    }
    std::string windows;
    EXPECT_EQ(WaitWatching(run, &windows), c.exitCode);
    EXPECT_EQ(windows.find("Finished"), std::string::npos) << windows;
    if (!asks) {
      EXPECT_EQ(windows.find("Confirm"), std::string::npos) << windows;
    }
    EXPECT_EQ(FindWindowA("CindervaneWindow", nullptr), nullptr) << "the product was started";
    if (asks) {
      // After a confirmed cancel nothing may remain; a run that went to the end leaves its key.
      ExpectNothingInstalled(DefaultInstallDir());
    } else {
      EXPECT_TRUE(KeyExists(UninstallKeyPath().c_str()));
    }
    RemoveTree(setup.substr(0, setup.find_last_of('\\')));
  }
}

TEST_F(Deploy, WelcomeCancelUnderALogIsTwo) {
  std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployWelcome");
  std::string log = std::string(LogFolder) + "\\w.log";
  Launched run = Launch(Quoted(setup) + " /LOG=" + log);
  ASSERT_NE(run.process, nullptr);
  HWND welcome = WaitDialog(run.processId, "Install");
  ASSERT_NE(welcome, nullptr);
  Press(welcome, WelcomeCancel);
  HWND box = WaitDialog(run.processId, "Confirm");
  ASSERT_NE(box, nullptr);
  Press(box, IDYES);
  std::string windows;
  // Cancel on the welcome dialog, confirmed with Yes, ends with exit code 2, and the log records
  // it.
  EXPECT_EQ(WaitWatching(run, &windows), 2u);
  ExpectNothingInstalled(DefaultInstallDir());
  EXPECT_NE(ReadText(log).find("Exit code 2\r\n"), std::string::npos);
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

// A setup with the integrity entry refuses this damage before it starts (1,
// below); one built before the check finds it in the copy.
TEST_F(Deploy, DamagedEntryIsFourAndRolledBack) {
  std::string source = FixtureSetup("CindervaneSetup.exe");
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(EntryData(source, "File1", &offset, &size));
  std::vector<char> bytes = WithoutIntegrityEntry(ReadWholeFile(source), source);
  bytes[offset + size / 2] ^= 0x5A;  // inside the block data: its checksum no longer holds
  // The copy gives the damaged bytes a folder and name of their own; WriteWholeFile then puts the
  // damaged bytes in its place.
  std::string setup = CopySetup(source, "DeployDamaged");
  ASSERT_TRUE(WriteWholeFile(setup, bytes));
  std::string log = std::string(LogFolder) + "\\d.log";
  Launched run = Launch(Quoted(setup) + " /VERYSILENT /DIR=\"" + DeployDir + "\" /LOG=\"" + log + "\"");
  ASSERT_NE(run.process, nullptr);
  std::string windows;
  // Under /VERYSILENT the damage surfaces only as exit code 4 and the log lines. The rollback must
  // also remove AppsFolder, which the run created above DeployDir.
  EXPECT_EQ(WaitWatching(run, &windows), 4u);
  EXPECT_EQ(windows, "");
  ExpectNothingInstalled(DeployDir);
  EXPECT_FALSE(FileExists(AppsFolder)) << "the folder made above the directory stayed";
  std::string text = ReadText(log);
  EXPECT_NE(text.find("Damaged or missing data for: " + std::string(DeployDir) + "\\Cindervane.exe"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Rollback: deleted " + std::string(DeployDir) + "\\Uninst.exe"),
            std::string::npos);
  EXPECT_NE(text.find("Exit code 4\r\n"), std::string::npos);
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

TEST_F(Deploy, RefusedRunsAreOneAndWriteNothing) {
  std::string good = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployRefused");
  std::vector<char> whole = ReadWholeFile(good);
  // The cut copy lacks the last 100 bytes and sits beside the good copy.
  std::string cut = good.substr(0, good.find_last_of('\\')) + "\\cut.exe";
  ASSERT_TRUE(WriteWholeFile(cut, std::vector<char>(whole.begin(), whole.end() - 100)));
  // One changed byte of a stored file: only the whole-file check sees it.
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(EntryData(good, "File8", &offset, &size));
  std::vector<char> changedBytes = whole;
  changedBytes[offset + size / 2] ^= 0x01;
  std::string changed = good.substr(0, good.find_last_of('\\')) + "\\changed.exe";
  ASSERT_TRUE(WriteWholeFile(changed, changedBytes));
  // The directory is 8 + 240 = 248 characters long, and with "\Samples\Season.vane" the sample's
  // path becomes 268.
  std::string longDir = "C:\\Apps\\" + std::string(240, 'd');  // fits, but "\\Samples\\Season.vane" does not
  struct Case {
    const char* label;
    std::string setup;
    std::string switches;
  };
  const Case cases[] = {
      {"truncated setup", cut, "/VERYSILENT"},
      {"changed byte", changed, "/VERYSILENT"},
      {"unknown switch", good, "/VERYSILENT /BOGUS"},
      {"relative /DIR", good, "/VERYSILENT /DIR=Apps\\Cinder"},
      {"/DIR too long for its files", good, "/VERYSILENT /DIR=" + longDir},
      {"log in a folder that does not exist", good, "/S /LOG=\"C:\\no such folder\\x.log\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each refusal must end with 1, show no window and leave neither the default directory nor
    // AppsFolder behind.
    Launched run = Launch(Quoted(c.setup) + " " + c.switches);
    ASSERT_NE(run.process, nullptr);
    std::string windows;
    EXPECT_EQ(WaitWatching(run, &windows), 1u);
    EXPECT_EQ(windows, "");
    ExpectNothingInstalled(DefaultInstallDir());
    EXPECT_FALSE(FileExists(AppsFolder));
  }
  RemoveTree(good.substr(0, good.find_last_of('\\')));
}

// Without a silent switch, the same kinds of command-line problem are shown in a box titled
// "Install". Pressing OK ends the run with the case's code: 1 for an error, 0 for the help text.
TEST_F(Deploy, BoxesOfAnInteractiveCommandLine) {
  std::string setup = CopySetup(FixtureSetup("CindervaneSetup.exe"), "DeployBoxes");
  struct Case {
    const char* label;
    const char* switches;
    const char* expectedText;  // a part of the box's text
    DWORD exitCode;
  };
  const Case cases[] = {
      {"unknown switch named", "/BOGUS", "Unknown switch: /BOGUS", 1},
      {"help", "/?", "/VERYSILENT", 0},
      // The NSIS form takes the rest of the line, so /S is part of the path here.
      {"/D= not last", "/D=C:\\Apps\\Cinder /S", "C:\\Apps\\Cinder /S cannot be used", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Launched run = Launch(Quoted(setup) + " " + c.switches);
    ASSERT_NE(run.process, nullptr);
    HWND box = WaitDialog(run.processId, "Install");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageText(box).find(c.expectedText), std::string::npos) << MessageText(box);
    Press(box, IDOK);
    std::string windows;
    EXPECT_EQ(WaitWatching(run, &windows), c.exitCode);
    ExpectNothingInstalled(DefaultInstallDir());
  }
  RemoveTree(setup.substr(0, setup.find_last_of('\\')));
}

}  // namespace
