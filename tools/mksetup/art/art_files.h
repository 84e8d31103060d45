// A drawn set on disk: the pictures as <KEY>.bmp in a folder, and the keys of
// the manifest's [images] table that name them. Shared by `mksetup art` and
// `mksetup init`.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "art/art_set.h"

// The pictures written by WriteArtFiles, so that they can be taken back.
struct WrittenArt {
  std::vector<std::string> files;  // the files written (not those that held the same bytes)
  std::string createdDir;  // the folder, when WriteArtFiles made it; else ""
};

// The file a picture is written to: dir/<KEY>.bmp.
std::string ArtFilePath(const std::string& dir, const ArtPicture& picture);
// The files of pictures that exist in dir with other bytes than the picture's.
std::vector<std::string> ConflictingArtFiles(const std::string& dir, const std::vector<ArtPicture>& pictures);
// Writes every picture into dir (made when missing); a file that holds the
// picture's bytes already is left as it is. False, with *error, when one cannot
// be written; what was written is then removed again.
bool WriteArtFiles(const std::string& dir, const std::vector<ArtPicture>& pictures, WrittenArt* written,
                   std::string* error);
// Removes what WriteArtFiles wrote.
void RemoveArtFiles(const WrittenArt& written);
// The [images] keys and TOML values that name the pictures in a manifest in
// manifestDir, for the keys this mksetup's manifest table knows.
std::vector<std::pair<std::string, std::string>> ArtImageValues(const std::string& dir,
                                                                const std::vector<ArtPicture>& pictures,
                                                                const std::string& manifestDir);

// Draws the set for UTF-8 names (each must have a code page 1252 form) and the
// band colour (a COLORREF). On failure the message goes to err as
// "mksetup: COMMAND: ..." and the exit code is returned; else ExitDone.
int DrawArtFor(const std::string& command, const std::string& productName, const std::string& publisherName,
               uint32_t band, std::vector<ArtPicture>* pictures, std::ostream& err);
