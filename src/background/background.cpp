#include "background/background.h"

#include <cstdint>
#include <cstring>

#include "archive/archive.h"
#include "background/bitmap_check.h"
#include "platform/byte_order.h"

namespace {

constexpr int ImageSlotCount = 16;
// Room left behind every image block.
constexpr uint32_t ImageSpareBytes = 256;


struct ImageSlot {
  uint32_t inUse;
  int32_t x;
  int32_t y;
  uint32_t pixelPosition;
  int32_t tiling;
  HGLOBAL image;
};

struct BackgroundState {
  ImageSlot slots[ImageSlotCount];
  HGLOBAL currentImage;
  uint32_t currentBitsOffset;
  uint32_t imageReady;
  ArchiveReader imageArchive;  // open from slot 0 to the last slot
  HPALETTE sharedPalette;
  HGLOBAL paletteIndexHeader;
  HBRUSH blueBrush;
  HBRUSH whiteBrush;
  HWND window;          // the full-desktop window the images are painted on
  bool paletteDisplay;  // 8 bits per pixel or fewer, found by DetectPaletteDisplay
} background;

// Checks the loaded block in place and finds its pixel rows.
bool PrepareBitmap(uint32_t dataSize) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(background.currentImage));
  if (bytes == nullptr) return false;
  uint32_t bitsOffset = 0;
  bool ok = NormaliseBitmap(bytes, dataSize, &bitsOffset);
  if (ok) background.currentBitsOffset = bitsOffset;
  GlobalUnlock(background.currentImage);
  return ok;
}

// Reads one image entry into a fresh block that becomes the current image.
bool LoadImageEntry(ArchiveReader& archive, const char* name) {
  background.imageReady = 0;
  if (archive.file == INVALID_HANDLE_VALUE) return false;
  int32_t size = GetEntryUnpackedSize(archive, name);
  if (size < 0) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size) + ImageSpareBytes);
  if (block == nullptr) return false;
  void* bytes = GlobalLock(block);
  if (bytes == nullptr) {
    GlobalFree(block);
    return false;
  }
  memset(bytes, 0, static_cast<size_t>(size));
  bool read = ReadEntryToMemory(archive, name, bytes, static_cast<uint32_t>(size)).status == TransferStatus::Done;
  GlobalUnlock(block);
  // A block that never reaches a slot is given back; the slot stays empty.
  if (!read) {
    GlobalFree(block);
    return false;
  }
  background.currentImage = block;
  background.imageReady = PrepareBitmap(static_cast<uint32_t>(size)) ? 1 : 0;
  if (background.imageReady == 0) GlobalFree(block);
  return background.imageReady != 0;
}

// Stores the image just loaded in its slot; a failed load leaves the slot empty.
void RecordSlot(int slot, int32_t x, int32_t y, int32_t tiling) {
  if (background.imageReady == 0) return;
  ImageSlot& s = background.slots[slot];
  s.inUse = 1;
  s.x = x;
  s.y = y;
  s.tiling = tiling;
  s.pixelPosition = background.currentBitsOffset;
  s.image = background.currentImage;
  background.imageReady = 0;
}

// The logical palette of an image's colour table.
HPALETTE CreateImagePalette(const uint8_t* info) {
  uint32_t count = LoadLe32(info + BmpInfoClrUsedAt);
  const uint8_t* table = info + LoadLe32(info + BmpInfoSizeAt);
  HLOCAL memory = LocalAlloc(LMEM_FIXED, count * 4 + 8);
  if (memory == nullptr) return nullptr;
  auto* palette = static_cast<LOGPALETTE*>(memory);
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(count);
  for (uint32_t i = 0; i < count; ++i) {
    // RGBQUAD order is blue, green, red, reserved.
    palette->palPalEntry[i].peRed = table[BmpColourEntrySize * i + 2];
    palette->palPalEntry[i].peGreen = table[BmpColourEntrySize * i + 1];
    palette->palPalEntry[i].peBlue = table[BmpColourEntrySize * i];
    palette->palPalEntry[i].peFlags = 0;
  }
  HPALETTE result = CreatePalette(palette);
  LocalFree(memory);
  return result;
}

// A copy of the info header whose colour table holds the indices 0, 1, ... n - 1,
// so that with DIB_PAL_COLORS each colour index picks the same palette entry.
HGLOBAL CreatePaletteIndexHeader(const uint8_t* info) {
  uint32_t headerSize = LoadLe32(info + BmpInfoSizeAt);
  uint32_t count = LoadLe32(info + BmpInfoClrUsedAt);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerSize + 2 * count);
  if (block == nullptr) return nullptr;
  auto* header = static_cast<uint8_t*>(GlobalLock(block));
  if (header == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  memcpy(header, info, BmpInfoHeaderSize);
  for (uint32_t i = 0; i < count; ++i) StoreLe16(header + headerSize + 2 * i, static_cast<uint16_t>(i));
  GlobalUnlock(block);
  return block;
}

void DrawCopies(HDC dc, const uint8_t* bits, const void* header, UINT colourUse, int32_t x0,
                int32_t y0, int32_t width, int32_t height, int32_t tiling) {
  TileCursor cursor;
  StartTiles(&cursor, x0, y0, width, height, tiling);
  do {
    SetDIBitsToDevice(dc, cursor.x, cursor.y, static_cast<DWORD>(width),
                      static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), bits,
                      static_cast<const BITMAPINFO*>(header), colourUse);
  } while (NextTile(&cursor));
}

// Draws the current image at (x0, y0) with its tiling. Slot 0 (first) realises
// the shared palette and is drawn on palette displays only: elsewhere the solid
// middle band stands in its place.
void DrawSlotImage(HWND, HDC dc, int32_t x0, int32_t y0, int32_t tiling, bool first) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(background.currentImage));
  if (bytes == nullptr) return;
  const uint8_t* info = bytes + BmpInfoAt;
  const void* header = info;
  UINT colourUse = DIB_RGB_COLORS;
  HPALETTE previous = nullptr;
  bool paletteSelected = false;
  uint8_t* indexHeader = nullptr;

  if (LoadLe32(info + BmpInfoClrUsedAt) != 0) {
    if (background.sharedPalette == nullptr) background.sharedPalette = CreateImagePalette(info);
    if (background.sharedPalette == nullptr) {
      GlobalUnlock(background.currentImage);
      return;  // out of memory: the next paint tries again
    }
    previous = SelectPalette(dc, background.sharedPalette, FALSE);
    paletteSelected = true;
    if (first) RealizePalette(dc);
    if (background.paletteIndexHeader == nullptr)
      background.paletteIndexHeader = CreatePaletteIndexHeader(info);
    if (background.paletteIndexHeader != nullptr)
      indexHeader = static_cast<uint8_t*>(GlobalLock(background.paletteIndexHeader));
    if (indexHeader == nullptr) {
      SelectPalette(dc, previous, FALSE);
      GlobalUnlock(background.currentImage);
      return;
    }
    // The index header carries the first image's depth; an image of another
    // depth would be read with the wrong row size, so it keeps its own colours.
    if (LoadLe16(indexHeader + BmpInfoBitCountAt) == LoadLe16(info + BmpInfoBitCountAt)) {
      header = indexHeader;
      colourUse = DIB_PAL_COLORS;
      static_assert(BmpInfoHeightAt == BmpInfoWidthAt + 4);
      memcpy(indexHeader + BmpInfoWidthAt, info + BmpInfoWidthAt, 8);  // biWidth, biHeight
    }
  }

  if (background.paletteDisplay || !first) {
    int32_t width = static_cast<int32_t>(LoadLe32(info + BmpInfoWidthAt) & 0xFFFF);
    int32_t height = static_cast<int32_t>(LoadLe32(info + BmpInfoHeightAt) & 0xFFFF);
    DrawCopies(dc, bytes + background.currentBitsOffset, header, colourUse, x0, y0, width,
               height, tiling);
  }

  if (paletteSelected) SelectPalette(dc, previous, FALSE);
  if (indexHeader != nullptr) GlobalUnlock(background.paletteIndexHeader);
  GlobalUnlock(background.currentImage);
}

RECT ClientRect() {
  RECT client = {0, 0, 0, 0};
  GetClientRect(background.window, &client);
  return client;
}

}  // namespace

bool LoadBackgroundSlot(int slot) {
  RECT client = ClientRect();
  SlotPlacement placement;
  if (PlaceSlot(slot, client.right, client.bottom, &placement)) {
    if (slot == 0) OpenInputArchive(background.imageArchive, nullptr);
    LoadImageEntry(background.imageArchive, placement.name);
    RecordSlot(slot, placement.x, placement.y, placement.tiling);
    if (slot == BackgroundSlotCount - 1) CloseArchive(background.imageArchive);
    RepaintArea area = SlotRepaintArea(placement);
    RECT rect = {area.left, area.top, area.right, area.bottom};
    InvalidateRect(background.window, &rect, FALSE);
  }
  return slot < BackgroundSlotCount - 1;
}

void PaintBackground(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  for (int i = 0; i < ImageSlotCount; ++i) {
    const ImageSlot& s = background.slots[i];
    if (s.inUse == 0) continue;
    background.currentImage = s.image;
    background.currentBitsOffset = s.pixelPosition;
    DrawSlotImage(window, dc, s.x, s.y, s.tiling, i == 0);
  }
  EndPaint(window, &paint);
}

void EraseBackground(HDC dc) {
  if (background.blueBrush == nullptr) {
    background.blueBrush = CreateSolidBrush(BandBlue);
    background.whiteBrush = CreateSolidBrush(BandWhite);
  }
  HBRUSH blue = background.blueBrush;
  HBRUSH nearestBlue = nullptr;
  if (background.paletteDisplay) {
    nearestBlue = CreateSolidBrush(GetNearestColor(dc, BandBlue));
    if (nearestBlue != nullptr) blue = nearestBlue;
  }
  RECT client = ClientRect();
  const LONG width = client.right;
  const LONG height = client.bottom;
  RECT lower = {0, height - LowerBandHeight, width, height};
  RECT middle = {0, 92, width, height - LowerBandHeight};
  RECT upper = {0, 0, width, 96};
  FillRect(dc, &lower, background.whiteBrush);
  FillRect(dc, &middle, blue);
  FillRect(dc, &upper, background.whiteBrush);
  if (nearestBlue != nullptr) DeleteObject(nearestBlue);
}

void AttachBackground(HWND window) { background.window = window; }

void DetectPaletteDisplay(HWND window) {
  HDC dc = GetDC(window);
  int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  background.paletteDisplay = depth <= 8;
  ReleaseDC(window, dc);
}

bool PaletteDisplay() { return background.paletteDisplay; }

void OnPaletteMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (!background.paletteDisplay) return;
  HWND window = background.window;
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_QUERYNEWPALETTE:
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) != window) InvalidateRect(window, nullptr, FALSE);
      break;
    default:
      break;  // WM_PALETTEISCHANGING: nothing to do
  }
}
