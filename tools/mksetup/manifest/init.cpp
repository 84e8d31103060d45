// `mksetup init`: a starter manifest for a folder of files. Every key of the
// manifest table is written with its default and a line saying what it does,
// the files in a stable order, and the result is read back through the same
// checks as `build` before it is written, so that it builds as it stands. The
// product's starter artwork (`mksetup art`) is drawn beside it and named in it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "art/art_files.h"
#include "commands.h"
#include "common/json_text.h"
#include "common/text_codec.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"

namespace fs = std::filesystem;

namespace {

bool EndsWithExe(const std::string& name) {
  return name.size() > 4 && FoldCase(name.substr(name.size() - 4)) == ".EXE";
}

}  // namespace

int RunManifestHelp(std::ostream& out) {
  out << FormatManifestKeys();
  return ExitDone;
}

namespace {

// The product's files as init places them.
struct ProductFiles {
  std::vector<std::string> top;      // right in the folder, beside the main program (in name order)
  std::vector<std::string> samples;  // "Samples/<name>" (in name order)
  std::string main;                  // the main program, taken out of top
  size_t treeFileCount = 0;          // format 2: the files of the whole folder (top and samples unused)
};

// The files: those right in the folder install beside the main program, those
// in its Samples folder go to Samples. Nothing else has a place.
int FindProductFiles(const InitOptions& o, ProductFiles* files, std::ostream& err) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(o.dir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) {
      files->top.push_back(name);
    } else if (entry.is_directory() && FoldCase(name) == FoldCase(SamplesFolderName)) {
      for (const auto& sample : fs::directory_iterator(entry.path(), ec)) {
        if (sample.is_regular_file()) {
          files->samples.push_back(name + "/" + sample.path().filename().string());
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
  std::sort(files->top.begin(), files->top.end());
  std::sort(files->samples.begin(), files->samples.end());
  return ExitDone;
}

// The main program (--main, else the only .exe) and the places of the others.
int ChooseMainProgram(const InitOptions& o, ProductFiles* files, std::ostream& err) {
  std::vector<std::string>& top = files->top;
  files->main = o.main;
  if (files->main.empty()) {
    std::vector<std::string> programs;
    for (const auto& name : top)
      if (EndsWithExe(name)) programs.push_back(name);
    if (programs.size() != 1) {
      err << "mksetup: init: \"" << o.dir << "\" holds " << programs.size()
          << " programs (.exe) beside each other; name the main program with --main\n";
      return ExitUsage;
    }
    files->main = programs[0];
  } else if (std::find(top.begin(), top.end(), files->main) == top.end()) {
    err << "mksetup: init: --main \"" << files->main << "\" is not a file right in \"" << o.dir << "\"\n";
    return ExitUsage;
  }
  top.erase(std::find(top.begin(), top.end(), files->main));
  // Files 2 and 3 install beside the program, 4 and above into Samples.
  if (top.size() > FilesBesideMainProgram) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << top.size()
        << " files beside the main program; a setup installs at most " << FilesBesideMainProgram
        << " there (files 2 and 3): move the others into its Samples folder\n";
    return ExitUsage;
  }
  if (!files->samples.empty() && top.size() < FilesBesideMainProgram) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << top.size()
        << " file(s) beside the main program and a Samples folder; samples begin at file 4, so exactly "
        << FilesBesideMainProgram << " files must stand beside the program\n";
    return ExitUsage;
  }
  // The uninstaller the setup builds takes one of the record's places; the
  // folder's files share the others.
  size_t count = 1 + top.size() + files->samples.size();
  if (count > MaxFiles - 1) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << count << " files (the main program, " << top.size()
        << " beside it and " << files->samples.size() << " in Samples); a setup carries at most " << MaxFiles - 1
        << " of the product's files, besides the uninstaller it builds: move " << count - (MaxFiles - 1)
        << " of them out of the folder\n";
    return ExitUsage;
  }
  return ExitDone;
}

// The record of format 1 holds its file names in code page 1252; a name
// without that form takes format 2, whose table holds any name.
int CheckRecordNames(const InitOptions& o, const ProductFiles& files, std::ostream& err) {
  std::vector<std::string> names = files.top;
  names.insert(names.end(), files.samples.begin(), files.samples.end());
  names.push_back(files.main);
  for (const auto& name : names) {
    std::string ansi, why;
    if (!Utf8ToAnsi(name, &ansi, &why)) {
      err << "mksetup: init: \"" << ShownName((fs::path(o.dir) / fs::u8path(name)).u8string()) << "\" " << why
          << "; a setup of format 1 names its files in that code page only\n";
      return ExitUsage;
    }
  }
  return ExitDone;
}

// The main program of a product of folders: --main (a path in DIR), else the
// only .exe of the whole tree. Its path with '/' between folders.
int FindTreeMainProgram(const InitOptions& o, std::string* main, size_t* fileCount, std::ostream& err) {
  std::error_code ec;
  std::vector<std::string> programs;
  *fileCount = 0;
  for (fs::recursive_directory_iterator it(o.dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    ++*fileCount;
    std::string relative = it->path().lexically_relative(o.dir).generic_string();
    if (EndsWithExe(relative)) programs.push_back(relative);
  }
  if (!o.main.empty()) {
    std::string wanted = fs::path(o.main).generic_string();
    if (!fs::is_regular_file(fs::path(o.dir) / wanted, ec)) {
      err << "mksetup: init: --main \"" << o.main << "\" is not a file in \"" << o.dir << "\"\n";
      return ExitUsage;
    }
    *main = wanted;
    return ExitDone;
  }
  if (programs.size() != 1) {
    err << "mksetup: init: \"" << o.dir << "\" holds " << programs.size()
        << " programs (.exe); name the main program with --main\n";
    return ExitUsage;
  }
  *main = programs[0];
  return ExitDone;
}

// What init writes: the manifest's text and the facts its summary names.
struct StarterManifest {
  std::string name;   // the product's name
  std::string base;   // the manifest's folder, which its paths count from
  size_t fileCount = 0;
  std::string text;
};

// Every key of the table with init's value or its default, then the files.
// treeReason: empty for format 1; else why the folder takes format 2, written
// into the manifest's head.
StarterManifest WriteStarterText(const InitOptions& o, const ProductFiles& found, const std::string& manifestPath,
                                 const std::string& treeReason) {
  const bool tree = o.format == 2;
  StarterManifest starter;
  const std::string& main = found.main;
  std::string program = fs::path(main).filename().string();
  std::string name = o.name.empty() ? program.substr(0, program.size() - (EndsWithExe(program) ? 4 : 0)) : o.name;
  starter.name = name;
  std::string windowClass;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) windowClass += c;
  windowClass += "Window";
  std::string uninstaller = "Uninst.exe";
  for (const auto& file : found.top)
    if (FoldCase(file) == FoldCase(uninstaller)) uninstaller = "Uninst0.exe";
  if (FoldCase(main) == FoldCase(uninstaller)) uninstaller = "Uninst0.exe";

  // Sources count from the manifest's folder.
  fs::path base = fs::absolute(manifestPath).parent_path();
  starter.base = base.string();
  auto source = [&](const std::string& relative) {
    return PathFromManifest((fs::path(o.dir) / relative).string(), base.string());
  };

  // What init knows; every other key keeps the Manifest's default, which is the table's.
  Manifest values;
  values.productName = name;
  values.productFolder = name;
  values.productVersion = o.version;
  values.windowClass = windowClass;
  if (!found.samples.empty()) values.samplesLabel = "samples";
  values.publisherName = o.publisher;
  values.publisherUrl = o.url;
  auto value = [&](const ManifestKey& key) { return ManifestValueToml(values, key); };

  std::ostringstream text;
  text << "# The manifest of " << name << ", written by `mksetup init` for " << TomlString(o.dir) << ".\n"
       << "# Build it with `mksetup build " << fs::path(manifestPath).filename().string()
       << "`; `mksetup manifest-help` tells every key.\n"
       << "# Paths count from this file's folder.\n";
  if (tree) {
    text << "# Format 2: the whole folder, its subfolders with it" << (treeReason.empty() ? "" : " (" + treeReason + ")")
         << ".\nformat = 2\n";
  }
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
    if (key.value.text == &Manifest::windowClass)
      text << "# (guessed from the name: put the real class of your program's main window here)\n";
    bool publisher = here == "publisher";
    // A path's default is no file at all; a publisher's key not given is left out.
    bool given = publisher && !(values.*key.value.text).empty();
    bool commented = key.type() == ManifestKeyType::Path || (publisher && !given);
    if (commented) {
      text << "# " << key.name << " = "
           << (here == "images" ? TomlString(std::string("art/") + key.name +
                                             (std::string(key.name).find("icon") != std::string::npos ? ".ico" : ".bmp"))
               : publisher ? value(key)
                           : TomlString(std::string(key.defaultValue) == "<name>Setup.exe" ? name + "Setup.exe"
                                                                                           : key.defaultValue))
           << "  (default: " << (key.defaultValue[0] == '\0' ? "none" : key.defaultValue) << ")\n";
    } else {
      text << key.name << " = " << value(key) << "\n";
    }
  }
  if (tree) {
    std::string uninstallerName = DefaultUninstallerName;
    std::error_code ec;
    if (fs::exists(fs::path(o.dir) / uninstallerName, ec)) uninstallerName = "Uninst0.exe";
    text << "\n# The product's folder, installed whole with its empty folders.\n"
         << "[[tree]]\nsource = " << TomlString(PathFromManifest(o.dir, base.string())) << "\n"
         << "dest = \"\"\nempty_folders = true\n"
         << "\n# The main program: started at the end and by the shortcuts.\n"
         << "[[file]]\ndest = " << TomlString(main) << "\nrole = \"main\"\n";
    starter.fileCount = found.treeFileCount + 1;  // the tree's files and the uninstaller
    starter.text = text.str();
    // The uninstaller the setup builds, named in [product].
    std::string problem;
    SetManifestTableKeys(&starter.text, "product", {{"uninstaller", TomlString(uninstallerName)}}, &problem);
    return starter;
  }
  text << "\n# The files: file 0 is the uninstaller, which the setup builds at install time; file 1 the\n"
       << "# main program; files 2 and 3 install beside it, files 4 and above into Samples.\n";
  std::vector<std::pair<std::string, std::string>> files = {{uninstaller, ""}, {main, source(main)}};
  for (const auto& file : found.top) files.emplace_back(file, source(file));
  for (const auto& file : found.samples) files.emplace_back(file.substr(file.find('/') + 1), source(file));
  for (size_t i = 0; i < files.size(); ++i) {
    text << "\n[[files]]";
    if (i == 0) text << "  # the uninstaller";
    if (i == 1) text << "  # the main program";
    if (i == SamplesFirstIndex) text << "  # from here on: the Samples folder";
    text << "\nname = " << TomlString(files[i].first) << "\n";
    if (!files[i].second.empty()) text << "source = " << TomlString(files[i].second) << "\n";
  }
  starter.fileCount = files.size();
  starter.text = text.str();
  return starter;
}

// What init writes must build: the same checks as `build`, before writing.
// The manifest exists only in memory yet, so its problems name keys, not lines.
bool StarterBuilds(const InitOptions& o, const StarterManifest& starter, const std::string& manifestPath,
                   std::ostream& err) {
  try {
    CheckManifest(ParseManifest(starter.text, manifestPath, starter.base));
  } catch (const ManifestError& e) {
    err << "mksetup: init: the manifest for \"" << o.dir << "\" would not build:\n";
    for (const auto& problem : e.problems()) {
      std::string text = problem;
      if (text.compare(0, manifestPath.size(), manifestPath) == 0) {
        size_t after = text.find(": ", manifestPath.size());
        if (after != std::string::npos) text = text.substr(after + 2);
      }
      err << "mksetup: " << text << "\n";
    }
    err << "mksetup: change --name, --publisher or --version, or rename the files\n";
    return false;
  }
  return true;
}

// The product's starter artwork, drawn and named in the manifest's [images];
// nothing is written yet.
int DrawStarterArt(const InitOptions& o, const std::string& artDir, StarterManifest* starter,
                   std::vector<ArtPicture>* pictures, std::ostream& err) {
  if (int code = DrawArtFor("init", starter->name, o.publisher, Manifest().backgroundColor, pictures, err);
      code != ExitDone) {
    err << "mksetup: init: --no-art writes the manifest without artwork\n";
    return code;
  }
  std::string problem;
  if (!SetManifestTableKeys(&starter->text, "images", ArtImageValues(artDir, *pictures, starter->base), &problem)) {
    err << "mksetup: init: " << problem << "\n";
    return ExitFailed;
  }
  return ExitDone;
}

// Writes the drawn pictures beside the manifest, refusing to replace others,
// and checks the manifest again with them.
int WriteStarterArt(const InitOptions& o, const std::string& artDir, const std::vector<ArtPicture>& pictures,
                    const StarterManifest& starter, const std::string& manifestPath, WrittenArt* art,
                    std::ostream& err) {
  std::vector<std::string> existing = ConflictingArtFiles(artDir, pictures);
  if (!existing.empty()) {
    err << "mksetup: init: \"" << existing[0]
        << "\" exists with another picture; init does not overwrite artwork (--no-art draws none)\n";
    return ExitFailed;
  }
  std::string problem;
  if (!WriteArtFiles(artDir, pictures, art, &problem)) {
    err << "mksetup: init: " << problem << "\n";
    return ExitFailed;
  }
  if (!StarterBuilds(o, starter, manifestPath, err)) {
    RemoveArtFiles(*art);
    return ExitUsage;
  }
  return ExitDone;
}

// The manifest at path, when there is one; a file that cannot be read counts
// as one that differs.
bool ReadExistingManifest(const std::string& path, std::string* text) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = in ? bytes.str() : std::string();
  return true;
}

}  // namespace

int RunInit(const InitOptions& o, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_directory(o.dir, ec)) {
    err << "mksetup: init: \"" << o.dir << "\" is not a folder\n";
    return ExitUsage;
  }
  std::string manifestPath = o.output.empty() ? "manifest.toml" : o.output;
  // A manifest that is there already is left as it is: init run again with
  // the same arguments finds it unchanged; one that differs is refused, and
  // then that is all init says.
  std::string existing;
  bool exists = ReadExistingManifest(manifestPath, &existing);
  std::ostringstream held;
  std::ostream& say = exists ? held : err;
  auto refuseExisting = [&]() {
    err << "mksetup: init: \"" << manifestPath << "\" exists; init does not overwrite a manifest\n";
    return ExitFailed;
  };

  ProductFiles found;
  InitOptions chosen = o;
  std::string treeReason;
  int code = ExitDone;
  if (o.format != 2) {
    // Format 1 when the folder fits it; the reason it does not, else.
    std::ostringstream unfit;
    std::ostream& fit = o.format == 1 ? say : unfit;
    code = FindProductFiles(o, &found, fit);
    if (code == ExitDone) code = ChooseMainProgram(o, &found, fit);
    if (code == ExitDone) code = CheckRecordNames(o, found, fit);
    if (code != ExitDone && o.format == 0) {
      treeReason = unfit.str();
      const std::string prefix = "mksetup: init: ";
      if (treeReason.compare(0, prefix.size(), prefix) == 0) treeReason.erase(0, prefix.size());
      while (!treeReason.empty() && treeReason.back() == '\n') treeReason.pop_back();
      chosen.format = 2;
      code = ExitDone;
    }
  }
  if (code == ExitDone && chosen.format == 2) {
    found = ProductFiles();
    code = FindTreeMainProgram(o, &found.main, &found.treeFileCount, say);
  }
  if (code != ExitDone) return exists ? refuseExisting() : code;
  if (chosen.format == 2) {
    say << "mksetup: init: format 2 (a file table)"
        << (treeReason.empty() ? std::string(": --format 2") : ": " + treeReason) << "\n";
  }
  StarterManifest starter = WriteStarterText(chosen, found, manifestPath, treeReason);
  if (!StarterBuilds(o, starter, manifestPath, say)) return exists ? refuseExisting() : ExitUsage;

  // The artwork goes into art beside the manifest; the manifest names it, and
  // is checked again with it.
  std::string artDir = (fs::path(starter.base) / "art").string();
  std::vector<ArtPicture> pictures;
  bool drawsArt = o.art && ArtAvailable();
  if (o.art && !drawsArt) {
    say << "mksetup: init: this mksetup draws no artwork; the manifest leaves the images to the bundled ones "
           "(`mksetup art` on Linux draws them)\n";
  } else if (drawsArt) {
    code = DrawStarterArt(o, artDir, &starter, &pictures, say);
    if (code != ExitDone) return exists ? refuseExisting() : code;
  }
  if (exists && starter.text != existing) return refuseExisting();
  err << held.str();

  WrittenArt art;
  if (drawsArt) {
    code = WriteStarterArt(o, artDir, pictures, starter, manifestPath, &art, err);
    if (code != ExitDone) return code;
  }
  if (exists) {
    out << "unchanged " << manifestPath;
  } else {
    std::ofstream file(manifestPath, std::ios::binary);
    file << starter.text;
    file.close();
    if (!file) {
      err << "mksetup: init: cannot write \"" << manifestPath << "\"\n";
      fs::remove(manifestPath, ec);
      RemoveArtFiles(art);
      return ExitFailed;
    }
    out << "wrote " << manifestPath;
  }
  out << ": " << starter.fileCount << " files, main program " << found.main;
  if (!art.files.empty() || (exists && drawsArt))
    out << "; artwork in " << PathFromManifest(artDir, fs::current_path().string()) << "/";
  out << "\n";
  return ExitDone;
}
