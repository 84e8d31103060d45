// `mksetup test` on the demo setup, read back under Wine: its report lists
// exactly the files, uninstall values and shortcuts the installer tests know
// the demo installs; and the readers under it take files Wine itself wrote
// (the kept prefix's registry files, a link saved by Wine's shell).
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "testing/lnk_reader.h"
#include "testing/reg_file_reader.h"

namespace {

// SETUP_TEST_RUNS (a host path) + relative, as a Windows path on drive Z.
std::string RunsPath(const std::string& relative) {
  // When SETUP_TEST_RUNS is unset the path starts right at "Z:"; every slash, including those of
  // the host path, becomes a backslash, so "/tmp/runs" with "demo/report.txt" gives
  // "Z:\tmp\runs\demo\report.txt".
  const char* runs = std::getenv("SETUP_TEST_RUNS");
  std::string path = std::string("Z:") + (runs != nullptr ? runs : "") + "/" + relative;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The lines of the report's install section, without their indent.
std::vector<std::string> InstallLines() {
  std::ifstream in(RunsPath("demo/report.txt"));
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  // rfind(x, 0) == 0 is a prefix test. Indented lines count only after the "install: " line, and
  // reading stops at the first "uninstall: " line. An unopened file yields no lines, which the
  // first test reports.
  while (std::getline(in, line)) {
    if (line.rfind("install: ", 0) == 0) inside = true;
    else if (line.rfind("uninstall: ", 0) == 0) break;
    else if (inside && line.rfind("  ", 0) == 0) lines.push_back(line.substr(2));
  }
  return lines;
}

std::string InstallDir() { return std::string("C:\\Program Files\\") + ProductFolder; }
std::string UninstallKey() {
  return std::string("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + ProductName;
}

// The text between start and the next " (" (sizes, types) or the line's end.
std::string Field(const std::string& line, const std::string& start) {
  // The line must begin with start. With no " (" the rest is kept whole, so "created file C:\a.txt
  // (12)" gives "C:\a.txt".
  std::string rest = line.substr(start.size());
  return rest.substr(0, rest.find(" ("));
}

TEST(DemoReport, ListsExactlyTheInstalledFilesAndShortcutFiles) {
  std::vector<std::string> lines = InstallLines();
  ASSERT_FALSE(lines.empty()) << "no install section in " << RunsPath("demo/report.txt");
  std::string group = std::string("Start Menu\\Programs\\") + ProductFolder + "\\" + GroupSubfolder + "\\";
  std::set<std::string> expected;
  for (const char* name : InstalledFiles) expected.insert(InstallDir() + "\\" + name);
  std::set<std::string> links = {group + ProductName + ".lnk", group + "Uninstall " + ProductName + ".lnk",
                                 group + ProductName + " Help.lnk", std::string("Desktop\\") + ProductName + ".lnk"};
  std::set<std::string> files, linkFiles;
  uint64_t bytes = 0;
  for (const std::string& line : lines) {
    if (line.rfind("created file ", 0) != 0) continue;
    std::string path = Field(line, "created file ");
    size_t shell = path.find("\\Start Menu\\");
    if (shell == std::string::npos) shell = path.find("\\Desktop\\");
    if (shell != std::string::npos && path.rfind("C:\\users\\", 0) == 0) {
      linkFiles.insert(path.substr(shell + 1));
      continue;
    }
    files.insert(path);
    // stoull reads the digits after " (" and stops at the first non-digit; the sum later gives
    // EstimatedSize.
    bytes += std::stoull(line.substr(line.find(" (") + 2));
  }
  EXPECT_EQ(files, expected);
  EXPECT_EQ(linkFiles, links);

  // The key: every value the installer tests read, and no other.
  std::map<std::string, std::string> values;
  std::string prefix = "created value " + UninstallKey() + ": ";
  for (const std::string& line : lines) {
    if (line.rfind("created value ", 0) != 0) continue;
    // An ASSERT inside the loop ends the whole test at the first value written outside the
    // product's uninstall key.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "a value outside the uninstall key: " << line;
    std::string rest = line.substr(prefix.size());
    size_t equals = rest.find(" = ");
    std::string data = rest.substr(equals + 3);
    // Only the last " (" part is cut, so a number keeps its "(0x...)" form, as in "1
    // (0x00000001)".
    values[rest.substr(0, equals)] = data.substr(0, data.rfind(" ("));
  }
  std::string dir = InstallDir();
  // Bytes round up to whole kilobytes: 1536 bytes give (1536 + 1023) / 1024 = 2.
  std::string kilobytes = std::to_string((bytes + 1023) / 1024);
  // URLInfoAbout and InstallDate are copied from what was read, so the map comparison only
  // requires them to exist; their contents are checked below. EstimatedSize takes its hex digits
  // from the report and checks the decimal part.
  std::map<std::string, std::string> known = {
      {"DisplayName", ProductName},
      {"UninstallString", "\"" + dir + "\\Uninst.exe\""},
      {"QuietUninstallString", "\"" + dir + "\\Uninst.exe\" /VERYSILENT"},
      {"Publisher", "Brenvaldt"},
      {"URLInfoAbout", values["URLInfoAbout"]},
      {"DisplayVersion", ProductVersion},
      {"DisplayIcon", "\"" + dir + "\\Cindervane.exe\",0"},
      {"InstallLocation", dir},
      {"EstimatedSize", kilobytes + " (0x" + values["EstimatedSize"].substr(values["EstimatedSize"].find("0x") + 2)},
      {"InstallDate", values["InstallDate"]},
      {"NoModify", "1 (0x00000001)"},
      {"NoRepair", "1 (0x00000001)"},
  };
  EXPECT_EQ(values, known);
  EXPECT_FALSE(values["URLInfoAbout"].empty());
  EXPECT_EQ(values["InstallDate"].size(), 8u) << values["InstallDate"];

  // Each shortcut, read from the link the setup wrote, points where the installer tests say.
  std::map<std::string, std::string> targets;
  for (const std::string& line : lines) {
    if (line.rfind("created shortcut ", 0) != 0) continue;
    std::string rest = line.substr(std::string("created shortcut ").size());
    size_t arrow = rest.find(" -> ");
    std::string path = rest.substr(0, arrow);
    size_t shell = path.find("\\Start Menu\\");
    if (shell == std::string::npos) shell = path.find("\\Desktop\\");
    // The target is the text after " -> " up to " (". A path in neither shell folder gets shell +
    // 1 == 0 as its start and is keyed by its whole path.
    targets[path.substr(shell + 1)] = Field(rest.substr(arrow), " -> ");
  }
  std::string program = dir + "\\Cindervane.exe";
  std::map<std::string, std::string> knownTargets = {
      {group + ProductName + ".lnk", program},
      {group + "Uninstall " + ProductName + ".lnk", dir + "\\Uninst.exe"},
      {group + ProductName + " Help.lnk", dir + "\\Cindervane.hlp"},
      {std::string("Desktop\\") + ProductName + ".lnk", program},
  };
  EXPECT_EQ(targets, knownTargets);
}

TEST(WineWrittenFiles, TheKeptPrefixsRegistryFilesRead) {
  RegistryFile machine, user;
  std::string error;
  // On failure the reader fills error, which the message shows.
  ASSERT_TRUE(ReadRegistryFile(RunsPath("demo/kept/prefix/system.reg"), &machine, &error)) << error;
  ASSERT_TRUE(ReadRegistryFile(RunsPath("demo/kept/prefix/user.reg"), &user, &error)) << error;
  EXPECT_EQ(machine.root, "REGISTRY\\Machine");
  // The user hive's root continues with the user's security identifier, which begins "S-".
  EXPECT_EQ(user.root.rfind("REGISTRY\\User\\S-", 0), 0u) << user.root;
  // More than a thousand keys shows that the whole machine hive was parsed, not just its start.
  EXPECT_GT(machine.keys.size(), 1000u);
  std::string programFiles;
  for (const RegistryKey& key : machine.keys) {
    if (key.path != "Software\\Microsoft\\Windows\\CurrentVersion") continue;
    for (const RegistryValue& value : key.values)
      if (value.name == "ProgramFilesDir") programFiles = RegistryString(value);
  }
  EXPECT_EQ(programFiles, "C:\\Program Files");
  // The test's uninstall removed the demo's key again.
  for (const RegistryKey& key : machine.keys)
    EXPECT_EQ(key.path.find(std::string("Uninstall\\") + ProductName), std::string::npos) << key.path;
}

TEST(WineWrittenFiles, ALinkSavedByWinesShellReadsBack) {
  // COM is set up only to let Wine's shell write the link. It is shut down again before the reader
  // runs, so the read works on the file's bytes alone.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  link->SetPath(L"C:\\windows\\system32\\notepad.exe");
  link->SetArguments(L"/p \"C:\\a b\\c.txt\"");
  link->SetWorkingDirectory(L"C:\\windows");
  link->SetIconLocation(L"C:\\windows\\system32\\shell32.dll", 3);
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + L"setup-test-reader.lnk";
  // TRUE makes the saved file the object's current file.
  ASSERT_TRUE(SUCCEEDED(file->Save(path.c_str(), TRUE)));
  file->Release();
  link->Release();
  CoUninitialize();

  // The buffer is twice MAX_PATH because a UTF-8 character can take more than one byte.
  char narrow[MAX_PATH * 2];
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
  ShellLink read;
  std::string error;
  ASSERT_TRUE(ReadShellLink(narrow, &read, &error)) << error;
  // The file is removed before the checks, so a failed expectation still leaves no link in the
  // temporary folder.
  DeleteFileW(path.c_str());
  EXPECT_EQ(read.target, "C:\\windows\\system32\\notepad.exe");
  EXPECT_EQ(read.arguments, "/p \"C:\\a b\\c.txt\"");
  EXPECT_EQ(read.workingDir, "C:\\windows");
  EXPECT_EQ(read.iconLocation, "C:\\windows\\system32\\shell32.dll");
  EXPECT_EQ(read.iconIndex, 3);
}

}  // namespace
