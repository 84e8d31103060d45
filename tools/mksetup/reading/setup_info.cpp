// `mksetup info` and `mksetup winget`: the product a setup installs, from its
// record and its version information.
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "archive/file_table.h"
#include "archive/pe_header.h"
#include "build_config.h"
#include "commands.h"
#include "common/json_text.h"
#include "manifest/manifest.h"
#include "platform/byte_order.h"
#include "reading/setup_pictures.h"
#include "reading/setup_reader.h"
#include "reading/setup_table.h"
#include "common/sha256.h"
#include "common/text_codec.h"
#include "packaging/version_info.h"

namespace fs = std::filesystem;

namespace {

// winget's name for the machine of the setup's image.
std::string ArchitectureOf(const std::string& path) {
  std::vector<uint8_t> head;
  // Reads at most the first 4096 bytes. Anything that does not parse as a PE header, or that names
  // any machine but AMD64, is reported as x86.
  if (!ReadRaw(path, 0, 4096, &head) && head.size() < 0x40) return "x86";
  PeHeaders headers;
  if (ReadPeFileHeader(PeSourceOfBytes(head.data(), head.size()), &headers) != PeFault::None) return "x86";
  return headers.machine == PeMachineAmd64 ? "x64" : "x86";
}

// A format-2 setup's install.scope.
std::string ScopeOf(const TableMarker& marker) {
  std::string scope, defaultScope;
  // ScopeOfMarkerFlags fills in both texts; only the scope is used here.
  ScopeOfMarkerFlags(marker.flags, &scope, &defaultScope);
  return scope;
}

// Whom a format-2 setup installs for, as its manifest says it.
std::string ScopeLine(const TableMarker& marker) {
  std::string scope, defaultScope;
  ScopeOfMarkerFlags(marker.flags, &scope, &defaultScope);
  // The default is named only when the scope is "either", giving "install.scope either,
  // default_scope " followed by that default.
  return "install.scope " + scope + (scope == "either" ? ", default_scope " + defaultScope : "");
}

// A YAML double-quoted string.
std::string Yaml(const std::string& text) { return JsonString(text); }

// The compression a format-2 setup's rows were built with, as the manifest
// names it: the kind of its compressed rows; "none" when every row is stored
// or empty.
std::string CompressionOfRows(const FileTableView& view) {
  // Returns the kind of the first compressed row. The builder makes one deflate choice from the
  // manifest for every row, so that row speaks for all of them.
  for (uint32_t i = 0; i < view.fileCount; ++i) {
    RowKind kind = TableFileAt(view, i).kind;
    if (kind == RowKind::Lzhuf || kind == RowKind::Deflate) return RowKindName(kind);
  }
  return "none";
}

}  // namespace

std::vector<WingetInstaller> WingetInstallersOf(uint16_t markerFlags) {
  std::string scope, defaultScope;
  ScopeOfMarkerFlags(markerFlags, &scope, &defaultScope);
  // The setup asks for administrator rights in its manifest.
  if (scope == "machine") return {{"machine", "", "elevationRequired"}};
  // A user scope needs neither a switch nor elevation. Any scope not matched above gets the pair
  // below, one installer per scope, told apart by the switch each passes.
  if (scope == "user") return {{"user", "", ""}};
  // Started as the user; for all users it starts itself again with the rights.
  return {{"user", "/CURRENTUSER", ""}, {"machine", "/ALLUSERS", "elevatesSelf"}};
}

int RunInfo(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, true, &setup, err)) return ExitFailed;
  // ReadSetupFor reports its own errors to err; record problems are only warnings and do not stop
  // the listing.
  for (const auto& text : setup.recordProblems) err << "mksetup: " << path << ": record: " << text << "\n";
  // A format-2 setup says so, with what its table holds; a refused table is an error.
  const bool formatTwo = IsFormatTwo(setup);
  SetupTable table;
  std::string tableError;
  // For a format-1 setup the table is never loaded, and its view is read only behind formatTwo
  // checks.
  if (formatTwo && !table.Load(setup, &tableError)) {
    err << "mksetup: " << path << ": " << tableError << "\n";
    return ExitFailed;
  }
  const FileTableView& view = table.View();
  // The manifest starts from the record; what the record lacks is then filled in from the image.
  Manifest m = ManifestOfRecord(setup.record);
  VersionInfo version;
  bool hasVersion = ReadSetupVersion(setup, &version);
  if (hasVersion) m.copyright = VersionString(version, "LegalCopyright");
  // What else the build wrote into the runtime's image, so that the manifest
  // rebuilds the same bytes from what `extract` writes: the runtime's width,
  // the file name (OriginalFilename carries it) and the pictures.
  m.runtime = ArchitectureOf(path) == "x64" ? "64" : "32";
  if (hasVersion) {
    std::string fileName = VersionString(version, "OriginalFilename");
    // Only a plain name: a path from the file must not choose where a build writes.
    if (!fileName.empty() && WindowsNameProblem(fileName).empty()) m.output = fileName;
  }
  // Each picture found in the image sets its file name under the manifest key that
  // RuntimePictureOf returns for it.
  for (const auto& picture : ReadSetupPictures(setup)) *RuntimePictureOf(&m, picture.key) = picture.fileName;
  PublisherTexts publisher;
  bool hasPublisher = ReadSetupPublisher(setup, &publisher);
  if (hasPublisher) {
    // The publisher texts are converted from ANSI to UTF-8, as the manifest holds them.
    m.publisherName = AnsiToUtf8(publisher.name);
    m.publisherUrl = AnsiToUtf8(publisher.url);
    m.publisherSupportUrl = AnsiToUtf8(publisher.supportUrl);
  }
  if (!json) {
    // Text output is the manifest itself; facts that no manifest key holds go into its comments.
    std::vector<std::string> comments = {"The setup record of " + path + ", as a manifest.",
                                         "Sources are named as `mksetup extract` writes them.",
                                         "progress range " + std::to_string(setup.record.progressRange) +
                                             " (computed by build: the compressed files' unpacked bytes)"};
    if (hasVersion) {
      comments.push_back("version information " + FourPartVersion(version) + ":");
      for (const auto& [name, value] : version.strings) comments.push_back("  " + name + ": " + value);
    } else {
      comments.push_back("no version information");
    }
    comments.push_back(setup.certificateSize != 0 ? SignatureLine(setup) : "not signed");
    if (formatTwo)
      comments.push_back("format 2: a file table of " + std::to_string(view.folderCount - 1) + " folders, " +
                         std::to_string(view.fileCount) + " files and " + std::to_string(view.shortcutCount) +
                         " shortcuts; PAYLOAD " + std::to_string(view.payloadSize) + " bytes; " +
                         std::to_string(table.SharedRows()) + " of the files stored once with an earlier one; " +
                         "compression " + CompressionOfRows(view) + "; " + ScopeLine(table.Marker()));
    out << FormatManifest(m, comments);
    return ExitDone;
  }
  const RecordFields& f = setup.record;
  auto text = [](const std::string& ansi) { return JsonString(AnsiToUtf8(ansi)); };
  // "#RRGGBB" and its NUL take eight bytes, well inside sixteen.
  char colour[16];
  // The colour keeps red in its low byte: 0x00336699 prints as #996633.
  std::snprintf(colour, sizeof colour, "#%02X%02X%02X", f.backgroundColor & 0xFF, (f.backgroundColor >> 8) & 0xFF,
                (f.backgroundColor >> 16) & 0xFF);
  // The JSON is written by hand, and every record text goes through text(), which converts it from
  // ANSI before quoting it.
  out << "{\"product\": {\"name\": " << text(f.productName) << ", \"version\": " << text(f.productVersion)
      << ", \"folder\": " << text(f.productFolder) << ", \"group_subfolder\": " << text(f.groupSubfolder)
      << ", \"window_class\": " << text(f.productWindowClass) << ", \"samples_label\": " << text(f.samplesLabel)
      << ", \"background\": \"" << colour << "\"},\n"
      << " \"shortcuts\": {\"desktop\": " << (f.desktopShortcut == 1 ? "true" : "false")
      << ", \"startup\": " << (m.startupShortcut ? "true" : "false")
      << ", \"startup_args\": " << text(m.startupShortcut ? f.startupArgs : "")
      << ", \"uninstall_name\": " << text(f.uninstallShortcutFormat) << "},\n"
      << " \"texts\": {\"progress\": " << text(f.progressTextFormat) << ", \"titles\": [" << text(f.titles[0])
      << ", " << text(f.titles[1]) << ", " << text(f.titles[2]) << "]},\n"
      << " \"progress_range\": " << f.progressRange << ",\n \"runtime\": \"" << m.runtime << "\",\n \"publisher\": ";
  // publisher is null, not an empty object, when the setup has no publisher block.
  if (hasPublisher)
    out << "{\"name\": " << JsonString(m.publisherName) << ", \"url\": " << JsonString(m.publisherUrl)
        << ", \"support_url\": " << JsonString(m.publisherSupportUrl) << "}";
  else
    out << "null";
  out << ",\n \"version_info\": ";
  if (hasVersion) {
    out << "{\"version\": \"" << FourPartVersion(version) << "\"";
    for (const auto& [name, value] : version.strings) out << ", " << JsonString(name) << ": " << JsonString(value);
    out << "}";
  } else {
    out << "null";
  }
  out << ",\n";
  // The signature key appears only for a signed setup and gives the certificate table's offset and
  // size and where the archive ends.
  if (setup.certificateSize != 0)
    out << " \"signature\": {\"table_offset\": " << setup.certificateOffset << ", \"table_size\": "
        << setup.certificateSize << ", \"archive_end\": " << setup.archiveEnd << "},\n";
  // The format and table keys appear only for format 2.
  if (formatTwo)
    out << " \"format\": 2,\n \"table\": {\"folders\": " << view.folderCount - 1 << ", \"files\": " << view.fileCount
        << ", \"shortcuts\": " << view.shortcutCount << ", \"payload\": " << view.payloadSize
        << ", \"stored_once\": " << table.SharedRows() << ", \"compression\": \"" << CompressionOfRows(view)
        << "\", \"scope\": \"" << ScopeOf(table.Marker()) << "\"},\n";
  out << " \"files\": [";
  // Every file name in the record is listed with its index and the folder that FolderOf gives for
  // that index.
  for (size_t i = 0; i < f.fileNames.size(); ++i)
    out << (i ? ", " : "") << "{\"index\": " << i << ", \"name\": " << text(f.fileNames[i]) << ", \"folder\": \""
        << FolderOf(i) << "\"}";
  out << "]}\n";
  return ExitDone;
}
int RunWinget(const std::string& path, std::ostream& out, std::ostream& err) {
  SetupContents setup;
  if (!ReadSetupFor(path, true, &setup, err)) return ExitFailed;
  std::string digest = Sha256OfFile(path);
  // The digest is upper-cased before it is written as InstallerSha256.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VersionInfo version;
  bool hasVersion = ReadSetupVersion(setup, &version);
  std::string name = AnsiToUtf8(setup.record.productName);
  // The publisher the uninstall key names; a setup without a publisher block
  // names the one of its version information.
  PublisherTexts texts;
  // The publisher block comes first, then CompanyName from the version information, otherwise
  // none; an empty result leaves out the Publisher line below.
  std::string publisher = ReadSetupPublisher(setup, &texts) ? AnsiToUtf8(texts.name)
                          : hasVersion                      ? VersionString(version, "CompanyName")
                                                            : "";
  TableMarker marker = {};
  // A record whose marker does not read as a table marker gets MarkerScopeMachine as its flags.
  if (ReadTableMarker(setup.record.formatMarker, &marker) != MarkerKind::Table) marker.flags = MarkerScopeMachine;
  std::vector<WingetInstaller> installers = WingetInstallersOf(marker.flags);
  // The header names the setup by its file name alone, plus the mksetup version that wrote the
  // fragment.
  out << "# winget installer fragment for " << fs::path(path).filename().string() << " (mksetup "
      << SETUP_VERSION_TEXT << ")\n"
      << "Installers:\n";
  // Each installer repeats the same architecture, digest, modes, switches and return codes; only
  // Scope, ElevationRequirement and Custom differ between them.
  for (const auto& installer : installers) {
    // The uninstall key is named after the product; its DisplayName is the name too.
    out << "  - Architecture: " << ArchitectureOf(path) << "\n"
        << "    InstallerType: exe\n"
        << "    InstallerSha256: " << digest << "\n"
        << "    Scope: " << installer.scope << "\n";
    // ElevationRequirement is written only for an installer that has one.
    if (!installer.elevation.empty()) out << "    ElevationRequirement: " << installer.elevation << "\n";
    out << "    InstallModes:\n"
        << "      - interactive\n"
        << "      - silent\n"
        << "      - silentWithProgress\n"
        << "    InstallerSwitches:\n"
        << "      Silent: /VERYSILENT /SUPPRESSMSGBOXES\n"
        << "      SilentWithProgress: /SILENT /SUPPRESSMSGBOXES\n"
        << "      InstallLocation: /DIR=\"<INSTALLPATH>\"\n"
        << "      Log: /LOG=\"<LOGPATH>\"\n";
    // Only the two installers of an either-scope setup have a scope switch, so only they get a
    // Custom line.
    if (!installer.scopeSwitch.empty()) out << "      Custom: " << installer.scopeSwitch << "\n";
    out << "    ExpectedReturnCodes:\n"
        << "      - InstallerReturnCode: 2\n"
        << "        ReturnResponse: cancelledByUser\n"
        << "      - InstallerReturnCode: 5\n"
        << "        ReturnResponse: cancelledByUser\n"
        << "      - InstallerReturnCode: 4\n"
        << "        ReturnResponse: contactSupport\n"
        << "    ProductCode: " << Yaml(name) << "\n"
        << "    AppsAndFeaturesEntries:\n"
        << "      - DisplayName: " << Yaml(name) << "\n";
    if (!publisher.empty()) out << "        Publisher: " << Yaml(publisher) << "\n";
    // DisplayVersion is the record's product version converted from ANSI, not the four-part
    // numeric version.
    out << "        DisplayVersion: " << Yaml(AnsiToUtf8(setup.record.productVersion)) << "\n"
        << "        ProductCode: " << Yaml(name) << "\n";
  }
  return ExitDone;
}
