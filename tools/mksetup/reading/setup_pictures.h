// The pictures a build writes into the runtime's image (the dialogs' side
// pictures and the two icons), read back out of a setup's MAIN as the files a
// manifest names, so that `extract` and `info` together rebuild the setup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reading/setup_reader.h"

struct SetupPicture {
  std::string key;             // its [images] key: "side", "side_palette", "icon", "uninstall_icon"
  std::string fileName;        // the file `extract` writes it as: "side.bmp", "icon.ico"
  std::vector<uint8_t> bytes;  // a BMP file or an .ico file
};

// The side pictures and icons of the setup's MAIN image, those it has, in the
// order of their keys. Each file, given back to `build`, puts the same bytes
// into the runtime's image.
std::vector<SetupPicture> ReadSetupPictures(const SetupContents& setup);
