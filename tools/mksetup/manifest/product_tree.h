// What a format-2 manifest installs, walked and checked: the file table's
// rows without their data (kinds, ranges and checks are the build's), and
// where each file row's bytes come from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/file_table_writer.h"
#include "manifest/manifest.h"

struct TreeSource {
  std::string path;   // the file to read, in the form SourcePathOf opens
  uint64_t size = 0;
  std::string shown;  // the installed path, '/' between folders, for messages and reports
};

struct ProductTree {
  FileTableInput table;
  std::vector<TreeSource> sources;  // by file row
};

// Walks a format-2 manifest's trees and applies its [[file]] and [[shortcut]]
// rows: the folders parent first, the files grouped by folder in walk order,
// every name and path checked. Problems are added naming the manifest key.
void CheckProductTree(const Manifest& manifest, ProductTree* tree, std::vector<std::string>* problems);

// The names of a checked tree (folders, files, shortcuts) that have no exact
// form in one of the checked ANSI code pages (common/code_pages.h): one
// warning per page that lacks some, naming the installed paths, for the
// build to print. A setup refuses to install on Windows 95, 98 and Me whose
// code page lacks a name; NT-family systems take every name.
std::vector<std::string> CodePageWarnings(const ProductTree& tree);

// A TreeSource's path as the file calls take it. On Windows the path is kept
// as the UTF-8 form of the system's wide path, so that a name outside the
// ANSI code page is read; elsewhere it is the path's own bytes.
std::filesystem::path SourcePathOf(const std::string& path);
