// `mksetup art`: draws a starter set of artwork for a product and writes it
// into a folder; given a manifest, it takes the names and the colour from it,
// writes the pictures beside it and names them in its [images] table.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <toml++/toml.h>

#include "art/art_files.h"
#include "commands.h"
#include "common/text_codec.h"
#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"
#include "manifest/record_codec.h"

namespace fs = std::filesystem;

namespace {

// The most bytes product.name takes: its record slot less the NUL.
size_t ProductNameLimit() {
  // When the key is not among the slots the limit is 0, and every name that is not empty is then
  // refused.
  for (size_t i = 0; i < RecordTextSlotCount; ++i)
    if (std::string(RecordTextSlots[i].key) == "product.name") return RecordTextSlots[i].size - 1;
  return 0;
}

// The values `art` takes from a manifest, where it holds them.
struct ManifestArtValues {
  std::string name, publisher, background;
};

bool ReadArtValues(const std::string& text, ManifestArtValues* values, std::string* error) {
  try {
    // Keys that are missing or not strings give empty strings, which count as not given; only a
    // syntax error fails, through the exception.
    toml::table root = toml::parse(text);
    values->name = root["product"]["name"].value_or(std::string());
    values->publisher = root["publisher"]["name"].value_or(std::string());
    values->background = root["product"]["background"].value_or(std::string());
  } catch (const toml::parse_error& e) {
    *error = std::string("is not TOML: ") + std::string(e.description());
    return false;
  }
  return true;
}

// Writes text over path through a file beside it, so that a failed write
// leaves the manifest as it was.
bool ReplaceFile(const std::string& path, const std::string& text) {
  // A temporary left over from an earlier run is overwritten.
  std::string temporary = path + ".new";
  std::ofstream file(temporary, std::ios::binary);
  file << text;
  file.close();
  std::error_code ec;
  // Checked after close, so that a failed flush counts too; the manifest itself is not touched
  // then.
  if (!file) {
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, path, ec);
  // When the rename fails the temporary is removed and the old manifest stays.
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

}  // namespace

int DrawArtFor(const std::string& command, const std::string& productName, const std::string& publisherName,
               uint32_t band, std::vector<ArtPicture>* pictures, std::ostream& err) {
  ArtInputs inputs;
  inputs.band = band;
  std::string problem;
  // Each text is paired with its label; the pointer comparison below tells which input field the
  // converted text goes to.
  const std::pair<const char*, const std::string*> texts[] = {{"the product's name", &productName},
                                                               {"the publisher's name", &publisherName}};
  for (const auto& [what, text] : texts) {
    std::string ansi;
    if (!Utf8ToAnsi(*text, &ansi, &problem)) {
      err << "mksetup: " << command << ": " << what << " \"" << *text << "\" " << problem << "\n";
      return ExitUsage;
    }
    (text == &productName ? inputs.productName : inputs.publisherName) = ansi;
  }
  // The limit applies to the code page 1252 bytes, not the UTF-8 ones: é counts as one byte here
  // though UTF-8 takes two.
  if (inputs.productName.size() > ProductNameLimit()) {
    err << "mksetup: " << command << ": the product's name \"" << productName << "\" is " << inputs.productName.size()
        << " bytes; the limit is " << ProductNameLimit() << "\n";
    return ExitUsage;
  }
  // A font that cannot be opened is reported as a failure of the run, while texts too long and art
  // that is unavailable are reported as errors of use.
  switch (DrawArtSet(inputs, pictures, &problem)) {
    case ArtStatus::Drawn: return ExitDone;
    case ArtStatus::TextTooLong:
      err << "mksetup: " << command << ": " << problem << "\n";
      return ExitUsage;
    case ArtStatus::NoFont:
      err << "mksetup: " << command << ": " << problem << "\n";
      return ExitFailed;
    case ArtStatus::Unavailable: break;
  }
  err << "mksetup: " << command << ": " << problem << "\n";
  return ExitUsage;
}

int RunArt(const ArtOptions& o, std::ostream& out, std::ostream& err) {
  ManifestArtValues values;
  std::string manifestText;
  // Values read from the manifest come first; each option given on the command line then overrides
  // its own value.
  if (!o.manifest.empty()) {
    std::ifstream in(o.manifest, std::ios::binary);
    if (!in) {
      err << "mksetup: art: cannot read \"" << o.manifest << "\"\n";
      return ExitFailed;
    }
    manifestText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string problem;
    if (!ReadArtValues(manifestText, &values, &problem)) {
      err << "mksetup: art: " << o.manifest << " " << problem << "\n";
      return ExitUsage;
    }
  }
  if (o.name) values.name = *o.name;
  if (o.publisher) values.publisher = *o.publisher;
  if (o.background) values.background = *o.background;
  // An empty background keeps this default band; any other text must parse as a colour.
  uint32_t band = Manifest().backgroundColor;  // the default of product.background
  if (!values.background.empty() && !ParseColour(values.background, &band)) {
    err << "mksetup: art: the background \"" << values.background << "\" is not a colour; write #RRGGBB\n";
    return ExitUsage;
  }

  std::vector<ArtPicture> pictures;
  if (int code = DrawArtFor("art", values.name, values.publisher, band, &pictures, err); code != ExitDone) return code;

  // Without a manifest the pictures go to the working folder; with one, to an art folder beside
  // it, unless o.dir names another.
  std::string manifestDir = o.manifest.empty() ? "." : fs::absolute(o.manifest).parent_path().string();
  std::string dir = !o.dir.empty() ? o.dir : o.manifest.empty() ? "." : (fs::path(manifestDir) / "art").string();
  // Files that already hold the same bytes are no conflict, so a run repeated with the same inputs
  // needs no --force.
  std::vector<std::string> existing = ConflictingArtFiles(dir, pictures);
  if (!existing.empty() && !o.force) {
    err << "mksetup: art: \"" << existing[0] << "\" exists with other pictures";
    if (existing.size() > 1) err << " (and " << existing.size() - 1 << " more of the set)";
    err << "; art does not overwrite them without --force\n";
    return ExitFailed;
  }
  // The manifest's new text is made before anything is written, so that a
  // manifest art cannot edit stays as it was and no picture is left behind.
  if (!o.manifest.empty()) {
    std::string problem;
    // Only the text in memory changes here, before any picture is written.
    if (!SetManifestTableKeys(&manifestText, "images", ArtImageValues(dir, pictures, manifestDir), &problem)) {
      err << "mksetup: art: " << o.manifest << " " << problem << "\n";
      return ExitUsage;
    }
  }
  WrittenArt written;
  std::string problem;
  // On failure WriteArtFiles has already removed what it wrote.
  if (!WriteArtFiles(dir, pictures, &written, &problem)) {
    err << "mksetup: art: " << problem << "\n";
    return ExitFailed;
  }
  if (!o.manifest.empty() && !ReplaceFile(o.manifest, manifestText)) {
    err << "mksetup: art: cannot write \"" << o.manifest << "\"\n";
    // When conflicting files were overwritten under --force the old pictures are gone anyway, so
    // the new ones stay; otherwise the written files, and a folder made for them, are removed.
    if (existing.empty()) RemoveArtFiles(written);
    return ExitFailed;
  }
  out << "drew " << pictures.size() << " pictures in " << dir;
  if (!o.manifest.empty()) out << " and named them in " << o.manifest;
  out << "\n";
  for (const ArtPicture& picture : pictures) {
    out << "  " << ArtFilePath(dir, picture) << "  " << picture.width << " x " << picture.height << ", "
        << picture.bmp.size() << " bytes";
    // A picture whose key the manifest table lacks was written but left out of [images], and the
    // listing says so.
    if (!o.manifest.empty() && FindManifestKey("images", picture.key) == nullptr)
      out << " (not named: this mksetup has no key images." << picture.key << ")";
    out << "\n";
  }
  return ExitDone;
}
