// The product's icon in place of the runtime's: an icon group of the runtime
// (104, the setup's; 301, the uninstaller's) rewritten in place from a .ico
// file that has exactly the images the group has, each no larger than the one
// it replaces. The image keeps its layout, so the build stays deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t SetupIconGroup = 104;
inline constexpr uint16_t UninstallIconGroup = 301;

struct IconImage {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<uint8_t> bytes;  // as the .ico holds it: a DIB (or PNG) image
};

// Reads the images of a .ico file; "" or why it is not one.
std::string ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images);
// "48 x 48 4-bit, 32 x 32 32-bit": the sizes and depths of images, for messages.
std::string DescribeIcons(const std::vector<IconImage>& images);
// Replaces the icon group of a program image; "" or why not, naming the sizes needed.
std::string ReplaceIconGroup(std::vector<uint8_t>* image, uint16_t group, const std::vector<IconImage>& images);
