/*
 * Finds the screen driver program, picks the folder for screen pictures, and turns the BMP files
 * the driver leaves in a folder into PNG files. SaveScreens ties the parts together. It lists a
 * folder's .bmp files in name order, decodes each with DecodeScreenBitmap into top-down RGB rows,
 * and writes them with WritePng. A file that fails either step is skipped and reported through
 * *problem, and the rest go on.
 */
#include "testing/screen_capture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "background/bitmap_format.h"
#include "platform/byte_order.h"
#include "testing/setup_test.h"

namespace fs = std::filesystem;

std::string ScreenDriverName(int bits) { return bits == 32 ? "screen-driver32.exe" : "screen-driver64.exe"; }

std::string LocateScreenDriver(const std::string& programDir, int bits) {
  fs::path dir(programDir);
  std::string preset = bits == 32 ? "win32" : "win64";
  // The candidates are tried in this order and the first regular file wins. The build-tree
  // candidate is named screen_driver.exe, not the installed name.
  for (const fs::path& place : {dir / ScreenDriverName(bits), dir / ".." / "share" / "mksetup" / ScreenDriverName(bits),
                                dir / ".." / ".." / ".." / preset / "tools" / "mksetup" / "screen_driver.exe"}) {
    // An error while looking, such as an unreadable folder, counts as absent rather than stopping
    // the search.
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place.lexically_normal().string();
  }
  return "";
}

std::string ScreensFolder(const SetupTestOptions& options, const std::string& runDir) {
  if (!options.screens.empty()) return options.screens;
  if (!options.keep.empty()) return runDir + "/screens";
  return "screens";
}

bool DecodeScreenBitmap(const std::vector<uint8_t>& bmp, uint32_t* width, uint32_t* height,
                        std::vector<uint8_t>* rgb) {
  // The header must fit before any field is read, so the loads below stay inside bmp.
  if (bmp.size() < BmpInfoAt + BmpInfoHeaderSize || bmp[BmpTypeAt] != 'B' || bmp[BmpTypeAt + 1] != 'M') return false;
  const uint8_t* info = &bmp[BmpInfoAt];
  uint32_t offBits = LoadLe32(&bmp[BmpOffBitsAt]);
  uint32_t headerSize = LoadLe32(info + BmpInfoSizeAt);
  int32_t w = static_cast<int32_t>(LoadLe32(info + BmpInfoWidthAt));
  int32_t h = static_cast<int32_t>(LoadLe32(info + BmpInfoHeightAt));
  uint16_t bits = LoadLe16(info + BmpInfoBitCountAt);
  uint32_t compression = LoadLe32(info + BmpInfoCompressionAt);
  // A negative height marks rows stored top-down. Both sizes are bounded before any
  // multiplication.
  if (headerSize < BmpInfoHeaderSize || w <= 0 || h == 0 || w > 16384 || h > 16384 || h < -16384) return false;
  // A screen comes as 24 or 32 bits, uncompressed or with bit fields (BI_BITFIELDS).
  if ((bits != 24 && bits != 32) || (compression != BmpUncompressed && compression != 3)) return false;
  bool topDown = h < 0;
  uint32_t rows = static_cast<uint32_t>(topDown ? -h : h);
  uint64_t stride = BmpRowBytes(static_cast<uint64_t>(w), bits);
  // offBits is checked first so that size minus offBits cannot wrap. stride is 64-bit, so its
  // product with rows cannot overflow for the bounded sizes.
  if (offBits > bmp.size() || stride * rows > bmp.size() - offBits) return false;
  *width = static_cast<uint32_t>(w);
  *height = rows;
  rgb->assign(static_cast<size_t>(*width) * rows * 3, 0);
  for (uint32_t y = 0; y < rows; ++y) {
    // A bottom-up file stores the top row last: with 600 rows, output row 0 comes from stored row
    // 599.
    const uint8_t* row = &bmp[offBits + stride * (topDown ? y : rows - 1 - y)];
    uint8_t* out = &(*rgb)[static_cast<size_t>(y) * *width * 3];
    for (uint32_t x = 0; x < *width; ++x) {
      // Stored pixels run blue, green, red, with a fourth byte at 32 bits that is skipped, so the
      // bytes are swapped into RGB order.
      const uint8_t* pixel = row + x * (bits / 8);
      out[3 * x] = pixel[2];
      out[3 * x + 1] = pixel[1];
      out[3 * x + 2] = pixel[0];
    }
  }
  return true;
}

std::string WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot create " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // On a libpng error, control jumps back here with setjmp returning nonzero. This one branch
  // therefore releases the structures and closes the file for failures both while creating and
  // while writing.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return "cannot write " + path + " as a PNG";
  }
  png_init_io(png, file);
  // Eight bits per channel of RGB matches the rows DecodeScreenBitmap makes: each row is width
  // times 3 bytes of rgb.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 ? "" : "cannot write " + path;
}

std::vector<std::string> SaveScreens(const std::string& from, const std::string& to, const std::string& phase,
                                     std::string* problem) {
  std::vector<std::string> bitmaps;
  std::error_code ec;
  // A missing or unreadable from folder gives no entries, so nothing is saved and *problem is left
  // alone.
  for (const auto& entry : fs::directory_iterator(from, ec))
    if (entry.path().extension() == ".bmp") bitmaps.push_back(entry.path().string());
  std::sort(bitmaps.begin(), bitmaps.end());
  std::vector<std::string> saved;
  if (!bitmaps.empty()) fs::create_directories(to, ec);
  for (const std::string& bitmap : bitmaps) {
    std::ifstream in(bitmap, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Each failure overwrites *problem, so it holds only the last one.
    if (!DecodeScreenBitmap(bytes, &width, &height, &rgb)) {
      *problem = bitmap + " is not a screen picture the driver writes";
      continue;
    }
    // For phase install and 03.bmp, this gives <to>/install-03.png.
    std::string png = to + "/" + phase + "-" + fs::path(bitmap).stem().string() + ".png";
    std::string failure = WritePng(png, width, height, rgb);
    if (!failure.empty()) {
      *problem = failure;
      continue;
    }
    saved.push_back(png);
  }
  return saved;
}
