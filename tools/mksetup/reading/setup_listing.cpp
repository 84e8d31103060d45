// `mksetup list` and `mksetup extract`: a setup's entries and the files they
// install as.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "packaging/bitmap_facts.h"
#include "commands.h"
#include "common/json_text.h"
#include "manifest/manifest.h"
#include "common/progress.h"
#include "reading/setup_pictures.h"
#include "reading/setup_reader.h"
#include "reading/setup_table.h"
#include "startup/install_table.h"
#include "common/text_codec.h"

namespace fs = std::filesystem;

namespace {

// Any kind other than Stored or Inline prints as "compressed"; ReadSetup has already folded the
// other kinds into Compressed.
const char* KindName(uint8_t kind) {
  return kind == Stored ? "stored" : kind == Inline ? "inline" : "compressed";
}

// What the setup installs, worked out by the runtime's own rules under an
// empty installation folder, so that each path is relative to it.
const InstallTable& TableOf(const SetupContents& setup) {
  // One static table is rebuilt on every call, so a reference from an earlier call sees the latest
  // build; every caller passes the same setup, so the content does not change.
  static InstallTable table;
  BuildInstallTable(setup.programRecord, "", &table);
  // Without a record the table was planned from an empty programRecord, so its file and shortcut
  // counts are zeroed to list nothing.
  if (!setup.recordFound) table.fileCount = table.shortcutCount = 0;
  return table;
}

// An installed path of the table as "Samples/Tiny.txt"; "" for a file the
// table cannot place.
std::string RelativePath(const InstallTable& table, int index) {
  // Covers the -1 that FileIndexOfEntry gives for entries that are not files, indexes past the
  // plan, and files the plan refused.
  if (index < 0 || index >= table.fileCount || table.files[index].status != PlannedFileStatus::Ready) return "";
  // Skipping the first character drops the backslash the empty folder leaves, so
  // "\Samples\Tiny.txt" becomes "Samples/Tiny.txt".
  std::string path = table.files[index].path + 1;  // after the empty folder's backslash
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

const char* ShortcutFolderName(ShortcutKind kind) {
  // Every kind other than Programs and Desktop is named "Startup".
  return kind == ShortcutPrograms ? "Programs" : kind == ShortcutDesktop ? "Desktop" : "Startup";
}

// "Programs\Brenvaldt\Cindervane\Cindervane" and the like: where the link goes.
std::string LinkPlace(const InstallTable& table, const PlannedShortcut& s) {
  std::string place = ShortcutFolderName(s.kind);
  // Only Programs links go under the product folder and group subfolder; an empty name is skipped
  // so no doubled backslash appears.
  if (s.kind == ShortcutPrograms) {
    if (table.productFolder[0] != '\0') place += std::string("\\") + table.productFolder;
    if (table.groupSubfolder[0] != '\0') place += std::string("\\") + table.groupSubfolder;
  }
  return place + "\\" + s.name;
}

// A format-1 setup's links, worked out from its record, as a JSON member.
void ListRecordShortcutsJson(const SetupContents& setup, std::ostream& out) {
  // Used only for setups that are not format 2; without a record the count is 0 and the member is
  // an empty array.
  const InstallTable& table = TableOf(setup);
  out << ", \"shortcuts\": [";
  for (int i = 0; i < table.shortcutCount; ++i) {
    const PlannedShortcut& sc = table.shortcuts[i];
    // The first element is preceded by a newline and indent, each later one by a comma as well;
    // the target is "" when the plan cannot place the file.
    out << (i ? ",\n  " : "\n  ") << "{\"folder\": \"" << ShortcutFolderName(sc.kind)
        << "\", \"link\": " << JsonString(AnsiToUtf8(LinkPlace(table, sc)) + ".lnk")
        << ", \"target\": " << JsonString(AnsiToUtf8(RelativePath(table, sc.target)))
        << ", \"arguments\": " << JsonString(AnsiToUtf8(sc.arguments)) << ", \"icon\": " << sc.icon << "}";
  }
  // The closing bracket goes on its own line only when at least one link was written.
  out << (table.shortcutCount ? "\n]" : "]");
}

// Where a table's link goes, in UTF-8: "Programs\Brenvaldt\App" and the like,
// as a record's links (the product's group holds the Programs ones).
std::string TableLinkPlace(const InstallTable& table, const TableShortcut& s) {
  // The planned link is left with an empty name, so LinkPlace returns the folder ending in a
  // backslash and the table's UTF-8 name is appended after conversion; Programs, product folder
  // "Brenvaldt" and name "App" give "Programs\Brenvaldt\App".
  PlannedShortcut planned = {};
  planned.kind = s.where == ShortcutPlace::Startup   ? ShortcutStartup
                 : s.where == ShortcutPlace::Desktop ? ShortcutDesktop
                                                     : ShortcutPrograms;
  // The record's folder names are ANSI, the table's names UTF-8.
  return AnsiToUtf8(LinkPlace(table, planned)) + s.name;
}

// The installed path a table's link starts: a file row's, or the uninstaller's.
std::string TableLinkTarget(const SetupContents& setup, const SetupTable& table, const TableShortcut& s) {
  // NoIndex marks a link to the uninstaller, which is record file 0; without record names the
  // target is "".
  if (s.target != NoIndex) return table.FilePath(s.target);
  return setup.record.fileNames.empty() ? "" : AnsiToUtf8(setup.record.fileNames[0]);
}

std::string Hex8(uint32_t value) {
  char text[16];
  // Always eight upper-case digits, zero-padded: 0x1A2B gives "00001A2B".
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The table's folders, files and links as JSON members, after the entries.
void ListTableJson(const SetupContents& setup, const SetupTable& table, std::ostream& out) {
  const FileTableView& view = table.View();
  // The planned table is used only for the Programs folder names of the links.
  const InstallTable& planned = TableOf(setup);
  out << ", \"format\": 2, \"payload\": " << view.payloadSize << ", \"folders\": [";
  // Folder 0 is not listed: parent chains end at it and ListTableText counts one folder fewer, so
  // the separator test starts at 1.
  for (uint32_t i = 1; i < view.folderCount; ++i) {
    TableFolder f = TableFolderAt(view, i);
    out << (i > 1 ? ",\n  " : "\n  ") << "{\"path\": " << JsonString(table.FolderPath(i))
        << ", \"attributes\": " << f.attributes << ", \"keep\": " << ((f.flags & FolderKeep) ? "true" : "false")
        << "}";
  }
  out << (view.folderCount > 1 ? "\n]" : "]") << ", \"files\": [";
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    TableFile f = TableFileAt(view, i);
    // The CRC is written as a quoted hex string rather than a JSON number.
    out << (i ? ",\n  " : "\n  ") << "{\"path\": " << JsonString(table.FilePath(i)) << ", \"size\": " << f.size
        << ", \"kind\": \"" << RowKindName(f.kind) << "\", \"crc\": \"" << Hex8(f.crc) << "\", \"offset\": " << f.offset
        << ", \"packed\": " << f.packedSize << ", \"attributes\": " << f.attributes << ", \"role\": \""
        << FileRoleName(f.role) << "\"}";
  }
  out << (view.fileCount ? "\n]" : "]") << ", \"shortcuts\": [";
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    TableShortcut s = TableShortcutAt(view, i);
    out << (i ? ",\n  " : "\n  ") << "{\"folder\": \"" << ShortcutPlaceName(s.where)
        << "\", \"link\": " << JsonString(TableLinkPlace(planned, s) + ".lnk")
        << ", \"target\": " << JsonString(TableLinkTarget(setup, table, s))
        << ", \"arguments\": " << JsonString(s.arguments) << ", \"icon\": " << s.iconIndex << "}";
  }
  out << (view.shortcutCount ? "\n]" : "]");
}

// The table's folders, files and links as lines, after the entries.
void ListTableText(const SetupContents& setup, const SetupTable& table, std::ostream& out) {
  const FileTableView& view = table.View();
  const InstallTable& planned = TableOf(setup);
  // The shared-row count is reported only when nonzero, with "file" or "files" to match.
  uint32_t shared = table.SharedRows();
  out << "file table: " << view.folderCount - 1 << " folders, " << view.fileCount << " files, " << view.shortcutCount
      << " shortcuts; PAYLOAD " << view.payloadSize << " bytes";
  if (shared > 0) out << "; " << shared << " file" << (shared == 1 ? "" : "s") << " stored once with an earlier one";
  out << "\n";
  for (uint32_t i = 1; i < view.folderCount; ++i)
    out << "folder   " << table.FolderPath(i) << "/"
        << ((TableFolderAt(view, i).flags & FolderKeep) ? "  [kept on uninstall]" : "") << "\n";
  char line[64];
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    TableFile f = TableFileAt(view, i);
    // Size, kind and CRC go in fixed-width columns in the buffer; the path and role are appended
    // outside it so long paths are never cut.
    std::snprintf(line, sizeof line, "file     %10u %-6s %08X  ", f.size, RowKindName(f.kind), f.crc);
    std::string role = FileRoleName(f.role);
    // An empty role name adds no bracket.
    out << line << table.FilePath(i) << (role.empty() ? "" : "  [" + role + "]") << "\n";
  }
  for (uint32_t i = 0; i < view.shortcutCount; ++i) {
    TableShortcut s = TableShortcutAt(view, i);
    std::string arguments = s.arguments;
    // Arguments follow the target after one space, and only when present.
    out << "shortcut " << TableLinkPlace(planned, s) << " -> " << TableLinkTarget(setup, table, s)
        << (arguments.empty() ? "" : " " + arguments) << "\n";
  }
}

// Every component of a table path checked by the name rules again, just
// before a write: "" when all pass, else what is wrong with the first that fails.
std::string TablePathProblem(const FileTableView& view, uint32_t folder, const char* name) {
  // The checked names are the given one, then each ancestor folder's up to folder 0; a parent
  // outside the folder count also ends the walk. A file "Tiny.txt" in folder 2 "Samples", whose
  // parent is 0, checks "Tiny.txt" and then "Samples".
  std::vector<const char*> names = {name};
  for (uint32_t at = folder; at != 0 && at < view.folderCount; at = TableFolderAt(view, at).parent)
    names.push_back(TableFolderAt(view, at).name);
  for (const char* component : names) {
    NameFault fault = CheckTableName(component, std::strlen(component));
    // The message quotes the failing component as JSON, followed by the fault's text.
    if (fault != NameFault::None) return "the name " + JsonString(component) + " " + NameFaultText(fault);
  }
  return "";
}

}  // namespace

int RunList(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  // false: the record is not required, so a setup without one still lists its entries.
  if (!ReadSetupFor(path, false, &setup, err)) return ExitFailed;
  // A format-2 setup lists its table after the entries; one whose table is
  // refused still lists its entries, and fails.
  const bool formatTwo = IsFormatTwo(setup);
  SetupTable table2;
  std::string tableError;
  // The table is loaded only for format 2, so tableRead is false for every other setup.
  const bool tableRead = formatTwo && table2.Load(setup, &tableError);
  if (formatTwo && !tableRead) err << "mksetup: " << path << ": " << tableError << "\n";
  // The exit status is fixed here but output continues, so a refused table still lists the entries
  // and then fails.
  const int done = formatTwo && !tableRead ? ExitFailed : ExitDone;
  if (json) {
    out << "{\"setup\": " << JsonString(path) << ", \"size\": " << setup.fileSize << ", \"entries\": [";
    for (size_t k = 0; k < setup.entries.size(); ++k) {
      const SetupEntry& e = setup.entries[k];
      out << (k ? ",\n  " : "\n  ") << "{\"name\": " << JsonString(e.name) << ", \"kind\": \"" << KindName(e.kind)
          << "\", \"mask\": " << static_cast<int>(e.mask) << ", \"offset\": " << e.offset
          << ", \"stored\": " << e.storedSize << ", \"unpacked\": " << e.unpackedSize << ", \"ratio\": ";
      // An empty entry gets null to avoid dividing by zero; otherwise 300 stored of 1200 unpacked
      // prints 0.2500.
      if (e.unpackedSize == 0) {
        out << "null";
      } else {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.4f", static_cast<double>(e.storedSize) / e.unpackedSize);
        out << ratio;
      }
      std::string file = FileNameOfEntry(setup, e.name);
      // A nonempty name means FileIndexOfEntry found a valid index, so the cast to size_t never
      // sees -1.
      if (!file.empty()) {
        int index = FileIndexOfEntry(e.name);
        out << ", \"file\": " << JsonString(AnsiToUtf8(file)) << ", \"folder\": \""
            << FolderOf(static_cast<size_t>(index)) << "\"";
      }
      out << "}";
    }
    out << "\n]";
    // A format-2 setup lists its table, any other its record's links; a format-2 setup whose table
    // was refused lists neither.
    if (tableRead) {
      ListTableJson(setup, table2, out);
    } else if (!formatTwo) {
      ListRecordShortcutsJson(setup, out);
    }
    // The signature object appears only when a certificate table was found.
    if (setup.certificateSize != 0)
      out << ", \"signature\": {\"table_offset\": " << setup.certificateOffset << ", \"table_size\": "
          << setup.certificateSize << ", \"archive_end\": " << setup.archiveEnd << "}";
    out << "}\n";
    return done;
  }
  out << path << ": " << setup.entries.size() << " entries, " << setup.fileSize << " bytes\n";
  char line[256];
  std::snprintf(line, sizeof line, "%3s  %-15s %-10s %4s %10s %10s %10s %7s  %s\n", "#", "entry", "kind", "mask",
                "offset", "stored", "unpacked", "ratio", "installs as");
  out << line;
  // The installs-as column is planned from the record for every format, and stays empty without
  // one.
  const InstallTable& table = TableOf(setup);
  for (size_t k = 0; k < setup.entries.size(); ++k) {
    const SetupEntry& e = setup.entries[k];
    std::string installs = AnsiToUtf8(RelativePath(table, FileIndexOfEntry(e.name)));
    // The mask prints as two hex digits, and the ratio column comes from Percent rather than the
    // JSON's fraction.
    std::snprintf(line, sizeof line, "%3zu  %-15s %-10s 0x%02X %10u %10u %10u %7s  %s\n", k, e.name.c_str(),
                  KindName(e.kind), e.mask, e.offset, e.storedSize, e.unpackedSize,
                  Percent(e.storedSize, e.unpackedSize).c_str(), installs.c_str());
    out << line;
  }
  bool presigned = false;
  // The uninstaller line says whether the setup carries a signed uninstaller entry or builds one
  // when installed.
  for (const auto& e : setup.entries) presigned = presigned || e.name == PresignedUninstallerEntryName;
  if (setup.recordFound && !setup.record.fileNames.empty())
    out << "file 0 \"" << AnsiToUtf8(setup.record.fileNames[0]) << "\" is the uninstaller, "
        << (presigned ? "the signed entry UNINSTALLER\n" : "built at install time from MAIN and the images\n");
  if (tableRead) ListTableText(setup, table2, out);
  // Record-planned links are printed only for setups that are not format 2, whose links
  // ListTableText already gave.
  for (int i = 0; i < (formatTwo ? 0 : table.shortcutCount); ++i) {
    const PlannedShortcut& sc = table.shortcuts[i];
    out << "shortcut " << AnsiToUtf8(LinkPlace(table, sc)) << " -> " << AnsiToUtf8(RelativePath(table, sc.target))
        << (sc.arguments[0] != '\0' ? std::string(" ") + AnsiToUtf8(sc.arguments) : "") << "\n";
  }
  // SignatureLine is empty for an unsigned setup, so nothing is printed then.
  if (std::string line = SignatureLine(setup); !line.empty()) out << line << "\n";
  return done;
}

int RunExtract(const std::string& path, const std::string& dir, const std::vector<std::string>& names,
               std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, false, &setup, err)) return ExitFailed;
  // What to write: (entry, path relative to dir).
  std::vector<std::pair<std::string, std::string>> plan;
  // Every refusal is collected here and printed at the end; writing goes on past them, but any one
  // makes the exit status a failure.
  std::vector<std::string> problems;
  // A format-2 setup's files are its table's rows: FILETABLE and PAYLOAD are
  // no files of their own.
  const bool formatTwo = IsFormatTwo(setup);
  SetupTable table2;
  std::string tableError;
  const bool tableRead = formatTwo && table2.Load(setup, &tableError);
  // A refused table leaves rowCount at 0, so no rows are written.
  if (formatTwo && !tableRead) problems.push_back(tableError);
  auto isTableEntry = [&](const SetupEntry& e) {
    return formatTwo && (e.name == FileTableEntryName || e.name == PayloadEntryName);
  };
  std::vector<uint32_t> rowsWanted;
  const uint32_t rowCount = tableRead ? table2.View().fileCount : 0;
  auto relativePathOf = [&](const SetupEntry& e) -> std::string {
    int index = FileIndexOfEntry(e.name);
    // FileIndexOfEntry never gives 0, since a leading zero is refused, so this covers every
    // "File<i>" entry.
    if (index > 0) {
      std::string file = FileNameOfEntry(setup, e.name);
      if (file.empty()) {
        problems.push_back("entry " + e.name + " has no file name in the record");
        return "";
      }
      // Names come from the file; one that is not a plain file name would
      // write outside the folder.
      if (std::string why = WindowsNameProblem(file); !why.empty()) {
        problems.push_back("entry " + e.name + ": the record's name \"" + AnsiToUtf8(file) +
                           "\" is not a plain file name (" + why + "); not written");
        return "";
      }
      // The record's name is placed under its folder by InstalledPathOf and converted to UTF-8 for
      // the file system.
      return AnsiToUtf8(InstalledPathOf(file, static_cast<size_t>(index)));
    }
    // MAIN, the signed uninstaller and each background image get fixed file names; every other
    // entry is refused.
    if (e.name == MainEntryName) return e.name + ".exe";
    if (e.name == PresignedUninstallerEntryName) return "UNINSTALLER.exe";
    for (const char* image : BackgroundImageNames)
      if (e.name == image) return e.name + ".bmp";
    problems.push_back("entry \"" + e.name + "\" is not one of a setup's; not written");
    return "";
  };
  // The pictures the build wrote into MAIN, named as a manifest names them.
  std::vector<SetupPicture> pictures = ReadSetupPictures(setup);
  std::vector<const SetupPicture*> picturesWanted;
  // With no names the whole setup is written: every table row, every entry except MAIN, inline
  // ones and the table's own entries, and every picture.
  if (names.empty()) {
    for (uint32_t i = 0; i < rowCount; ++i) rowsWanted.push_back(i);
    for (const auto& e : setup.entries)
      if (e.name != MainEntryName && e.kind != Inline && !isTableEntry(e)) {
        std::string rel = relativePathOf(e);
        if (!rel.empty()) plan.emplace_back(e.name, rel);
      }
    for (const auto& picture : pictures) picturesWanted.push_back(&picture);
  } else {
    // Each name is tried as a picture, then as table rows, then as an entry; the first that
    // matches is used and the later ones are not tried.
    for (const auto& wanted : names) {
      const SetupPicture* picture = nullptr;
      for (const auto& candidate : pictures)
        if (FoldCase(wanted) == FoldCase(candidate.key) || FoldCase(wanted) == FoldCase(candidate.fileName))
          picture = &candidate;
      if (picture != nullptr) {
        picturesWanted.push_back(picture);
        continue;
      }
      // A table row by its installed path (either slash) or its name.
      std::string wantedPath = wanted;
      for (char& c : wantedPath)
        if (c == '\\') c = '/';
      bool rowFound = false;
      // Every matching row is taken, so a bare name shared by rows in several folders selects all
      // of them.
      for (uint32_t i = 0; i < rowCount; ++i)
        if (FoldName(table2.FilePath(i)) == FoldName(wantedPath) ||
            FoldName(TableFileAt(table2.View(), i).name) == FoldName(wanted)) {
          rowsWanted.push_back(i);
          rowFound = true;
        }
      if (rowFound) continue;
      const SetupEntry* match = nullptr;
      // The first entry matching by entry name, record file name or installed path is used.
      for (const auto& e : setup.entries) {
        std::string file = FileNameOfEntry(setup, e.name);
        int index = FileIndexOfEntry(e.name);
        std::string installed = file.empty() ? "" : AnsiToUtf8(InstalledPathOf(file, static_cast<size_t>(index)));
        if (FoldCase(e.name) == FoldCase(wanted) || (!file.empty() && (FoldCase(AnsiToUtf8(file)) == FoldCase(wanted) ||
                                                                       FoldCase(installed) == FoldCase(wanted)))) {
          match = &e;
          break;
        }
      }
      // Inline entries and the table's own entries are reported as not found rather than written.
      if (match == nullptr || match->kind == Inline || isTableEntry(*match)) {
        problems.push_back("no entry or file named \"" + wanted + "\"");
        continue;
      }
      std::string rel = relativePathOf(*match);
      if (!rel.empty()) plan.emplace_back(match->name, rel);
    }
  }
  // Two things written to one name would leave only the second: a file the
  // record names "side.bmp" and the side picture, say.
  std::vector<std::string> written;
  // FoldName makes names that differ only as it folds them collide; the first claimant keeps the
  // name, in the order entries, table rows, pictures.
  auto claim = [&](const std::string& what, const std::string& rel) {
    for (const auto& other : written)
      if (FoldName(other) == FoldName(rel)) {
        problems.push_back(what + " would be written to " + rel + ", which another one takes; not written");
        return false;
      }
    written.push_back(rel);
    return true;
  };
  auto archive = std::make_unique<ArchiveReader>();
  // The archive is opened once for all entries and rows; if that fails, each is reported as a
  // problem, while pictures, already in memory, are still written.
  bool opened = OpenInputArchive(*archive, path.c_str());
  for (const auto& [entry, rel] : plan) {
    if (!claim("entry " + entry, rel)) continue;
    fs::path target = fs::path(dir) / fs::u8path(rel);
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up when the extraction fails.
    fs::create_directories(target.parent_path(), ec);
    if (!opened || ExtractEntry(*archive, entry.c_str(), target.string().c_str()).status != TransferStatus::Done) {
      problems.push_back("entry " + entry + " could not be written to " + target.string());
      continue;
    }
    out << target.string() << "\n";
  }
  // The table's folders (every one, also the empty ones, when the whole tree
  // is written), then its rows; each path's names are checked again first.
  const FileTableView& view = table2.View();
  // Folders are made only when the whole tree is written and the table was read, so empty folders
  // exist in the output too.
  for (uint32_t i = 1; names.empty() && i < (tableRead ? view.folderCount : 0); ++i) {
    TableFolder folder = TableFolderAt(view, i);
    // A folder's own name is checked along with its ancestors' names.
    if (std::string why = TablePathProblem(view, folder.parent, folder.name); !why.empty()) {
      problems.push_back("folder " + JsonString(table2.FolderPath(i)) + ": " + why + "; not written");
      continue;
    }
    std::error_code ec;
    fs::create_directories(fs::path(dir) / fs::u8path(table2.FolderPath(i)), ec);
  }
  // A row asked for twice appears twice here; claim refuses the second copy and reports it as a
  // problem.
  for (uint32_t i : rowsWanted) {
    TableFile row = TableFileAt(view, i);
    std::string rel = table2.FilePath(i);
    // The names are checked before claim, so a refused path takes no name from a later file.
    if (std::string why = TablePathProblem(view, row.folder, row.name); !why.empty()) {
      problems.push_back("file " + JsonString(rel) + ": " + why + "; not written");
      continue;
    }
    if (!claim("file " + rel, rel)) continue;
    fs::path target = fs::path(dir) / fs::u8path(rel);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Without an open archive the row is reported with the Refused status text.
    TransferStatus status =
        opened ? ExtractTableRow(*archive, row, target.string().c_str()).status : TransferStatus::Refused;
    if (status != TransferStatus::Done) {
      problems.push_back("file " + JsonString(rel) + ": " + TransferStatusText(status) + " " + target.string());
      continue;
    }
    out << target.string() << "\n";
  }
  // The archive is closed before the pictures, which need only their bytes.
  CloseArchive(*archive);
  for (const SetupPicture* picture : picturesWanted) {
    if (!claim("the picture " + picture->key, picture->fileName)) continue;
    fs::path target = fs::path(dir) / picture->fileName;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // The file is truncated first; a failed open leaves the stream failed, so flush reports it
    // like a failed write.
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(picture->bytes.data()), static_cast<std::streamsize>(picture->bytes.size()));
    if (!file.flush()) {
      problems.push_back("the picture " + picture->key + " could not be written to " + target.string());
      continue;
    }
    out << target.string() << "\n";
  }
  // The problems are printed after every path that was written.
  for (const auto& text : problems) err << "mksetup: " << path << ": " << text << "\n";
  return problems.empty() ? ExitDone : ExitFailed;
}
