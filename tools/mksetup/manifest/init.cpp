// `mksetup init`: a starter manifest for a folder of files. Every key of the
// manifest table is written with its default and a line saying what it does,
// the files in a stable order, and the result is read back through the same
// checks as `build` before it is written, so that it builds as it stands.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"

namespace fs = std::filesystem;

namespace {

// A TOML basic string of UTF-8 text.
std::string Toml(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool EndsWithExe(const std::string& name) {
  return name.size() > 4 && FoldCase(name.substr(name.size() - 4)) == ".EXE";
}

// A value the key takes when nothing better is known: its default.
std::string DefaultLine(const ManifestKey& key) {
  switch (key.type) {
    case ManifestKeyType::Bool: return key.defaultValue;
    case ManifestKeyType::Titles: return "[]";
    default: return Toml(key.defaultValue);
  }
}

}  // namespace

int RunManifestHelp(std::ostream& out) {
  out << FormatManifestKeys();
  return ExitDone;
}

int RunInit(const InitOptions& o, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_directory(o.dir, ec)) {
    err << "mksetup: init: \"" << o.dir << "\" is not a folder\n";
    return ExitUsage;
  }
  std::string manifestPath = o.output.empty() ? "manifest.toml" : o.output;
  if (fs::exists(manifestPath, ec)) {
    err << "mksetup: init: \"" << manifestPath << "\" exists; init does not overwrite a manifest\n";
    return ExitFailed;
  }

  // The files: those right in the folder install beside the main program, those
  // in its Samples folder go to Samples. Nothing else has a place.
  std::vector<std::string> top, samples;
  for (const auto& entry : fs::directory_iterator(o.dir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) {
      top.push_back(name);
    } else if (entry.is_directory() && FoldCase(name) == FoldCase(SamplesFolderName)) {
      for (const auto& sample : fs::directory_iterator(entry.path(), ec)) {
        if (sample.is_regular_file()) {
          samples.push_back(name + "/" + sample.path().filename().string());
        } else {
          err << "mksetup: init: \"" << sample.path().string()
              << "\" is a folder; the Samples folder holds files only\n";
          return ExitUsage;
        }
      }
    } else {
      err << "mksetup: init: \"" << entry.path().string()
          << "\" is a folder; a setup installs files into the product's folder and its Samples folder only\n";
      return ExitUsage;
    }
  }
  std::sort(top.begin(), top.end());
  std::sort(samples.begin(), samples.end());

  std::string main = o.main;
  if (main.empty()) {
    std::vector<std::string> programs;
    for (const auto& name : top)
      if (EndsWithExe(name)) programs.push_back(name);
    if (programs.size() != 1) {
      err << "mksetup: init: \"" << o.dir << "\" holds " << programs.size()
          << " programs (.exe) beside each other; name the main program with --main\n";
      return ExitUsage;
    }
    main = programs[0];
  } else if (std::find(top.begin(), top.end(), main) == top.end()) {
    err << "mksetup: init: --main \"" << main << "\" is not a file right in \"" << o.dir << "\"\n";
    return ExitUsage;
  }
  top.erase(std::find(top.begin(), top.end(), main));
  // Files 2 and 3 install beside the program, 4 and above into Samples.
  if (top.size() > SamplesFirstIndex - 2) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << top.size()
        << " files beside the main program; a setup installs at most " << SamplesFirstIndex - 2
        << " there (files 2 and 3): move the others into its Samples folder\n";
    return ExitUsage;
  }
  if (!samples.empty() && top.size() < SamplesFirstIndex - 2) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << top.size()
        << " file(s) beside the main program and a Samples folder; samples begin at file 4, so exactly "
        << SamplesFirstIndex - 2 << " files must stand beside the program\n";
    return ExitUsage;
  }

  std::string name = o.name.empty() ? main.substr(0, main.size() - (EndsWithExe(main) ? 4 : 0)) : o.name;
  std::string windowClass;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) windowClass += c;
  windowClass += "Window";
  std::string uninstaller = "Uninst.exe";
  for (const auto& file : top)
    if (FoldCase(file) == FoldCase(uninstaller)) uninstaller = "Uninst0.exe";
  if (FoldCase(main) == FoldCase(uninstaller)) uninstaller = "Uninst0.exe";

  // Sources count from the manifest's folder.
  fs::path base = fs::absolute(manifestPath).parent_path();
  auto source = [&](const std::string& relative) {
    fs::path full = fs::absolute(fs::path(o.dir) / relative).lexically_normal();
    fs::path shown = full.lexically_relative(base);
    // On another drive there is no relative path: the full one serves.
    return (shown.empty() ? full : shown).generic_string();
  };

  auto value = [&](const ManifestKey& key) -> std::string {
    std::string full = ManifestKeyName(key);
    if (full == "product.name" || full == "product.folder") return Toml(name);
    if (full == "product.version") return Toml(o.version);
    if (full == "product.window_class") return Toml(windowClass);
    if (full == "product.samples_label" && !samples.empty()) return Toml("samples");
    return DefaultLine(key);
  };

  std::ostringstream text;
  text << "# The manifest of " << name << ", written by `mksetup init` for " << Toml(o.dir) << ".\n"
       << "# Build it with `mksetup build " << fs::path(manifestPath).filename().string()
       << "`; `mksetup manifest-help` tells every key.\n"
       << "# Paths count from this file's folder.\n";
  std::string section = "-";
  for (size_t i = 0; i < ManifestKeyCount; ++i) {
    const ManifestKey& key = ManifestKeys[i];
    std::string here = key.section;
    if (here == "[files]") break;
    if (here != section) {
      text << "\n";
      if (!here.empty()) text << "[" << here << "]\n";
      section = here;
    }
    text << "# " << key.meaning << "\n";
    if (ManifestKeyName(key) == "product.window_class")
      text << "# (guessed from the name: put the real class of your program's main window here)\n";
    bool commented = key.type == ManifestKeyType::Path;  // the default is no file at all
    if (commented) {
      text << "# " << key.name << " = "
           << (here == "images" ? Toml(std::string("art/") + key.name +
                                       (std::string(key.name).find("icon") != std::string::npos ? ".ico" : ".bmp"))
                                : Toml(std::string(key.defaultValue) == "<name>Setup.exe" ? name + "Setup.exe"
                                                                                          : key.defaultValue))
           << "  (default: " << key.defaultValue << ")\n";
    } else {
      text << key.name << " = " << value(key) << "\n";
    }
  }
  text << "\n# The files: file 0 is the uninstaller, which the setup builds at install time; file 1 the\n"
       << "# main program; files 2 and 3 install beside it, files 4 and above into Samples.\n";
  std::vector<std::pair<std::string, std::string>> files = {{uninstaller, ""}, {main, source(main)}};
  for (const auto& file : top) files.emplace_back(file, source(file));
  for (const auto& file : samples) files.emplace_back(file.substr(file.find('/') + 1), source(file));
  for (size_t i = 0; i < files.size(); ++i) {
    text << "\n[[files]]";
    if (i == 0) text << "  # the uninstaller";
    if (i == 1) text << "  # the main program";
    if (i == SamplesFirstIndex) text << "  # from here on: the Samples folder";
    text << "\nname = " << Toml(files[i].first) << "\n";
    if (!files[i].second.empty()) text << "source = " << Toml(files[i].second) << "\n";
  }

  // What init writes must build: the same checks as `build`, before writing.
  try {
    CheckManifest(ParseManifest(text.str(), manifestPath, base.string()));
  } catch (const ManifestError& e) {
    err << "mksetup: init: the manifest for \"" << o.dir << "\" would not build:\n";
    for (const auto& problem : e.problems()) err << "mksetup: " << problem << "\n";
    err << "mksetup: change --name or --version, or rename the files\n";
    return ExitUsage;
  }
  std::ofstream file(manifestPath, std::ios::binary);
  file << text.str();
  file.close();
  if (!file) {
    err << "mksetup: init: cannot write \"" << manifestPath << "\"\n";
    fs::remove(manifestPath, ec);
    return ExitFailed;
  }
  out << "wrote " << manifestPath << ": " << files.size() << " files, main program " << main << "\n";
  return ExitDone;
}
