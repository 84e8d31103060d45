// The publisher's path, the manual's walk-through as a test: a folder of
// made-up files (not the demo), `mksetup init`, `build` and `verify` run by
// mksetup.exe, the setup's version information and icon read back through
// the version API and the resource loader, then the setup installed by
// clicking through its dialogs, and the installed files and the uninstaller's
// version information and icon checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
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
  EXPECT_EQ(version.Text("CompanyName"), "Brenvaldt");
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
                           Quoted("Tally Works"),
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
    Press(finish, RunCheckBox);
    for (int i = 0; i < 100 && SendMessageA(GetDlgItem(finish, RunCheckBox), BM_GETCHECK, 0, 0) != BST_UNCHECKED; ++i)
      Sleep(20);
    Press(finish, FinishButton);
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
    // The uninstaller is built from the setup's own image: the same version information.
    ExpectProductVersion(installDir + "\\Uninst.exe", "TallySetup.exe");
    ExpectProductIcon(installDir + "\\Uninst.exe", icon);
  }
  RemoveTree(installDir);
  RemoveTree(work);
}

}  // namespace
