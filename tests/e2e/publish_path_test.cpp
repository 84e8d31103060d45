// The publisher's path, the manual's walk-through as a test: a folder of
// made-up files (not the demo), `mksetup init`, `build` and `verify` run by
// mksetup.exe, the setup's version information and icon read back through
// the version API and the resource loader, then the setup installed by
// clicking through its dialogs, and the installed files and the uninstaller's
// version information and icon checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "build_config.h"
#include "e2e_support.h"
#include "startup/publisher_block.h"
#include "support/wine_host.h"

namespace {

constexpr int FinishButton = 6;
constexpr int RunCheckBox = 1001;

std::string HostPath(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr ? WindowsPathOf(path) : std::string();
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// How long one run of mksetup.exe may take.
constexpr DWORD MksetupWait = 120000;

// What the version API says about a file: a string of its first translation,
// and the fixed file version as "a.b.c.d".
struct FileVersion {
  bool found = false;
  std::vector<char> data;
  std::string Text(const char* name) {
    struct Translation {
      WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof(Translation))
      return "<no translation>";
    char key[128];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                  name);
    char* value = nullptr;
    if (!VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&value), &length)) return "<no " + std::string(name) + ">";
    return std::string(value);
  }
  std::string Fixed() {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
      return "<no fixed part>";
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
  }
};

FileVersion VersionOf(const std::string& path) {
  FileVersion version;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return version;
  version.data.resize(size);
  version.found = GetFileVersionInfoA(path.c_str(), 0, size, version.data.data()) != 0;
  return version;
}

void ExpectProductVersion(const std::string& path, const char* originalName) {
  SCOPED_TRACE(path);
  FileVersion version = VersionOf(path);
  ASSERT_TRUE(version.found) << "no version information";
  EXPECT_EQ(version.Fixed(), "2.1.0.0");
  EXPECT_EQ(version.Text("ProductName"), "Tally");
  EXPECT_EQ(version.Text("ProductVersion"), "2.1b");
  EXPECT_EQ(version.Text("FileVersion"), "2.1b");
  EXPECT_EQ(version.Text("FileDescription"), "Tally Setup");
  EXPECT_EQ(version.Text("CompanyName"), "Tally Works");
  EXPECT_EQ(version.Text("LegalCopyright"), "Copyright 2026 Tally Works");
  EXPECT_EQ(version.Text("OriginalFilename"), originalName);
}

// The images of an .ico file, as it holds them.
std::vector<std::vector<char>> IconImages(const std::vector<char>& file) {
  std::vector<std::vector<char>> images;
  if (file.size() < 6) return images;
  size_t count = static_cast<uint8_t>(file[4]) | (static_cast<uint8_t>(file[5]) << 8);
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
    uint32_t size = 0, offset = 0;
    std::memcpy(&size, &file[6 + 16 * i + 8], 4);
    std::memcpy(&offset, &file[6 + 16 * i + 12], 4);
    if (offset <= file.size() && size <= file.size() - offset)
      images.emplace_back(file.begin() + offset, file.begin() + offset + size);
  }
  return images;
}

// Every image of the program's icon group 104, as Windows' resource loader
// (and so Explorer) finds it, is one of the icon file's.
void ExpectProductIcon(const std::string& program, const std::vector<std::vector<char>>& images) {
  SCOPED_TRACE(program);
  HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(104), reinterpret_cast<LPCSTR>(RT_GROUP_ICON));
  ASSERT_NE(group, nullptr);
  const BYTE* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  size_t count = directory[4] | (directory[5] << 8);
  EXPECT_EQ(count, images.size());
  for (size_t i = 0; i < count; ++i) {
    WORD id = static_cast<WORD>(directory[6 + 14 * i + 12] | (directory[6 + 14 * i + 13] << 8));
    HRSRC icon = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_ICON));
    ASSERT_NE(icon, nullptr) << "icon " << id;
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, icon)));
    std::vector<char> got(bytes, bytes + SizeofResource(module, icon));
    bool found = false;
    for (const auto& image : images) found = found || got == image;
    EXPECT_TRUE(found) << "icon " << id << " is not one of the product's images";
  }
  FreeLibrary(module);
}

std::string InstallDirOf(const char* folder) {
  char programFiles[MAX_PATH] = "C:\\Program Files";
  DWORD size = sizeof programFiles;
  RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", RRF_RT_REG_SZ,
               nullptr, programFiles, &size);
  return std::string(programFiles) + "\\" + folder;
}

TEST(PublishPath, FromAFolderOfFilesToAnInstalledProduct) {
  ASSERT_FALSE(HostPath("MKSETUP").empty()) << "MKSETUP is not set";
  ASSERT_FALSE(HostPath("TALLY").empty()) << "TALLY is not set";
  ASSERT_FALSE(HostPath("PRODUCT_ICON").empty()) << "PRODUCT_ICON is not set";
  std::string work = MakeScratchFolder("PublishPath");
  std::string product = work + "\\Tally";
  ASSERT_TRUE(CreateDirectoryA(product.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((product + "\\Samples").c_str(), nullptr));
  ASSERT_TRUE(CopyFileTo(HostPath("TALLY"), product + "\\Tally.exe"));
  struct MadeUp {
    const char* path;
    std::string text;
  } files[] = {
      {"Readme.txt", "Tally counts things.\r\n"},
      {"Tally.hlp", std::string(5000, 'h')},
      {"Samples\\apples.tly", "apples 3\r\npears 4\r\n"},
      {"Samples\\stones.tly", std::string(20000, 's')},
  };
  for (const auto& file : files)
    ASSERT_TRUE(WriteWholeFile(product + "\\" + file.path, std::vector<char>(file.text.begin(), file.text.end())));

  // 1 to 4 of the walk-through: init, build with the 64-bit runtime it finds
  // in its build tree, verify.
  std::string manifest = work + "\\tally.toml";
  std::string setupPath = work + "\\TallySetup.exe";
  ASSERT_EQ(RunMksetup("init " + Quoted(product) + " -o " + Quoted(manifest) + " --version 2.1b --publisher " +
                           Quoted("Tally Works") + " --url https://tally.example/",
                       MksetupWait),
            0u);
  ASSERT_EQ(RunMksetup("build " + Quoted(manifest) + " -o " + Quoted(setupPath) +
                           " --runtime 64 --level fast -q --set \"product.copyright=Copyright 2026 Tally Works\"" +
                           " --set " + Quoted("images.icon=" + HostPath("PRODUCT_ICON")),
                       MksetupWait),
            0u);
  ASSERT_EQ(RunMksetup("verify " + Quoted(setupPath), MksetupWait), 0u);
  ExpectProductVersion(setupPath, "TallySetup.exe");
  std::vector<std::vector<char>> icon = IconImages(ReadWholeFile(HostPath("PRODUCT_ICON")));
  ASSERT_EQ(icon.size(), 6u);
  ExpectProductIcon(setupPath, icon);

  // 5: installed as a person would, the product not started at the end.
  std::string installDir = InstallDirOf("Tally");
  RemoveTree(installDir);
  {
    PrefixGuard guard;
    RunningSetup setup = StartSetup(setupPath, "PublishPathDownload");
    ASSERT_NE(setup.process, nullptr);
    HWND welcome = WaitDialog(setup.processId, "Install");
    ASSERT_NE(welcome, nullptr) << "no welcome dialog";
    Press(welcome, FinishButton);
    HWND finish = WaitDialog(setup.processId, "Finished", 120000);
    ASSERT_NE(finish, nullptr) << "no finish dialog";
    EXPECT_EQ(ControlText(finish, RunCheckBox), "Run Tally");
    FinishWithoutRunning(finish);
    EXPECT_EQ(FinishSetup(setup), 0u);

    EXPECT_EQ(FilesBelow(installDir),
              (std::vector<std::string>{"Readme.txt", "Samples", "Samples\\apples.tly", "Samples\\stones.tly", "Tally.exe",
                                        "Tally.hlp", "Uninst.exe"}));
    for (const auto& file : files) {
      SCOPED_TRACE(file.path);
      std::vector<char> got = ReadWholeFile(installDir + "\\" + file.path);
      EXPECT_EQ(std::string(got.begin(), got.end()), file.text);
    }
    EXPECT_EQ(ReadWholeFile(installDir + "\\Tally.exe"), ReadWholeFile(product + "\\Tally.exe"));
    // The publisher init wrote, and no support address: no HelpLink.
    std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Tally";
    EXPECT_EQ(RegString(key, "Publisher"), "Tally Works");
    EXPECT_EQ(RegString(key, "URLInfoAbout"), "https://tally.example/");
    EXPECT_EQ(RegString(key, "HelpLink"), "<missing>");
    // The uninstaller is built from the setup's own image: the same version information.
    ExpectProductVersion(installDir + "\\Uninst.exe", "TallySetup.exe");
    ExpectProductIcon(installDir + "\\Uninst.exe", icon);
  }
  RemoveTree(installDir);
  RemoveTree(work);
}

// A BMP file's pixels as 0x00RRGGBB, top row first: 8 bits over its colour
// table, or 24 bits.
std::vector<uint32_t> BitmapPixels(const std::vector<char>& file, int* width, int* height) {
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(file[at])); };
  auto le32 = [&](size_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
  *width = static_cast<int>(le32(18));
  *height = static_cast<int>(le32(22));
  uint32_t bits = byte(28) | byte(29) << 8, rows = le32(10), row = ((*width * bits + 31) / 32) * 4;
  std::vector<uint32_t> pixels;
  for (int y = *height - 1; y >= 0; --y)
    for (int x = 0; x < *width; ++x) {
      size_t at = rows + y * row + (bits == 8 ? x : 3 * x);
      size_t colour = bits == 8 ? 54 + 4 * byte(at) : at;
      pixels.push_back(byte(colour) | byte(colour + 1) << 8 | byte(colour + 2) << 16);
    }
  return pixels;
}

BOOL CALLBACK FindPicture(HWND control, LPARAM found) {
  char name[16] = "";
  GetClassNameA(control, name, sizeof name);
  if (lstrcmpiA(name, "Static") == 0 && (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
    *reinterpret_cast<HWND*>(found) = control;
    return FALSE;
  }
  return TRUE;
}

// The pixels of the picture a dialog's picture control shows, as 0x00RRGGBB
// top row first: its bitmap (STM_GETIMAGE) through GetDIBits, or, where the
// bitmap of another process cannot be read, the control's client area as the
// screen shows it (the picture from its top left corner, as far as the
// control's border lets it show).
std::vector<uint32_t> ShownPicture(HWND dialog, int* width, int* height) {
  HWND control = nullptr;
  EnumChildWindows(dialog, FindPicture, reinterpret_cast<LPARAM>(&control));
  if (control == nullptr) return {};
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  HDC screen = GetDC(nullptr);
  std::vector<uint32_t> pixels;
  auto bitmap = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
  if (bitmap != nullptr && GetDIBits(screen, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS) != 0) {
    *width = info.bmiHeader.biWidth;
    *height = info.bmiHeader.biHeight;
    info.bmiHeader.biHeight = -*height;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels.resize(static_cast<size_t>(*width) * *height);
    if (GetDIBits(screen, bitmap, 0, *height, pixels.data(), &info, DIB_RGB_COLORS) == 0) pixels.clear();
  } else {
    RECT client;
    GetClientRect(control, &client);
    POINT origin = {0, 0};
    ClientToScreen(control, &origin);
    *width = client.right;
    *height = client.bottom;
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
        pixels.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
      }
  }
  ReleaseDC(nullptr, screen);
  for (auto& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// The side pictures of a product: the runtime's own with every colour of the
// table inverted, so that no pixel is the runtime's.
std::vector<char> InvertedColours(const std::vector<char>& bmp) {
  std::vector<char> out = bmp;
  uint32_t colours = static_cast<uint8_t>(out[46]) | static_cast<uint8_t>(out[47]) << 8;
  for (uint32_t i = 0; i < colours * 4; ++i)
    if (i % 4 != 3) out[54 + i] = static_cast<char>(~out[54 + i]);
  return out;
}

// The texts a product shows or writes must not name the demo or its maker.
void ExpectNoDemoNames(const std::string& what, const std::string& text) {
  for (const char* name : {"Brenvaldt", "Cindervane", "brenvaldt", "cindervane"})
    EXPECT_EQ(text.find(name), std::string::npos) << what << " names " << name << ": " << text;
}

// A product of its own publisher: Tally by Tally Works, with its own addresses
// and side pictures. The setup, its uninstaller, its uninstall key, `info` and
// the winget fragment say so, and nothing it writes or shows names the demo.
TEST(PublishPath, AProductNamesItsOwnPublisher) {
  ASSERT_FALSE(HostPath("MKSETUP").empty()) << "MKSETUP is not set";
  ASSERT_FALSE(HostPath("TALLY").empty()) << "TALLY is not set";
  ASSERT_FALSE(HostPath("ART_DIR").empty()) << "ART_DIR is not set";
  ASSERT_FALSE(HostPath("SETUP_RUNTIME").empty()) << "SETUP_RUNTIME is not set";

  // The runtime straight from the build carries its build-time publisher.
  {
    HMODULE runtime = LoadLibraryExA(HostPath("SETUP_RUNTIME").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(runtime, nullptr);
    HRSRC found = FindResourceA(runtime, MAKEINTRESOURCEA(401), RT_RCDATA);
    ASSERT_NE(found, nullptr) << "no publisher block";
    PublisherTexts texts = {};
    EXPECT_EQ(static_cast<int>(DecodePublisherBlock(static_cast<const uint8_t*>(LockResource(LoadResource(runtime, found))),
                                                    SizeofResource(runtime, found), &texts)),
              static_cast<int>(PublisherBlockFault::None));
    EXPECT_STREQ(texts.name, SETUP_PUBLISHER_NAME);
    EXPECT_STREQ(texts.url, SETUP_PUBLISHER_URL);
    EXPECT_STREQ(texts.supportUrl, "");
    FreeLibrary(runtime);
  }

  std::string work = MakeScratchFolder("OwnPublisher");
  ASSERT_TRUE(CreateDirectoryA((work + "\\Tally").c_str(), nullptr));
  ASSERT_TRUE(CopyFileTo(HostPath("TALLY"), work + "\\Tally\\Tally.exe"));
  std::string readme = "Tally counts things.\r\n";
  ASSERT_TRUE(WriteWholeFile(work + "\\Tally\\Readme.txt", std::vector<char>(readme.begin(), readme.end())));
  std::vector<char> side = InvertedColours(ReadWholeFile(HostPath("ART_DIR") + "\\side.bmp"));
  std::vector<char> sidePalette = InvertedColours(ReadWholeFile(HostPath("ART_DIR") + "\\side_palette.bmp"));
  ASSERT_TRUE(WriteWholeFile(work + "\\side.bmp", side));
  ASSERT_TRUE(WriteWholeFile(work + "\\side_palette.bmp", sidePalette));
  std::string manifest = work + "\\tally.toml";
  std::string text =
      "[product]\nname = \"Tally\"\nversion = \"3.0\"\nfolder = \"Tally Works\"\nwindow_class = \"TallyWindow\"\n"
      "copyright = \"Copyright 2026 Tally Works\"\n\n"
      "[publisher]\nname = \"Tally Works\"\nurl = \"https://tally.example/\"\n"
      "support_url = \"https://tally.example/help\"\n\n"
      "[images]\nside = \"side.bmp\"\nside_palette = \"side_palette.bmp\"\n\n"
      "[[files]]\nname = \"Uninst.exe\"\n\n[[files]]\nname = \"Tally.exe\"\nsource = \"Tally/Tally.exe\"\n\n"
      "[[files]]\nname = \"Readme.txt\"\nsource = \"Tally/Readme.txt\"\n";
  ASSERT_TRUE(WriteWholeFile(manifest, std::vector<char>(text.begin(), text.end())));
  std::string setupPath = work + "\\TallySetup.exe";
  ASSERT_EQ(RunMksetup("build " + Quoted(manifest) + " -o " + Quoted(setupPath) + " --runtime 64 --level fast -q",
                       MksetupWait),
            0u);

  // What mksetup reads back from the setup.
  std::string info, json, winget;
  ASSERT_EQ(RunMksetup("info " + Quoted(setupPath), MksetupWait, &info), 0u);
  ASSERT_EQ(RunMksetup("info --json " + Quoted(setupPath), MksetupWait, &json), 0u);
  ASSERT_EQ(RunMksetup("info --winget " + Quoted(setupPath), MksetupWait, &winget), 0u);
  EXPECT_NE(info.find("[publisher]\nname = \"Tally Works\"\nurl = \"https://tally.example/\"\n"
                      "support_url = \"https://tally.example/help\"\n"),
            std::string::npos)
      << info;
  EXPECT_NE(json.find("\"publisher\": {\"name\": \"Tally Works\", \"url\": \"https://tally.example/\", "
                      "\"support_url\": \"https://tally.example/help\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(winget.find("        Publisher: \"Tally Works\"\n"), std::string::npos) << winget;
  ExpectNoDemoNames("the winget fragment", winget);
  FileVersion version = VersionOf(setupPath);
  EXPECT_EQ(version.Text("CompanyName"), "Tally Works");
  for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
           {"CompanyName", version.Text("CompanyName")}, {"ProductName", version.Text("ProductName")},
           {"FileDescription", version.Text("FileDescription")}, {"LegalCopyright", version.Text("LegalCopyright")},
           {"OriginalFilename", version.Text("OriginalFilename")}})
    ExpectNoDemoNames(std::string("version information ") + name, value);

  std::string installDir = InstallDirOf("Tally Works");
  RemoveTree(installDir);
  {
    PrefixGuard guard;
    RunningSetup setup = StartSetup(setupPath, "OwnPublisherDownload");
    ASSERT_NE(setup.process, nullptr);
    HWND welcome = WaitDialog(setup.processId, "Install");
    ASSERT_NE(welcome, nullptr) << "no welcome dialog";
    // The side picture is the product's: the pixels shown are colours of the
    // manifest's picture (the runtime's colours are all different) but for
    // at most an edge row and column that the control's border may take, and
    // most sit where the manifest's picture has them.
    // The dialog may be found before it is drawn, so the screen is read again
    // until the picture settles, for at most five seconds.
    int width = 0, height = 0, shownWidth = 0, shownHeight = 0;
    std::vector<uint32_t> expected = BitmapPixels(side, &width, &height);
    std::set<uint32_t> colours(expected.begin(), expected.end());
    std::vector<uint32_t> shown;
    size_t foreign = 0, inPlace = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (attempt > 0) Sleep(100);
      shown = ShownPicture(welcome, &shownWidth, &shownHeight);
      ASSERT_EQ(shown.size(), static_cast<size_t>(shownWidth) * shownHeight);
      foreign = inPlace = 0;
      for (int y = 0; y < shownHeight; ++y)
        for (int x = 0; x < shownWidth; ++x) {
          uint32_t pixel = shown[y * shownWidth + x];
          foreign += colours.count(pixel) == 0;
          inPlace += y < height && x < width && pixel == expected[y * width + x];
        }
      if (foreign < static_cast<size_t>(shownWidth + shownHeight) && inPlace > shown.size() / 2) break;
    }
    EXPECT_GE(shownWidth, width - 8);
    EXPECT_GE(shownHeight, height - 8);
    EXPECT_LT(foreign, static_cast<size_t>(shownWidth + shownHeight))
        << "pixels of the side picture in colours the manifest's picture does not have";
    EXPECT_GT(inPlace, shown.size() / 2) << "pixels where the manifest's picture has them";
    ExpectNoDemoNames("the welcome text", ControlText(welcome, 108));
    Press(welcome, FinishButton);
    HWND finish = WaitDialog(setup.processId, "Finished", 120000);
    ASSERT_NE(finish, nullptr) << "no finish dialog";
    std::string finishText = ControlText(finish, 108);
    EXPECT_NE(finishText.find("is accessible through the Start Menu, under Tally Works.\n"), std::string::npos)
        << finishText;
    ExpectNoDemoNames("the finish text", finishText);
    FinishWithoutRunning(finish);
    EXPECT_EQ(FinishSetup(setup), 0u);

    std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Tally";
    EXPECT_EQ(RegString(key, "Publisher"), "Tally Works");
    EXPECT_EQ(RegString(key, "URLInfoAbout"), "https://tally.example/");
    EXPECT_EQ(RegString(key, "HelpLink"), "https://tally.example/help");
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    char name[256], value[1024];
    for (DWORD i = 0;; ++i) {
      DWORD nameSize = sizeof name, valueSize = sizeof value - 1, type = 0;
      if (RegEnumValueA(opened, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(value), &valueSize) !=
          ERROR_SUCCESS)
        break;
      if (type == REG_SZ) ExpectNoDemoNames(std::string("uninstall value ") + name, std::string(value, strnlen(value, valueSize)));
    }
    RegCloseKey(opened);
    // The uninstaller is built from the setup's own image: it says the same.
    EXPECT_EQ(VersionOf(installDir + "\\Uninst.exe").Text("CompanyName"), "Tally Works");
  }
  RemoveTree(installDir);
  RemoveTree(work);
}

}  // namespace
