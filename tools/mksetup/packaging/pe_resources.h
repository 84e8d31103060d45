// The resources of a Windows program image, found the way the loader finds
// them: the resource directory of the optional header, through the section
// table to file offsets, then type, id and the first language. Everything is
// bounds-checked; an image that is not a PE file simply has no resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t ResourceTypeBitmap = 2;
inline constexpr uint16_t ResourceTypeIcon = 3;
inline constexpr uint16_t ResourceTypeRcData = 10;
inline constexpr uint16_t ResourceTypeGroupIcon = 14;
inline constexpr uint16_t ResourceTypeVersion = 16;

struct PeResource {
  size_t entryOffset = 0;  // file offset of its 16-byte data entry (RVA, size, code page, reserved)
  size_t dataOffset = 0;   // file offset of its bytes
  uint32_t size = 0;       // bytes, as the data entry gives them
};

// Finds the resource of type and numeric id in image. False when the image is
// not a PE file, has no such resource, or names bytes outside the file.
bool FindPeResource(const std::vector<uint8_t>& image, uint16_t type, uint16_t id, PeResource* found);

// Writes bytes over the resource's place, zeroes what is left of it and sets
// the data entry's size to the new length. False when they do not fit.
bool RewritePeResource(std::vector<uint8_t>* image, const PeResource& resource, const std::vector<uint8_t>& bytes);
