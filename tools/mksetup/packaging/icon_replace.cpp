/*
 * Parses .ico files into images with their real size and depth, and replaces a runtime's icon
 * group in place with them. FactsOf reads width, height and depth from each image's own PNG or DIB
 * header. ReplaceIconGroup pairs each icon the group lists with a .ico image of equal facts, and
 * refuses a mismatch or a larger image before it writes anything. It then rewrites each icon
 * resource and the byte count in the group's entry for it.
 */
#include "packaging/icon_replace.h"

#include <cstring>

#include "packaging/pe_resources.h"
#include "platform/byte_order.h"

namespace {

uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Size and depth from the image itself: directory entries of .ico files are
// often careless about them.
bool FactsOf(const uint8_t* b, size_t size, IconImage* image) {
  static const uint8_t Png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG needs its 8-byte signature, then width and height big-endian at offsets 16 and 20; its
  // depth is taken as 32.
  if (size >= 24 && std::memcmp(b, Png, 8) == 0) {
    image->width = static_cast<int>(LoadBe32(b + 16));
    image->height = static_cast<int>(LoadBe32(b + 20));
    image->bits = 32;
    return true;
  }
  // A DIB header's first field, its size, must be at least 40. The height is halved: a 32 x 32
  // icon stores 64, its colour rows and its mask rows.
  if (size < 40 || LoadLe32(b) < 40) return false;
  image->width = static_cast<int>(LoadLe32(b + 4));
  image->height = static_cast<int>(LoadLe32(b + 8)) / 2;  // the colour rows and the mask rows
  image->bits = LoadLe16(b + 14);
  return image->width > 0 && image->height > 0;
}

bool SameSlot(const IconImage& a, const IconImage& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

}  // namespace

std::string ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images) {
  images->clear();
  // The header is a reserved 0, type 1 and the image count, followed by 16-byte entries from
  // offset 6; three images need at least 54 bytes.
  if (file.size() < 6 || LoadLe16(&file[0]) != 0 || LoadLe16(&file[2]) != 1) return "is not an icon (.ico) file";
  size_t count = LoadLe16(&file[4]);
  if (count == 0 || file.size() < 6 + 16 * count) return "is cut short in its list of images";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = &file[6 + 16 * i];
    uint32_t size = LoadLe32(entry + 8), offset = LoadLe32(entry + 12);
    // The bound is tested as size > file.size() - offset, so offset + size cannot overflow.
    if (offset > file.size() || size > file.size() - offset)
      return "names image " + std::to_string(i) + " outside the file";
    IconImage image;
    if (!FactsOf(&file[offset], size, &image)) return "holds image " + std::to_string(i) + ", which is no icon image";
    image.bytes.assign(file.begin() + offset, file.begin() + offset + size);
    images->push_back(std::move(image));
  }
  return "";
}

std::string DescribeIcons(const std::vector<IconImage>& images) {
  std::string text;
  for (const auto& image : images)
    text += (text.empty() ? "" : ", ") + std::to_string(image.width) + " x " + std::to_string(image.height) + " " +
            std::to_string(image.bits) + "-bit";
  return text;
}

std::string ReplaceIconGroup(std::vector<uint8_t>* image, uint16_t group, const std::vector<IconImage>& images) {
  PeResource directory;
  if (!FindPeResource(*image, ResourceTypeGroupIcon, group, &directory))
    return "the runtime has no icon group " + std::to_string(group);
  // The group's entries are 14 bytes from offset 6; each holds its image's byte count at 8 and its
  // icon resource id at 12.
  size_t count = directory.size >= 6 ? LoadLe16(&(*image)[directory.dataOffset + 4]) : 0;
  if (count == 0 || directory.size < 6 + 14 * count)
    return "the runtime's icon group " + std::to_string(group) + " is damaged";

  // The slots of the group, each with the image of the .ico that fills it.
  struct Slot {
    PeResource place;
    IconImage facts;
    size_t entry;  // offset of its 14-byte entry in the group
    const IconImage* with = nullptr;
  };
  std::vector<Slot> slots;
  std::vector<IconImage> needed;
  for (size_t i = 0; i < count; ++i) {
    Slot slot;
    slot.entry = directory.dataOffset + 6 + 14 * i;
    uint16_t id = LoadLe16(&(*image)[slot.entry + 12]);
    if (!FindPeResource(*image, ResourceTypeIcon, id, &slot.place) ||
        !FactsOf(&(*image)[slot.place.dataOffset], slot.place.size, &slot.facts))
      return "the runtime's icon " + std::to_string(id) + " is damaged";
    needed.push_back(slot.facts);
    slots.push_back(slot);
  }
  // The .ico must have as many images as the group has icons, and each icon must find one with
  // equal width, height and depth; the last such candidate is taken.
  bool match = images.size() == slots.size();
  for (auto& slot : slots) {
    for (const auto& candidate : images)
      if (SameSlot(candidate, slot.facts)) slot.with = &candidate;
    match = match && slot.with != nullptr;
  }
  if (!match)
    return "has " + DescribeIcons(images) + "; the icon it replaces needs exactly " + DescribeIcons(needed);
  // Every size is checked before the first write, so a refusal leaves the image unchanged.
  for (const auto& slot : slots)
    if (slot.with->bytes.size() > slot.place.size)
      return "has a " + DescribeIcons({slot.facts}) + " image of " + std::to_string(slot.with->bytes.size()) +
             " bytes; the one it replaces has " + std::to_string(slot.place.size);
  for (const auto& slot : slots) {
    // The group entry's byte count is set to the new image's size, so the group describes what the
    // resource now holds.
    RewritePeResource(image, slot.place, slot.with->bytes);
    StoreLe32(&(*image)[slot.entry + 8], static_cast<uint32_t>(slot.with->bytes.size()));
  }
  return "";
}
