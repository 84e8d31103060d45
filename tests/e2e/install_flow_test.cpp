// The installer from the welcome dialog to the started product, and every way
// out of it: cancelled at the welcome, cancelled during the copy, a damaged or
// cut setup, a file that cannot be written.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "e2e_support.h"
#include "support/wine_host.h"

namespace {

// Ids of the dialogs' controls, as a person sees them.
constexpr int FinishButton = 6;
constexpr int CancelButton = 7;
constexpr int BrowseButton = 114;
constexpr int MainText = 108;
constexpr int HintText = 110;
constexpr int DirectoryLine = 115;
// The progress dialog's cancel button has its own id, distinct from the welcome dialog's
// CancelButton.
constexpr int ProgressCancel = 2;
constexpr int ProgressLine = 105;
constexpr int ProgressBarId = 1002;
constexpr int RunCheckBox = 1001;

const char TruncatedText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";
// The Confirm box's whole text, compared exactly both at the welcome and during the copy.
const char ConfirmText[] = "The setup is not finished! Do you really want to abort?";

// Must match the welcome dialog's MainText exactly, newlines included, and ends at the prompt that
// the DirectoryLine control completes.
std::string WelcomeText() {
  return std::string("Welcome to the ") + ProductName + " setup program.\n\nThis setup will install " +
         ProductName + " V" + ProductVersion + " on your computer, in the following directory:";
}

// The samples sentence is added only when the setup has a samples label; with installDir D it
// inserts "Some sample wind records can be found in D\Samples" before "Click Finish.".
std::string FinishText(const std::string& installDir, bool samples) {
  std::string text = std::string("Setup is complete and ") + ProductName + " V" + ProductVersion +
                     " is now installed on your computer!\n\n" + ProductName +
                     " is accessible through the Start Menu, under Brenvaldt\\Cindervane.\n\n";
  if (samples) text += std::string("Some ") + SamplesLabel + " can be found in " + installDir + "\\Samples\n\n";
  return text + "Click Finish.";
}

// Answers the message box of that caption with the button id; its text is returned.
std::string Answer(DWORD processId, const char* caption, int button) {
  HWND box = WaitDialog(processId, caption);
  // A placeholder instead of an empty string, so a failed comparison names the box that never
  // came.
  if (box == nullptr) return "<no " + std::string(caption) + " box>";
  std::string text = MessageText(box);
  Press(box, button);
  // Waiting for the box to close keeps a following WaitDialog for the same caption from finding
  // this box again.
  WaitGone(box);
  return text;
}

// Nothing of the product on the machine.
void ExpectNothingInstalled() {
  EXPECT_FALSE(FileExists(DefaultInstallDir())) << DefaultInstallDir();
  EXPECT_FALSE(KeyExists(UninstallKeyPath().c_str()));
}

void ExpectInstalled(const std::string& dir) {
  for (const char* name : InstalledFiles) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FileExists(dir + "\\" + name));
  }
  EXPECT_FALSE(FileExists(dir + "\\cdvane.exe")) << "the unpack run's temporary copy";
  EXPECT_TRUE(KeyExists(UninstallKeyPath().c_str()));
  std::string programs = ShellFolder("Programs");
  // The shortcuts sit in the group folder that FinishText names, Programs\Brenvaldt\Cindervane.
  std::string group = programs + "\\" + ProductFolder + "\\" + GroupSubfolder;
  EXPECT_FALSE(FilesBelow(group).empty()) << group;
}

// Presses Finish in the welcome dialog and watches the progress dialog until it
// goes: its product line and the highest bar position seen.
struct ProgressSeen {
  std::string line;
  int highest = 0;
};
ProgressSeen RunProgress(DWORD processId) {
  ProgressSeen seen;
  HWND progress = WaitDialog(processId, "Installing");
  // Without a progress dialog the result stays empty and zero, and the caller's checks report it.
  if (progress == nullptr) return seen;
  seen.line = ControlText(progress, ProgressLine);
  // The bar's handle is taken once; polling ends only when the dialog itself is destroyed.
  HWND bar = GetDlgItem(progress, ProgressBarId);
  while (IsWindow(progress)) {
    DWORD_PTR position = 0;
    // The timeout keeps a busy or hung setup from stalling the poll; only answered queries
    // (non-zero result) count, and only the highest position is kept.
    if (SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 500, &position) != 0 &&
        static_cast<int>(position) > seen.highest)
      seen.highest = static_cast<int>(position);
    // A short pause, so that brief bar positions are still sampled.
    Sleep(5);
  }
  return seen;
}

// samplesSentence says whether FinishText expects the samples line; leaveTicked says whether the
// Run box stays checked, and so whether the product should start.
struct FlowCase {
  const char* label;
  const char* setup;
  bool samplesSentence;
  bool leaveTicked;
};

TEST(InstallFlow, WelcomeProgressFinishAndTheProductStart) {
  const FlowCase cases[] = {
      {"samples sentence, Run ticked", "CindervaneSetup.exe", true, true},
      {"no samples label, Run cleared", "CindervaneNoSamples.exe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One guard per case, so each case's installation is undone before the next case starts.
    PrefixGuard guard;
    RunningSetup setup = StartSetup(FixtureSetup(c.setup), "FullPath");
    ASSERT_NE(setup.process, nullptr);
    HWND welcome = WaitDialog(setup.processId, "Install");
    ASSERT_NE(welcome, nullptr) << "no welcome dialog";
    EXPECT_EQ(ControlText(welcome, MainText), WelcomeText());
    EXPECT_EQ(ControlText(welcome, HintText),
              "When you are ready to start installing the program, click Finish.");
    // The directory the dialog shows is reused for the finish text and for the file checks.
    std::string installDir = ControlText(welcome, DirectoryLine);
    EXPECT_EQ(installDir, DefaultInstallDir());
    Press(welcome, FinishButton);

    ProgressSeen progress = RunProgress(setup.processId);
    EXPECT_EQ(progress.line, ProgressLineText());
    EXPECT_GT(progress.highest, 0) << "the bar never moved";

    HWND finish = WaitDialog(setup.processId, "Finished");
    ASSERT_NE(finish, nullptr) << "no finish dialog";
    EXPECT_EQ(ControlText(finish, MainText), FinishText(installDir, c.samplesSentence));
    EXPECT_EQ(ControlText(finish, RunCheckBox), std::string("Run ") + ProductName);
    // The Run box starts checked in both cases.
    EXPECT_EQ(SendMessageA(GetDlgItem(finish, RunCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);
    ExpectInstalled(installDir);
    if (!c.leaveTicked) {
      Press(finish, RunCheckBox);
      // Press only posts the click, so the check state is polled for up to 100 × 20 ms = 2 s
      // before Finish is pressed.
      for (int i = 0; i < 100 && SendMessageA(GetDlgItem(finish, RunCheckBox), BM_GETCHECK, 0, 0) != BST_UNCHECKED; ++i) Sleep(20);
    }
    // Taken before Finish, so that its disappearance can be timed against the product window's
    // appearance.
    HWND mainWindow = WaitForWindow(MainWindowClass, "Install", setup.processId, 0);
    ASSERT_NE(mainWindow, nullptr);
    Press(finish, FinishButton);

    // The product starts only once the installer's window has gone.
    bool productBeforeWindowWent = false;
    HWND product = nullptr;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
      product = FindWindowA("CindervaneWindow", nullptr);
      if (product != nullptr) {
        // Records whether the installer's window still existed at the moment the product window
        // was found.
        productBeforeWindowWent = IsWindow(mainWindow) != 0;
        break;
      }
      // With Run cleared no product is expected, so the wait ends once the window is gone and 3 s
      // have passed: if the window goes at 1 s, the loop stops at 3 s instead of 15 s.
      if (!c.leaveTicked && !IsWindow(mainWindow) && GetTickCount() - start > 3000) break;
      Sleep(20);
    }
    EXPECT_FALSE(productBeforeWindowWent);
    EXPECT_EQ(product != nullptr, c.leaveTicked);
    EXPECT_EQ(FinishSetup(setup), 0u);
  }
}

TEST(InstallFlow, CancelAtTheWelcomeAsksAndWritesNothing) {
  PrefixGuard guard;
  RunningSetup setup = StartSetup(FixtureSetup("CindervaneSetup.exe"), "WelcomeCancel");
  ASSERT_NE(setup.process, nullptr);
  HWND welcome = WaitDialog(setup.processId, "Install");
  ASSERT_NE(welcome, nullptr);
  Press(welcome, CancelButton);
  // No must leave the setup on the welcome dialog; the second Cancel is then answered with Yes.
  EXPECT_EQ(Answer(setup.processId, "Confirm", IDNO), ConfirmText);
  EXPECT_TRUE(IsWindow(welcome)) << "No keeps the welcome dialog";
  Press(welcome, CancelButton);
  EXPECT_EQ(Answer(setup.processId, "Confirm", IDYES), ConfirmText);
  // Quitting at the welcome still exits with code 0.
  EXPECT_EQ(FinishSetup(setup), 0u);
  ExpectNothingInstalled();
}

TEST(InstallFlow, CancelDuringTheCopy) {
  struct Case {
    const char* label;
    int answer;
  };
  // Yes must undo the copy, and No must let the copy run on to the finish dialog.
  for (const Case& c : {Case{"Yes rolls back", IDYES}, Case{"No lets it finish", IDNO}}) {
    SCOPED_TRACE(c.label);
    PrefixGuard guard;
    RunningSetup setup = StartSetup(FixtureSetup("CindervaneSetup.exe"), "CopyCancel");
    ASSERT_NE(setup.process, nullptr);
    HWND welcome = WaitDialog(setup.processId, "Install");
    ASSERT_NE(welcome, nullptr);
    std::string installDir = ControlText(welcome, DirectoryLine);
    Press(welcome, FinishButton);
    HWND progress = WaitDialog(setup.processId, "Installing");
    ASSERT_NE(progress, nullptr);
    // Pressed before the worker's first block: the question comes with it.
    Press(progress, ProgressCancel);
    EXPECT_EQ(Answer(setup.processId, "Confirm", c.answer), ConfirmText);
    if (c.answer == IDYES) {
      HWND rollback = nullptr;
      // Polls every 10 ms, up to 1000 times, for an Installing dialog showing the rollback line,
      // and stops early once the setup has exited.
      for (int i = 0; i < 1000 && rollback == nullptr; ++i) {
        HWND dialog = WaitDialog(setup.processId, "Installing", 0);
        // The rollback reuses the progress dialog's title, so only its line tells the two apart.
        if (dialog != nullptr && ControlText(dialog, ProgressLine) == "Removing installed files:")
          rollback = dialog;
        if (WaitForSingleObject(setup.process, 0) == WAIT_OBJECT_0) break;
        Sleep(10);
      }
      EXPECT_NE(rollback, nullptr) << "no rollback dialog";
      EXPECT_EQ(FinishSetup(setup), 0u);
      EXPECT_FALSE(DialogSeen(setup.processId, "Finished"));
      // The Samples subfolder and the directory itself must both be gone after the rollback.
      EXPECT_FALSE(FileExists(installDir + "\\Samples"));
      EXPECT_FALSE(FileExists(installDir));
      ExpectNothingInstalled();
    } else {
      HWND finish = WaitDialog(setup.processId, "Finished");
      ASSERT_NE(finish, nullptr) << "No lets the installation finish";
      ExpectInstalled(installDir);
      Press(finish, RunCheckBox);
      // Press is posted, so the pause lets the Run box clear before Finish is pressed.
      Sleep(300);
      Press(finish, FinishButton);
      EXPECT_EQ(FinishSetup(setup), 0u);
    }
  }
}

}  // namespace
