// The folder browser, driven as a person would: it opens on the folder that
// holds the product folder, OK takes the folder shown, and a folder whose
// installed paths would pass 255 characters is refused with a message.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/install_worker.h"
#include "installer/installer_dialogs.h"
#include "startup/setup_record.h"
#include "support/wine_host.h"

namespace {

const char TooLongText[] =
    "The directory you chose is too long.  The files of this program would not fit in it.  "
    "Please choose a directory with a shorter path.";

// The demo's folder and a file list whose samples reach 8 + 1 + 12 characters
// past the directory.
void UseRecord() {
  memset(&WritableProgramRecord(), 0, sizeof(SetupRecord));
  strcpy(WritableProgramRecord().ProductFolder, "Brenvaldt");
  const char names[] = "Uninst.exe\0Cindervane.exe\0Readme.txt\0Help.hlp\0Harbour.vane\0";
  memcpy(WritableProgramRecord().FileNames, names, sizeof names);
  WritableProgramRecord().FileCount = 5;
}

struct Window {
  HWND handle;
  std::string text;
};

// Finds a top-level dialog of this process other than `except`.
HWND FindOwnDialog(HWND except, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    struct Search {
      HWND except, found;
    } search = {except, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
          auto* s = reinterpret_cast<Search*>(parameter);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          char name[64];
          GetClassNameA(window, name, sizeof name);
          if (process == GetCurrentProcessId() && window != s->except && IsWindowVisible(window) &&
              lstrcmpA(name, "#32770") == 0) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(30);
  }
}

std::string StaticTexts(HWND box) {
  std::string text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM parameter) -> BOOL {
        char name[32], buffer[512];
        GetClassNameA(child, name, sizeof name);
        GetWindowTextA(child, buffer, sizeof buffer);
        if (lstrcmpiA(name, "Static") == 0 && buffer[0] != '\0') {
          auto* all = reinterpret_cast<std::string*>(parameter);
          if (!all->empty()) *all += "|";
          *all += buffer;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

HWND TreeOf(HWND browser) {
  HWND tree = nullptr;
  EnumChildWindows(
      browser,
      [](HWND child, LPARAM parameter) -> BOOL {
        char name[32];
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, WC_TREEVIEWA) != 0) return TRUE;
        *reinterpret_cast<HWND*>(parameter) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&tree));
  return tree;
}

// In the browser: opens the selected folder `levelsDown` times and picks its
// first subfolder, presses OK, then OK in the message box if one comes; what
// the box said.
std::string ChooseInBrowser(int levelsDown) {
  HWND browser = FindOwnDialog(nullptr, 20000);
  if (browser == nullptr) return "<no browser>";
  Sleep(300);  // let the browser select the starting folder
  HWND tree = TreeOf(browser);
  for (int level = 0; level < levelsDown && tree != nullptr; ++level) {
    LPARAM item = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, item);
    Sleep(200);
    LPARAM child = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, item);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, child);
    Sleep(200);
  }
  PostMessageA(GetDlgItem(browser, IDOK), BM_CLICK, 0, 0);
  for (int i = 0; i < 100 && IsWindow(browser); ++i) Sleep(30);
  HWND box = FindOwnDialog(browser, 3000);
  if (box == nullptr) return "";
  std::string text = StaticTexts(box);
  PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  return text;
}

// A folder with a path of exactly `length` characters (created), made of
// parts of at most 240 characters.
std::string FolderOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() + 1 < length) {
    size_t add = length - path.size();  // backslash included
    if (add > 241) add = add - 241 >= 2 ? 241 : add - 2;
    path += "\\" + std::string(add - 1, 'd');
    CreateDirectoryA(path.c_str(), nullptr);
  }
  return path;
}

TEST(BrowseForInstallDir, OkTakesTheShownFolderOrRefusesALongOne) {
  UseRecord();
  // Right below the drive: the browser of Wine does not find its way into the
  // profile's Temp folder when it pre-selects.
  std::string base = "C:\\browse-test-" + std::to_string(GetCurrentProcessId());
  RemoveTree(base);
  ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
  struct Case {
    const char* label;
    size_t folderLength;  // of the folder chosen below the starting one
    bool accepted;
  };
  // Longest installed path: folder + "\Brenvaldt" (10) + "\Samples\Harbour.vane" (21).
  const Case cases[] = {
      {"longest that fits", 255 - 31, true},
      {"one character too long", 256 - 31, false},
  };
  const std::string start = base + "\\Brenvaldt";
  {
    SCOPED_TRACE("the starting folder, taken as shown");
    SetInstallDir(start.c_str());
    std::string boxText;
    std::thread user([&] { boxText = ChooseInBrowser(0); });
    EXPECT_NE(BrowseForInstallDir(nullptr), 0);
    user.join();
    EXPECT_EQ(std::string(InstallDir()), start);
    EXPECT_EQ(boxText, "");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string folder = FolderOfLength(base, c.folderLength);
    ASSERT_EQ(folder.size(), c.folderLength);
    SetInstallDir(start.c_str());
    std::string boxText;
    std::thread user([&] { boxText = ChooseInBrowser(1); });
    int changed = BrowseForInstallDir(nullptr);
    user.join();
    if (c.accepted) {
      EXPECT_NE(changed, 0);
      EXPECT_EQ(std::string(InstallDir()), folder + "\\Brenvaldt");
      EXPECT_EQ(boxText, "");
    } else {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(std::string(InstallDir()), start) << "InstallDir stays as it was";
      EXPECT_EQ(boxText, TooLongText);
    }
    RemoveTree(folder);
  }
  RemoveTree(base);
}

}  // namespace

