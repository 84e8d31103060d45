/*
 * Reads and writes the runtime's publisher block and replaces its bitmap resources, each through
 * FindPeResource and RewritePeResource on the image bytes. The publisher block must be exactly
 * PublisherBlockSize bytes, so a write fills it whole; a new bitmap must match the old one's
 * width, height and depth and fit in its space. Each public function returns an empty string on
 * success and otherwise a reason, which the callers prefix with the runtime's path or the manifest
 * key.
 */
#include "packaging/runtime_publisher.h"

#include "packaging/bitmap_facts.h"
#include "packaging/pe_resources.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t BitmapFileHeaderSize = 14;

std::string Describe(int32_t width, int32_t height, uint32_t bits) {
  // Describe(164, 314, 8) gives "164 x 314 8-bit".
  return std::to_string(width) + " x " + std::to_string(height) + " " + std::to_string(bits) + "-bit";
}

std::string FaultText(PublisherBlockFault fault) {
  switch (fault) {
    case PublisherBlockFault::None: return "";
    case PublisherBlockFault::WrongSize: return "is not of the block's size";
    case PublisherBlockFault::NoTag: return "does not start with \"PUBL\"";
    case PublisherBlockFault::Unterminated: return "has a text without its NUL";
    case PublisherBlockFault::TooLong: return "has a text longer than its limit";
    case PublisherBlockFault::NoName: return "names no publisher";
  }
  return "";
}

// The runtime's block, found and of the size this mksetup writes; "" or why not.
std::string FindBlock(const std::vector<uint8_t>& image, PeResource* block) {
  if (!FindPeResource(image, ResourceTypeRcData, PublisherBlockResource, block))
    return "the runtime has no publisher block (RCDATA resource " + std::to_string(PublisherBlockResource) +
           "); it is older than this mksetup or not a setup runtime";
  // The size must match exactly, because the encoded block is always PublisherBlockSize bytes and
  // is written over the resource without moving it.
  if (block->size != PublisherBlockSize)
    return "the runtime's publisher block is " + std::to_string(block->size) + " bytes; this mksetup writes " +
           std::to_string(PublisherBlockSize) + "-byte blocks: use the runtime that came with it";
  return "";
}

}  // namespace

std::string ReadImagePublisher(const std::vector<uint8_t>& image, PublisherTexts* texts) {
  PeResource block;
  if (std::string why = FindBlock(image, &block); !why.empty()) return why;
  // FindPeResource has already checked that block.size bytes from dataOffset lie inside the image.
  PublisherBlockFault fault = DecodePublisherBlock(&image[block.dataOffset], block.size, texts);
  return fault == PublisherBlockFault::None ? "" : "the runtime's publisher block " + FaultText(fault);
}

std::string WriteImagePublisher(std::vector<uint8_t>* image, const std::string& name, const std::string& url,
                                const std::string& supportUrl) {
  PeResource block;
  if (std::string why = FindBlock(*image, &block); !why.empty()) return why;
  uint8_t bytes[PublisherBlockSize];
  if (!EncodePublisherBlock(name.c_str(), url.c_str(), supportUrl.c_str(), bytes))
    return "the publisher's texts do not fit the publisher block";
  RewritePeResource(image, block, std::vector<uint8_t>(bytes, bytes + PublisherBlockSize));
  return "";
}

std::string ReplaceBitmapResource(std::vector<uint8_t>* image, uint16_t id, const std::vector<uint8_t>& bmpFile) {
  PeResource place;
  // A resource bitmap begins with an info header whose first field is its own size; at least 16
  // bytes are needed for the width at 4, the height at 8 and the bit count at 14, all read below.
  if (!FindPeResource(*image, ResourceTypeBitmap, id, &place) || place.size < 16 ||
      LoadLe32(&(*image)[place.dataOffset]) < 16)
    return "replaces the runtime's bitmap " + std::to_string(id) + ", which it does not have";
  const uint8_t* header = &(*image)[place.dataOffset];
  auto width = static_cast<int32_t>(LoadLe32(header + 4));
  auto height = static_cast<int32_t>(LoadLe32(header + 8));
  uint16_t bits = LoadLe16(header + 14);
  BitmapFacts facts;
  if (std::string why = ReadBitmapFacts(bmpFile, &facts); !why.empty()) return why;
  if (facts.width != width || facts.height != height || facts.bitCount != bits)
    return "is " + Describe(facts.width, facts.height, facts.bitCount) + "; the picture it replaces needs exactly " +
           Describe(width, height, bits);
  // Drops the 14-byte file header: a bitmap resource holds only the info header, the colour table
  // and the pixels.
  std::vector<uint8_t> dib(bmpFile.begin() + BitmapFileHeaderSize, bmpFile.end());
  // A smaller picture is accepted: RewritePeResource zeroes the rest of the old space and stores
  // the new size.
  if (dib.size() > place.size)
    return "holds " + std::to_string(dib.size()) + " bytes of picture (its colour table is larger); the one it "
           "replaces has " + std::to_string(place.size);
  RewritePeResource(image, place, dib);
  return "";
}

std::string PublisherDefaultWarning(const std::string& manifestPath, const std::string& runtimePublisher) {
  return "mksetup: warning: " + manifestPath + ": publisher.name is not set; the setup names the runtime's " +
         "publisher, \"" + runtimePublisher + "\", in its uninstall entry and version information";
}
