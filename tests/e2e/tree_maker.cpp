// Writes both versions of the tree tests' product (tests/e2e/tree_source.h)
// for the fixture that packages them:
//
//   tree_maker FOLDER FILES
//
// FOLDER (a host path) gets v1 and v2, each with FILES ordinary files beside
// the named ones. Exit code 0, or 1 when something could not be written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/wine_host.h"
#include "tree_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tree_maker FOLDER FILES\n");
    return 1;
  }
  std::string folder = WindowsPathOf(argv[1]);
  int files = std::atoi(argv[2]);
  CreateDirectoryA(folder.c_str(), nullptr);
  for (int version : {1, 2}) {
    std::string root = folder + "\\v" + std::to_string(version);
    if (!WriteTree(root, version, files)) {
      std::fprintf(stderr, "tree_maker: cannot write %s (error %lu)\n", root.c_str(), GetLastError());
      return 1;
    }
  }
  return 0;
}
