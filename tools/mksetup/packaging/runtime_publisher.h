// Who made the product, in the runtime's image: the publisher block
// (startup/publisher_block.h), an RCDATA resource of fixed size written in
// place, and the dialogs' side pictures, bitmap resources replaced in place by
// BMP files of the same size and depth. The image keeps its layout, so the
// build stays deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/publisher_block.h"

// The side pictures' bitmap resources (IDB_SIDE and IDB_SIDE_PALETTE in resource_ids.h).
inline constexpr uint16_t SideBitmap = 103;
inline constexpr uint16_t SidePaletteBitmap = 107;
// The publisher block's resource (IDR_PUBLISHER_BLOCK).
inline constexpr uint16_t PublisherBlockResource = 401;

// The texts of the image's publisher block; "" or why they cannot be read
// ("the runtime has no publisher block ...", "... is 300 bytes; ...").
std::string ReadImagePublisher(const std::vector<uint8_t>& image, PublisherTexts* texts);
// Writes the texts (code page 1252) over the image's publisher block; "" or why not.
std::string WriteImagePublisher(std::vector<uint8_t>* image, const std::string& name, const std::string& url,
                                const std::string& supportUrl);
// Replaces bitmap resource id with a BMP file of the same width, height and
// depth, no larger than the bitmap it replaces; "" or why not, naming what is needed.
std::string ReplaceBitmapResource(std::vector<uint8_t>* image, uint16_t id, const std::vector<uint8_t>& bmpFile);
// The warning of a build whose manifest names no publisher: the runtime's
// publisher (UTF-8) is named instead.
std::string PublisherDefaultWarning(const std::string& manifestPath, const std::string& runtimePublisher);
