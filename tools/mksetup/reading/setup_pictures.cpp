#include "reading/setup_pictures.h"

#include "background/bitmap_check.h"
#include "background/bitmap_format.h"
#include "packaging/icon_replace.h"
#include "packaging/pe_resources.h"
#include "packaging/runtime_publisher.h"
#include "platform/byte_order.h"

namespace {

void PutLe16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap resource holds the picture without its 14-byte file header; the
// file gets it back, with the rows right behind the colour table, where the
// build's check wants them. False when the resource is missing or no picture.
bool BitmapFileOf(const std::vector<uint8_t>& image, uint16_t id, std::vector<uint8_t>* file) {
  PeResource place;
  if (!FindPeResource(image, ResourceTypeBitmap, id, &place) || place.size < BmpInfoHeaderSize) return false;
  file->assign(BmpFileHeaderSize, 0);
  file->insert(file->end(), image.begin() + place.dataOffset, image.begin() + place.dataOffset + place.size);
  (*file)[0] = 'B';
  (*file)[1] = 'M';
  PutLe32(file, BmpFileSizeAt, static_cast<uint32_t>(file->size()));
  BitmapLayout layout;
  CheckBitmap(file->data(), file->size(), BitmapRule::Loader, &layout);
  if (layout.rowsOffset == 0 || layout.rowsOffset > file->size()) return false;
  PutLe32(file, BmpOffBitsAt, static_cast<uint32_t>(layout.rowsOffset));
  return true;
}

// An icon group and its images as an .ico file: each 14-byte group entry
// becomes a 16-byte file entry whose last field is the image's offset in the
// file instead of its resource id. The size is the image's own (a build that
// put in a smaller image left the group entry's size at it too).
bool IconFileOf(const std::vector<uint8_t>& image, uint16_t group, std::vector<uint8_t>* file) {
  PeResource directory;
  if (!FindPeResource(image, ResourceTypeGroupIcon, group, &directory) || directory.size < 6) return false;
  const uint8_t* groupBytes = &image[directory.dataOffset];
  size_t count = LoadLe16(groupBytes + 4);
  if (count == 0 || directory.size < 6 + 14 * count) return false;
  std::vector<PeResource> places(count);
  for (size_t i = 0; i < count; ++i)
    if (!FindPeResource(image, ResourceTypeIcon, LoadLe16(groupBytes + 6 + 14 * i + 12), &places[i])) return false;
  file->assign(6 + 16 * count, 0);
  PutLe16(file, 2, 1);
  PutLe16(file, 4, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * i;
    std::copy(groupBytes + 6 + 14 * i, groupBytes + 6 + 14 * i + 8, file->begin() + static_cast<long>(entry));
    PutLe32(file, entry + 8, places[i].size);
    PutLe32(file, entry + 12, static_cast<uint32_t>(file->size()));
    file->insert(file->end(), image.begin() + places[i].dataOffset,
                 image.begin() + places[i].dataOffset + places[i].size);
  }
  return true;
}

}  // namespace

std::vector<SetupPicture> ReadSetupPictures(const SetupContents& setup) {
  std::vector<SetupPicture> pictures;
  std::vector<uint8_t> image;
  if (!ReadMainImage(setup, &image)) return pictures;
  const struct {
    const char* key;
    uint16_t id;
    bool icon;
  } places[] = {{"icon", SetupIconGroup, true},
                {"uninstall_icon", UninstallIconGroup, true},
                {"side", SideBitmap, false},
                {"side_palette", SidePaletteBitmap, false}};
  for (const auto& place : places) {
    SetupPicture picture;
    picture.key = place.key;
    picture.fileName = picture.key + (place.icon ? ".ico" : ".bmp");
    bool found = place.icon ? IconFileOf(image, place.id, &picture.bytes) : BitmapFileOf(image, place.id, &picture.bytes);
    if (found) pictures.push_back(std::move(picture));
  }
  return pictures;
}
