// `mksetup build`: the manifest checked, every file and image compressed in
// parallel, then the setup written in order through the archive writer into a
// temporary file: "MAIN" (the runtime, with the record written over its marker
// by the record scan), "File1".."File<n-1>", the eight images, the enciphered
// directory. The file is read back and checked before it is renamed into place.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "archive/archive.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "commands.h"
#include "packaging/icon_replace.h"
#include "packaging/runtime_publisher.h"
#include "inspect/setup_verify.h"
#include "manifest/manifest.h"
#include "common/progress.h"
#include "manifest/record_codec.h"
#include "common/sha256.h"
#include "packaging/signing.h"
#include "common/text_codec.h"
#include "packaging/version_info.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A build that cannot go on; what() names the file and what went wrong.
class BuildFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry to compress and write: a packaged file or a background image.
struct WorkItem {
  std::string entry;                  // "File3", "BLUE"
  std::string label;                  // the installed name, or "image"
  int fileIndex = -1;                 // index in the file list; -1 for an image
  std::string source;                 // file to read, or empty for an image
  const std::vector<uint8_t>* image = nullptr;
  uint64_t size = 0;                  // unpacked bytes
  // Results, filled by a worker.
  std::vector<uint8_t> data;          // the bytes to write: a block stream or the input
  uint64_t storedSize = 0;            // data's size, kept once data are written and freed
  bool compressed = false;
  std::string error;
  bool done = false;
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(bytes->data()), size);
  return static_cast<bool>(in);
}

// Compresses one item; a file that does not shrink, or that the runtime's
// decoder could not reproduce from a block stream, is stored as it is.
void Compress(WorkItem* item, EncodeLevel level) {
  try {
    if (item->image != nullptr) {
      item->data = *item->image;
    } else if (!ReadFileBytes(item->source, &item->data)) {
      item->error = "files[" + std::to_string(item->fileIndex) + "].source \"" + item->source +
                    "\" cannot be read: " + std::strerror(errno);
      return;
    }
    item->size = item->data.size();
    std::vector<uint8_t> framed;
    if (EncodeBlockStream(item->data.data(), item->data.size(), level, &framed) &&
        framed.size() < item->data.size()) {
      item->data.swap(framed);
      item->compressed = true;
    }
    item->storedSize = item->data.size();
  } catch (const std::exception& e) {
    item->error = item->entry + ": " + e.what();
  }
}

// Compresses every item with up to jobs threads, largest first so that the
// longest one starts at once; progress is reported on the calling thread.
void CompressAll(std::vector<WorkItem>* items, EncodeLevel level, unsigned jobs, BuildProgress* progress) {
  std::vector<size_t> order(items->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*items)[a].size > (*items)[b].size; });
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  auto worker = [&]() {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= order.size()) return;
      WorkItem& item = (*items)[order[i]];
      Compress(&item, level);
      std::lock_guard<std::mutex> hold(lock);
      item.done = true;
      changed.notify_all();
    }
  };
  unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(items->size())));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
  std::vector<bool> reported(items->size(), false);
  size_t left = items->size();
  while (left > 0) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::milliseconds(200));
    for (size_t i = 0; i < items->size(); ++i) {
      WorkItem& item = (*items)[i];
      if (!item.done || reported[i]) continue;
      reported[i] = true;
      --left;
      progress->ItemDone(item.entry, item.label, item.size, item.storedSize, item.compressed);
    }
    progress->Tick();
  }
  for (auto& t : threads) t.join();
}

std::vector<size_t> MarkerPositions(const std::vector<uint8_t>& image) {
  std::vector<size_t> at;
  for (size_t p = 0; p + RecordMarkerSize <= image.size(); ++p)
    if (IsRecordMarker(&image[p])) at.push_back(p);
  return at;
}

// Reads the runtime and checks that the record scan can place the record in it.
std::vector<uint8_t> LoadRuntime(const std::string& path, size_t* markerAt) {
  std::vector<uint8_t> image;
  if (!ReadFileBytes(path, &image))
    throw BuildFailure("runtime \"" + path + "\" cannot be read: " + std::strerror(errno));
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z')
    throw BuildFailure("runtime \"" + path + "\" is not a Windows program (it does not start with \"MZ\")");
  std::vector<size_t> at = MarkerPositions(image);
  if (at.empty())
    throw BuildFailure("runtime \"" + path + "\" holds no record marker; a runtime must hold it exactly once "
                       "(a setup that was already built cannot serve as a runtime)");
  if (at.size() > 1) {
    std::string where;
    for (size_t p : at) where += (where.empty() ? "" : ", ") + std::to_string(p);
    throw BuildFailure("runtime \"" + path + "\" holds the record marker " + std::to_string(at.size()) +
                       " times (at bytes " + where + "); a runtime must hold it exactly once");
  }
  if (at[0] + RecordContainerSize > image.size())
    throw BuildFailure("runtime \"" + path + "\": the record marker at byte " + std::to_string(at[0]) +
                       " leaves no room for the " + std::to_string(RecordContainerSize) + "-byte record");
  if (image.size() > 0x7FFFFFFF) throw BuildFailure("runtime \"" + path + "\" is too large");
  *markerAt = at[0];
  return image;
}

// The default setup name: the product name without characters a file name
// cannot hold, then "Setup.exe".
std::string DefaultOutputName(const std::string& productName) {
  std::string name;
  for (char c : productName)
    if (static_cast<uint8_t>(c) >= 0x20 && std::strchr("<>:\"/\\|?* ", c) == nullptr) name += c;
  return (name.empty() ? std::string("Product") : name) + "Setup.exe";
}

// Removes the temporary file unless the build got as far as renaming it.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::string path) : path_(std::move(path)) {}
  ~TemporaryOutput() {
    if (!committed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  const std::string& path() const { return path_; }
  void CommitAs(const std::string& output) {
#ifdef _WIN32
    if (!MoveFileExW(fs::path(path_).wstring().c_str(), fs::path(output).wstring().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw BuildFailure("cannot rename \"" + path_ + "\" to \"" + output + "\" (error " +
                         std::to_string(GetLastError()) + ")");
#else
    std::error_code ec;
    fs::rename(path_, output, ec);
    if (ec) throw BuildFailure("cannot rename \"" + path_ + "\" to \"" + output + "\": " + ec.message());
#endif
    committed_ = true;
  }

 private:
  std::string path_;
  bool committed_ = false;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Signs in into out with the command; a failure names what was being signed.
void Sign(const std::vector<std::string>& command, const std::string& in, const std::string& out,
          const std::string& what) {
  std::string failure = RunSignCommand(command, in, out);
  if (!failure.empty()) throw BuildFailure("cannot sign " + what + ": " + failure);
  // A signing tool may change the two signing fields and append its table;
  // anything else it changed would break the archive or its check.
  HANDLE archive = OpenInputArchive(out.c_str());
  uint32_t tableAt = 0;
  uint32_t tableSize = 0;
  uint32_t archiveEnd = 0;
  InputCertificateTable(&tableAt, &tableSize, &archiveEnd);
  bool intact = archive != INVALID_HANDLE_VALUE && CheckInputIntegrity(nullptr) != 0;
  CloseArchive(archive);
  if (archive == INVALID_HANDLE_VALUE || tableSize == 0)
    throw BuildFailure("the signing command wrote " + what + " without a certificate table after the archive");
  if (!intact)
    throw BuildFailure("the signing command changed " + what + " beyond its signature: the integrity check fails");
}

// The uninstaller exactly as the runtime builds it from the setup at setupPath
// ("MAIN" without the signing fields, then the images), with its own
// integrity entry, signed into signedPath.
void BuildSignedUninstaller(const std::string& setupPath, const std::string& plainPath,
                            const std::string& signedPath, const std::vector<std::string>& command) {
  HANDLE input = OpenInputArchive(setupPath.c_str());
  HANDLE output = input != INVALID_HANDLE_VALUE ? CreateOutputArchive(plainPath.c_str()) : INVALID_HANDLE_VALUE;
  int copied = output != INVALID_HANDLE_VALUE && CopyUninstallerEntries(BackgroundImageNames, BackgroundImageCount);
  copied = CloseArchive(output) && copied;
  CloseArchive(input);
  if (!copied || !AddIntegrityEntry(plainPath.c_str()))
    throw BuildFailure("cannot write the uninstaller \"" + plainPath + "\" (is the disk full?)");
  Sign(command, plainPath, signedPath, "the uninstaller");
}

void PrintSummary(std::ostream& out, const std::string& output, uint64_t setupSize, uint64_t runtimeSize,
                  const std::vector<WorkItem>& items, double seconds, EncodeLevel level, unsigned jobs,
                  bool verified) {
  uint64_t unpacked = 0;
  for (const auto& item : items) unpacked += item.size;
  char line[256];
  std::snprintf(line, sizeof line, "%-10s %-28s %12s %12s %7s\n", "entry", "installs as", "unpacked", "stored", "ratio");
  out << line;
  std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", MainEntryName, "(runtime and record)",
                static_cast<unsigned long long>(runtimeSize), static_cast<unsigned long long>(runtimeSize), "stored");
  out << line;
  for (const auto& item : items) {
    std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", item.entry.c_str(), item.label.c_str(),
                  static_cast<unsigned long long>(item.size), static_cast<unsigned long long>(item.storedSize),
                  item.compressed ? Percent(item.storedSize, item.size).c_str() : "stored");
    out << line;
  }
  std::snprintf(line, sizeof line, "%s: %llu bytes (%s); payload %s packed to %s of it; %.2f s, level %s, %u job%s%s\n",
                output.c_str(), static_cast<unsigned long long>(setupSize), HumanBytes(setupSize).c_str(),
                HumanBytes(unpacked).c_str(), Percent(setupSize - runtimeSize, unpacked).c_str(), seconds,
                level == EncodeLevel::Fast ? "fast" : "best", jobs, jobs == 1 ? "" : "s",
                verified ? ", verified" : ", not verified");
  out << line;
}

// The product's version information, for a setup written as fileName; the
// company is the publisher its uninstall key names.
VersionInfo ProductVersionInfo(const Manifest& m, const std::string& publisher, const std::string& fileName) {
  VersionInfo info;
  NumericVersion(m.productVersion, info.fileVersion);
  info.strings = {{"CompanyName", publisher},
                  {"FileDescription", m.productName + " Setup"},
                  {"FileVersion", m.productVersion}};
  if (!m.copyright.empty()) info.strings.emplace_back("LegalCopyright", m.copyright);
  info.strings.insert(info.strings.end(), {{"OriginalFilename", fileName},
                                           {"ProductName", m.productName},
                                           {"ProductVersion", m.productVersion}});
  return info;
}

// Who made the product, into the runtime's image: the manifest's publisher
// over the runtime's publisher block (without publisher.name, the runtime's
// own stays, with a warning), and the manifest's side pictures over the
// runtime's. *company gets the publisher's name (UTF-8) for the version
// information. False, having said why, when a side picture does not fit the
// runtime's; a runtime without a sound block of the right size cannot be
// built from.
bool WritePublisher(const Manifest& m, const CheckedInputs& inputs, const std::string& runtimePath,
                    std::vector<uint8_t>* runtime, bool quiet, std::ostream& err, std::string* company) {
  PublisherTexts own;
  if (std::string why = ReadImagePublisher(*runtime, &own); !why.empty())
    throw BuildFailure("runtime \"" + runtimePath + "\": " + why);
  std::string name = inputs.publisherName;
  std::string url = inputs.publisherUrl;
  if (name.empty()) {
    // The runtime's address belongs to the runtime's publisher.
    name = own.name;
    if (m.publisherUrl.empty()) url = own.url;
    if (!quiet) err << PublisherDefaultWarning(m.path, AnsiToUtf8(own.name)) << "\n";
  }
  if (std::string why = WriteImagePublisher(runtime, name, url, inputs.publisherSupportUrl); !why.empty())
    throw BuildFailure("runtime \"" + runtimePath + "\": " + why);
  *company = AnsiToUtf8(name);

  const std::tuple<const char*, uint16_t, const std::vector<uint8_t>*> pictures[] = {
      {"images.side", SideBitmap, &inputs.side}, {"images.side_palette", SidePaletteBitmap, &inputs.sidePalette}};
  for (const auto& [key, id, bytes] : pictures) {
    if (bytes->empty()) continue;
    if (std::string why = ReplaceBitmapResource(runtime, id, *bytes); !why.empty()) {
      auto line = m.keyLines.find(key);
      err << "mksetup: " << m.path << (line != m.keyLines.end() ? ":" + std::to_string(line->second) : "") << ": "
          << key << " " << why << "\n";
      return false;
    }
  }
  return true;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::vector<std::string> RuntimePlaces(const std::string& programDir, int bits) {
  fs::path dir(programDir);
  std::string own = bits == 64 ? "setup64.exe" : "setup32.exe";
  std::string preset = bits == 64 ? "win64" : "win32";
  std::vector<std::string> places = {(dir / own).string()};
  // The 32-bit mksetup.exe of a build tree has its own runtime beside it.
  if (bits == 32) places.push_back((dir / "setup.exe").string());
  places.push_back((dir / ".." / "share" / "mksetup" / own).lexically_normal().string());
  // build/<preset>/tools/mksetup: the runtimes of the other presets.
  places.push_back((dir / ".." / ".." / ".." / preset / "resources" / "setup.exe").lexically_normal().string());
  return places;
}

std::string LocateRuntime(const std::string& programDir, int bits) {
  for (const auto& place : RuntimePlaces(programDir, bits)) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place;
  }
  return "";
}

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  Manifest manifest;
  CheckedInputs inputs;
  try {
    manifest = LoadManifest(options.manifest, options.settings);
    inputs = CheckManifest(manifest);
  } catch (const ManifestError& e) {
    for (const auto& problem : e.problems()) err << "mksetup: " << problem << "\n";
    return ExitUsage;
  }

  std::string output = !options.output.empty() ? options.output
                       : !manifest.output.empty() ? manifest.output
                                                  : DefaultOutputName(manifest.productName);
  // --runtime: 32 (the default) or 64 for an installed runtime, else a path.
  std::string runtimePath = options.runtime;
  int bits = options.runtime.empty() || options.runtime == "32" ? 32 : options.runtime == "64" ? 64 : 0;
  std::string signTemplate = !options.signCommand.empty() ? options.signCommand : manifest.signCommand;
  std::vector<std::string> signCommand;
  if (!signTemplate.empty()) {
    std::string why = SplitSignCommand(signTemplate, &signCommand);
    if (!why.empty()) {
      err << "mksetup: " << (!options.signCommand.empty() ? "--sign-command" : manifest.path + ": signing.command")
          << ": " << why << "\n";
      return ExitUsage;
    }
  }
  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  auto started = std::chrono::steady_clock::now();
  try {
    if (bits != 0) {
      runtimePath = LocateRuntime(options.programDir, bits);
      if (runtimePath.empty()) {
        std::string places;
        for (const auto& place : RuntimePlaces(options.programDir, bits)) places += "\n  " + place;
        throw BuildFailure("no " + std::to_string(bits) + "-bit runtime; mksetup looked in" + places +
                           "\nname one with --runtime PATH");
      }
    }
    size_t markerAt = 0;
    std::vector<uint8_t> runtime = LoadRuntime(runtimePath, &markerAt);

    // The setup says who made it and what it is: the publisher and the
    // product's version information over the runtime's own, before the image
    // becomes MAIN, so that the uninstaller built from MAIN carries the same.
    std::string company;
    if (!WritePublisher(manifest, inputs, runtimePath, &runtime, options.quiet, err, &company)) return ExitUsage;
    VersionInfo runtimeVersion;
    if (ReadImageVersion(runtime, &runtimeVersion)) {
      std::string why = WriteImageVersion(
          &runtime, ProductVersionInfo(manifest, company, fs::path(output).filename().string()));
      if (!why.empty()) throw BuildFailure("runtime \"" + runtimePath + "\": " + why);
    } else if (!options.quiet) {
      err << "mksetup: note: runtime \"" + runtimePath + "\" has no version resource; the setup carries none\n";
    }
    // The product's icons over the runtime's, when the manifest gives them.
    const std::tuple<const char*, uint16_t, const std::vector<IconImage>*> icons[] = {
        {"images.icon", SetupIconGroup, &inputs.icon},
        {"images.uninstall_icon", UninstallIconGroup, &inputs.uninstallIcon}};
    for (const auto& [key, group, images] : icons) {
      if (images->empty()) continue;
      if (std::string why = ReplaceIconGroup(&runtime, group, *images); !why.empty()) {
        auto line = manifest.keyLines.find(key);
        err << "mksetup: " << manifest.path
            << (line != manifest.keyLines.end() ? ":" + std::to_string(line->second) : "") << ": " << key << " "
            << why << "\n";
        return ExitUsage;
      }
    }

    // Writing the setup over one of its own inputs would lose that input.
    std::vector<std::string> inputsRead = {runtimePath, options.manifest};
    for (const auto& file : manifest.files)
      if (!file.source.empty()) inputsRead.push_back(file.source);
    for (const auto& image : manifest.images)
      if (!image.empty()) inputsRead.push_back(image);
    for (const auto& input : inputsRead)
      if (SameFile(input, output)) throw BuildFailure("the output \"" + output + "\" is one of the inputs");

    std::vector<WorkItem> items;
    uint64_t totalBytes = 0;
    for (size_t i = 1; i < manifest.files.size(); ++i) {
      WorkItem item;
      item.entry = FileEntryName(static_cast<int>(i)).text;
      item.label = InstalledPathOf(manifest.files[i].name, i);
      item.fileIndex = static_cast<int>(i);
      item.source = manifest.files[i].source;
      item.size = inputs.fileSizes[i];
      totalBytes += item.size;
      items.push_back(std::move(item));
    }
    for (int slot = 0; slot < BackgroundImageCount; ++slot) {
      WorkItem item;
      item.entry = BackgroundImageNames[slot];
      item.label = "image";
      item.image = &inputs.images[slot];
      item.size = inputs.images[slot].size();
      totalBytes += item.size;
      items.push_back(std::move(item));
    }

    BuildProgress::Style style = options.quiet      ? BuildProgress::Style::Quiet
                                 : options.terminal ? BuildProgress::Style::Bar
                                                    : BuildProgress::Style::Lines;
    BuildProgress progress(err, style, totalBytes);
    CompressAll(&items, options.level, jobs, &progress);
    for (const auto& item : items)
      if (!item.error.empty()) throw BuildFailure(manifest.path + ": " + item.error);

    // The bar of the installer advances by decoded bytes, and only compressed
    // entries are decoded: their unpacked sizes make the range.
    RecordFields fields = RecordFieldsOf(manifest);
    uint64_t range = 0;
    for (const auto& item : items)
      if (item.fileIndex > 0 && item.compressed) range += item.size;
    fields.progressRange = static_cast<int32_t>(range);
    uint8_t body[RecordBodySize];
    if (!EncodeRecordBody(fields, body)) throw BuildFailure(manifest.path + ": the record does not fit its layout");

    progress.Phase("writing");
    std::string outputDir = fs::path(output).parent_path().string();
    if (!outputDir.empty() && !fs::is_directory(outputDir))
      throw BuildFailure("the folder of the output \"" + output + "\" does not exist");
    TemporaryOutput temporary(output + ".tmp-" + std::to_string(getpid()));
    HANDLE archive = CreateOutputArchive(temporary.path().c_str());
    if (archive == INVALID_HANDLE_VALUE) throw BuildFailure("cannot create \"" + temporary.path() + "\"");
    // The scan enciphers the record as it writes it into the copy; it works on
    // its own copy of the body.
    uint8_t pending[RecordBodySize];
    std::memcpy(pending, body, RecordBodySize);
    SetRecordToEmbed(pending, SetupRecordBodySize, true, RecordEncipher);
    bool written =
        AddMemoryEntry(runtime.data(), static_cast<uint32_t>(runtime.size()), MainEntryName, RecordScanFlag) != 0;
    for (auto& item : items) {
      if (!written) break;
      written = AddMemoryEntry(item.data.data(), static_cast<uint32_t>(item.data.size()), item.entry.c_str(),
                               item.compressed ? static_cast<uint32_t>(MarkCompressed) : 0u) != 0;
      std::vector<uint8_t>().swap(item.data);  // written: the verification reads it back
    }
    uint64_t entries = 1 + items.size();
    written = CloseArchive(archive) && written;
    if (!written) throw BuildFailure("cannot write \"" + temporary.path() + "\" (is the disk full?)");
    std::error_code ec;
    uint64_t setupSize = 0;

    // With signing, the uninstaller is built and signed now and travels as an
    // entry of its own; the setup itself is signed last, over all of it.
    std::vector<uint8_t> presignedUninstaller;
    std::string pid = std::to_string(getpid());
    TemporaryOutput plainUninstaller(output + ".uninst-" + pid);
    TemporaryOutput signedUninstaller(output + ".uninst-signed-" + pid);
    TemporaryOutput signedSetup(output + ".signed-" + pid);
    if (!signCommand.empty()) {
      if (entries >= ArchiveMaxEntries)
        throw BuildFailure("a signed setup stores its signed uninstaller as one more entry, but its " +
                           std::to_string(entries) + " entries fill the directory (at most " +
                           std::to_string(ArchiveMaxEntries) + "): package at most " +
                           std::to_string(MaxFiles - 1) + " files to sign it");
      ++entries;
      progress.Phase("signing the uninstaller");
      BuildSignedUninstaller(temporary.path(), plainUninstaller.path(), signedUninstaller.path(), signCommand);
      if (!ReadFileBytes(signedUninstaller.path(), &presignedUninstaller))
        throw BuildFailure("cannot read the signed uninstaller \"" + signedUninstaller.path() + "\"");
      HANDLE again = ReopenOutputArchive(temporary.path().c_str());
      bool added = again != INVALID_HANDLE_VALUE &&
                   AddFileEntry(signedUninstaller.path().c_str(), PresignedUninstallerEntryName, 0) != 0;
      added = CloseArchive(again) && added;
      if (!added) throw BuildFailure("cannot add the signed uninstaller to \"" + temporary.path() + "\"");
    }
    // The whole-file check: what the setup holds in front of its directory. A
    // full directory has no room for it; that setup runs unchecked, as before.
    if (entries < ArchiveMaxEntries) {
      if (!AddIntegrityEntry(temporary.path().c_str()))
        throw BuildFailure("cannot add the integrity entry to \"" + temporary.path() + "\"");
    } else if (!options.quiet) {
      err << "mksetup: warning: the " << entries << " entries fill the directory; the setup has no room for "
          << "its integrity entry and will not check itself before it installs\n";
    }

    // A setup runs like the runtime it came from.
    fs::permissions(temporary.path(), fs::status(runtimePath).permissions(), ec);

    if (options.verify) {
      progress.Phase("verifying");
      // MAIN must be the runtime with the sealed record in place of the marker.
      std::vector<uint8_t> expectedMain = runtime;
      std::vector<uint8_t> container = SealRecordContainer(body);
      std::copy(container.begin(), container.end(), expectedMain.begin() + static_cast<ptrdiff_t>(markerAt));
      auto expected = [&](const SetupEntry& entry, std::vector<uint8_t>* bytes) {
        if (entry.name == MainEntryName) {
          *bytes = expectedMain;
          return true;
        }
        if (entry.name == PresignedUninstallerEntryName && !presignedUninstaller.empty()) {
          *bytes = presignedUninstaller;
          return true;
        }
        for (const auto& item : items) {
          if (item.entry != entry.name) continue;
          if (item.image != nullptr) {
            *bytes = *item.image;
            return true;
          }
          return ReadFileBytes(item.source, bytes);
        }
        return false;
      };
      std::vector<std::string> problems = VerifySetup(temporary.path(), expected);
      if (!problems.empty()) {
        std::string text = "the new setup failed its verification:";
        for (const auto& problem : problems) text += "\n  " + problem;
        throw BuildFailure(text);
      }
    }
    if (!signCommand.empty()) {
      progress.Phase("signing the setup");
      Sign(signCommand, temporary.path(), signedSetup.path(), "the setup");
      fs::permissions(signedSetup.path(), fs::status(runtimePath).permissions(), ec);
      if (options.verify) {
        std::vector<std::string> problems = VerifySetup(signedSetup.path());
        if (!problems.empty()) {
          std::string text = "the signed setup failed its verification:";
          for (const auto& problem : problems) text += "\n  " + problem;
          throw BuildFailure(text);
        }
      }
      setupSize = fs::file_size(signedSetup.path(), ec);
      signedSetup.CommitAs(output);
    } else {
      setupSize = fs::file_size(temporary.path(), ec);
      temporary.CommitAs(output);
    }
    progress.Finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (options.json) {
      uint64_t unpacked = 0;
      for (const auto& item : items) unpacked += item.size;
      char figures[160];
      std::snprintf(figures, sizeof figures, "\"size\": %llu, \"payload\": %llu, \"ratio\": %.4f, \"seconds\": %.3f",
                    static_cast<unsigned long long>(setupSize), static_cast<unsigned long long>(unpacked),
                    unpacked == 0 ? 0.0 : static_cast<double>(setupSize - runtime.size()) / static_cast<double>(unpacked),
                    seconds);
      out << "{\"setup\": " << JsonText(output) << ", " << figures << ", \"sha256\": \"" << Sha256OfFile(output)
          << "\", \"verified\": " << (options.verify ? "true" : "false") << "}\n";
    } else if (!options.quiet) {
      PrintSummary(out, output, setupSize, runtime.size(), items, seconds, options.level, jobs, options.verify);
      out << "sha256 " << Sha256OfFile(output) << "\n";
    }
  } catch (const BuildFailure& e) {
    err << (options.terminal ? "\n" : "") << "mksetup: " << e.what() << "\n";
    return ExitFailed;
  } catch (const std::exception& e) {
    err << (options.terminal ? "\n" : "") << "mksetup: build failed: " << e.what() << "\n";
    return ExitFailed;
  }
  return ExitDone;
}
