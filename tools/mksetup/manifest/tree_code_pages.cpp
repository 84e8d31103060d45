// Which ANSI code pages a format-2 product's names leave out: the build's
// warning that such a setup refuses on the 9x systems of those pages.
#include <string>
#include <vector>

#include "common/code_pages.h"
#include "manifest/product_tree.h"

namespace {

// Paths named in one warning; the rest are counted.
constexpr size_t PathsNamed = 20;

// Every installed path whose own name the warning is about: folders ("bin/"),
// files ("bin/app.exe") and links ("link \"App\""), each with its name.
struct NamedPath {
  std::string name;
  std::string shown;
};

std::vector<NamedPath> NamedPaths(const ProductTree& tree) {
  const FileTableInput& table = tree.table;
  std::vector<std::string> folderPaths(table.folders.size());
  std::vector<NamedPath> paths;
  for (size_t i = 1; i < table.folders.size(); ++i) {
    const TableFolderInput& folder = table.folders[i];
    folderPaths[i] = folderPaths[folder.parent] + folder.name + "/";
    paths.push_back({folder.name, folderPaths[i]});
  }
  for (const TableFileInput& file : table.files) paths.push_back({file.name, folderPaths[file.folder] + file.name});
  for (const TableShortcutInput& link : table.shortcuts) paths.push_back({link.name, "link \"" + link.name + "\""});
  return paths;
}

}  // namespace

std::vector<std::string> CodePageWarnings(const ProductTree& tree) {
  std::vector<NamedPath> paths = NamedPaths(tree);
  std::vector<std::string> warnings;
  for (const AnsiCodePage& page : CheckedCodePages()) {
    std::vector<const NamedPath*> lacking;
    for (const NamedPath& path : paths)
      if (!HasExactForm(page, path.name)) lacking.push_back(&path);
    if (lacking.empty()) continue;
    std::string text = std::to_string(lacking.size()) + (lacking.size() == 1 ? " name has" : " names have") +
                       " no form in code page " + std::to_string(page.number) + " (" + page.name +
                       "): on Windows 95, 98 and Me of that code page the setup refuses to install: ";
    for (size_t i = 0; i < lacking.size() && i < PathsNamed; ++i) text += (i ? ", \"" : "\"") + lacking[i]->shown + "\"";
    if (lacking.size() > PathsNamed) text += " and " + std::to_string(lacking.size() - PathsNamed) + " more";
    warnings.push_back(text);
  }
  return warnings;
}
