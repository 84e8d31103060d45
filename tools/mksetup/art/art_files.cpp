/*
 * Places each picture at dir/<KEY>.bmp, finds files there that differ from the drawn ones, writes
 * the set and builds the [images] entries naming it. WriteArtFiles records in WrittenArt only the
 * files it wrote and a folder it made, and RemoveArtFiles removes just those.
 */
#include "common/json_text.h"
#include "art/art_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "manifest/manifest.h"
#include "manifest/manifest_keys.h"

namespace fs = std::filesystem;

std::string ArtFilePath(const std::string& dir, const ArtPicture& picture) {
  return (fs::path(dir) / (picture.key + ".bmp")).string();
}

namespace {

// Whether the file at path holds exactly bytes.
bool Holds(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The whole file is read and compared byte for byte.
  std::vector<uint8_t> held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return held == bytes;
}

}  // namespace

std::vector<std::string> ConflictingArtFiles(const std::string& dir, const std::vector<ArtPicture>& pictures) {
  std::vector<std::string> conflicting;
  std::error_code ec;
  for (const ArtPicture& picture : pictures) {
    std::string path = ArtFilePath(dir, picture);
    // An error from exists counts as no file, so it is not reported as a conflict.
    if (fs::exists(path, ec) && !Holds(path, picture.bmp)) conflicting.push_back(path);
  }
  return conflicting;
}

bool WriteArtFiles(const std::string& dir, const std::vector<ArtPicture>& pictures, WrittenArt* written,
                   std::string* error) {
  std::error_code ec;
  *written = WrittenArt();
  // An existing folder is not recorded, so RemoveArtFiles never removes a folder it did not make.
  if (!fs::is_directory(dir, ec)) {
    if (!fs::create_directories(dir, ec)) {
      *error = "cannot make the folder \"" + dir + "\": " + ec.message();
      return false;
    }
    written->createdDir = dir;
  }
  for (const ArtPicture& picture : pictures) {
    std::string path = ArtFilePath(dir, picture);
    // Identical files are neither rewritten nor recorded, so a rollback leaves them in place.
    if (Holds(path, picture.bmp)) continue;
    written->files.push_back(path);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(picture.bmp.data()), static_cast<std::streamsize>(picture.bmp.size()));
    file.close();
    if (!file) {
      *error = "cannot write \"" + path + "\"";
      RemoveArtFiles(*written);
      return false;
    }
  }
  return true;
}

void RemoveArtFiles(const WrittenArt& written) {
  std::error_code ec;
  for (const std::string& path : written.files) fs::remove(path, ec);
  if (!written.createdDir.empty()) fs::remove(written.createdDir, ec);  // only while empty
}

std::vector<std::pair<std::string, std::string>> ArtImageValues(const std::string& dir,
                                                                const std::vector<ArtPicture>& pictures,
                                                                const std::string& manifestDir) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const ArtPicture& picture : pictures) {
    // Keys the manifest table does not know are skipped, so the result can be shorter than
    // pictures.
    if (FindManifestKey("images", picture.key) == nullptr) continue;
    values.emplace_back(picture.key, TomlString(PathFromManifest(ArtFilePath(dir, picture), manifestDir)));
  }
  return values;
}
