// The runtime's image as it becomes MAIN: found, read and checked for its
// record marker, then given the product's publisher, side pictures, version
// information, icons and the rights it asks for.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "archive/setup_format.h"
#include "packaging/build_phases.h"
#include "common/text_codec.h"
#include "packaging/execution_level.h"
#include "packaging/icon_replace.h"
#include "packaging/runtime_publisher.h"
#include "packaging/version_info.h"

namespace fs = std::filesystem;

namespace {

std::vector<size_t> MarkerPositions(const std::vector<uint8_t>& image) {
  std::vector<size_t> at;
  for (size_t p = 0; p + RecordMarkerSize <= image.size(); ++p)
    if (IsRecordMarker(&image[p])) at.push_back(p);
  return at;
}

// The runtime the options name: an installed one for --runtime 32 or 64, else
// the path given; without --runtime, the manifest's width (the default 32).
std::string RuntimePathOf(const BuildOptions& options, const Manifest& manifest) {
  const std::string& wanted = options.runtime.empty() ? manifest.runtime : options.runtime;
  int bits = wanted.empty() || wanted == "32" ? 32 : wanted == "64" ? 64 : 0;
  if (bits == 0) return wanted;
  std::string path = LocateRuntime(options.programDir, bits);
  if (path.empty()) {
    std::string places;
    for (const auto& place : RuntimePlaces(options.programDir, bits)) places += "\n  " + place;
    throw BuildFailure("no " + std::to_string(bits) + "-bit runtime; mksetup looked in" + places +
                       "\nname one with --runtime PATH");
  }
  return path;
}

// Reads the runtime and checks that the record scan can place the record in it.
RuntimeImage LoadRuntime(const std::string& path) {
  RuntimeImage runtime;
  runtime.path = path;
  std::vector<uint8_t>& image = runtime.bytes;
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
  runtime.markerAt = at[0];
  return runtime;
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

// A manifest key whose picture the runtime's image refused.
ManifestKeyFailure PictureRefused(const Manifest& m, const char* key, const std::string& why) {
  auto line = m.keyLines.find(key);
  return ManifestKeyFailure(m.path + (line != m.keyLines.end() ? ":" + std::to_string(line->second) : "") + ": " +
                            key + " " + why);
}

// Who made the product: the manifest's publisher over the runtime's publisher
// block (without publisher.name the runtime's own stays, with a warning, and
// with it the runtime's address unless the manifest gives one). Returns the
// publisher's name (UTF-8) for the version information. A runtime without a
// sound block of the right size cannot be built from.
std::string WriteProductPublisher(const BuildOptions& options, const BuildPlan& plan, RuntimeImage* runtime,
                                  std::ostream& err) {
  PublisherTexts own;
  if (std::string why = ReadImagePublisher(runtime->bytes, &own); !why.empty())
    throw BuildFailure("runtime \"" + runtime->path + "\": " + why);
  std::string name = plan.inputs.publisherName;
  std::string url = plan.inputs.publisherUrl;
  if (name.empty()) {
    // The runtime's address belongs to the runtime's publisher.
    name = own.name;
    if (plan.manifest.publisherUrl.empty()) url = own.url;
    if (!options.quiet) err << PublisherDefaultWarning(plan.manifest.path, AnsiToUtf8(own.name)) << "\n";
  }
  if (std::string why = WriteImagePublisher(&runtime->bytes, name, url, plan.inputs.publisherSupportUrl);
      !why.empty())
    throw BuildFailure("runtime \"" + runtime->path + "\": " + why);
  return AnsiToUtf8(name);
}

// The manifest's dialog side pictures over the runtime's, when it gives them.
void WriteProductSidePictures(const BuildPlan& plan, RuntimeImage* runtime) {
  const std::tuple<const char*, uint16_t, const std::vector<uint8_t>*> pictures[] = {
      {"images.side", SideBitmap, &plan.inputs.side},
      {"images.side_palette", SidePaletteBitmap, &plan.inputs.sidePalette}};
  for (const auto& [key, id, bytes] : pictures) {
    if (bytes->empty()) continue;
    if (std::string why = ReplaceBitmapResource(&runtime->bytes, id, *bytes); !why.empty())
      throw PictureRefused(plan.manifest, key, why);
  }
}

// The setup says what it is: the product's version information over the
// runtime's own, before the image becomes MAIN, so that the uninstaller built
// from MAIN carries the same.
void WriteProductVersion(const BuildOptions& options, const BuildPlan& plan, const std::string& company,
                         RuntimeImage* runtime, std::ostream& err) {
  VersionInfo runtimeVersion;
  if (ReadImageVersion(runtime->bytes, &runtimeVersion)) {
    std::string why = WriteImageVersion(
        &runtime->bytes, ProductVersionInfo(plan.manifest, company, fs::path(plan.output).filename().string()));
    if (!why.empty()) throw BuildFailure("runtime \"" + runtime->path + "\": " + why);
  } else if (!options.quiet) {
    err << "mksetup: note: runtime \"" + runtime->path + "\" has no version resource; the setup carries none\n";
  }
}

// The product's icons over the runtime's, when the manifest gives them.
void WriteProductIcons(const BuildPlan& plan, RuntimeImage* runtime) {
  const std::tuple<const char*, uint16_t, const std::vector<IconImage>*> icons[] = {
      {"images.icon", SetupIconGroup, &plan.inputs.icon},
      {"images.uninstall_icon", UninstallIconGroup, &plan.inputs.uninstallIcon}};
  for (const auto& [key, group, images] : icons) {
    if (images->empty()) continue;
    if (std::string why = ReplaceIconGroup(&runtime->bytes, group, *images); !why.empty())
      throw PictureRefused(plan.manifest, key, why);
  }
}

// The rights the setup asks for at start. A setup for all users only keeps the
// runtime's manifest byte for byte (every format-1 setup is one).
void WriteProductExecutionLevel(const BuildPlan& plan, RuntimeImage* runtime) {
  const char* level = ExecutionLevelOf(plan.manifest);
  if (std::strcmp(level, LevelRequireAdministrator) == 0) return;
  if (std::string why = WriteExecutionLevel(&runtime->bytes, level); !why.empty())
    throw BuildFailure("runtime \"" + runtime->path + "\": " + why);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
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

RuntimeImage PrepareRuntime(const BuildOptions& options, const BuildPlan& plan, std::ostream& err) {
  RuntimeImage runtime = LoadRuntime(RuntimePathOf(options, plan.manifest));
  std::string company = WriteProductPublisher(options, plan, &runtime, err);
  WriteProductSidePictures(plan, &runtime);
  WriteProductVersion(options, plan, company, &runtime, err);
  WriteProductIcons(plan, &runtime);
  WriteProductExecutionLevel(plan, &runtime);
  return runtime;
}

void CheckOutputIsNoInput(const BuildOptions& options, const BuildPlan& plan, const RuntimeImage& runtime) {
  std::vector<std::string> inputsRead = {runtime.path, options.manifest};
  for (const auto& file : plan.manifest.files)
    if (!file.source.empty()) inputsRead.push_back(file.source);
  for (const auto& image : plan.manifest.images)
    if (!image.empty()) inputsRead.push_back(image);
  for (const auto& input : inputsRead)
    if (SameFile(input, plan.output)) throw BuildFailure("the output \"" + plan.output + "\" is one of the inputs");
}
