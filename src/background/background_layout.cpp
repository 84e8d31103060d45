/*
 * Works out, from the client width and height alone, where each of the eight background slots
 * draws its first copy, what to repaint once it loads, and how its further copies step left and
 * up. PlaceSlot's placement feeds SlotRepaintArea and StartTiles, and NextTile then walks the
 * copies from that first one.
 */
#include "background/background_layout.h"

namespace {

// The top-right images never move left of the top-left banner.
constexpr int32_t RightImagesLeftLimit = 478;
// Slot 4 falls back to this x, not to RightImagesLeftLimit, when its usual place is too far left.
constexpr int32_t TopShadowStartWhenNarrow = 414;

}  // namespace

bool PlaceSlot(int32_t slot, int32_t width, int32_t height, SlotPlacement* placement) {
  *placement = SlotPlacement{nullptr, 0, 0, 0, 0, TileNone};
  if (slot < 0 || slot >= BackgroundSlotCount) return false;
  placement->name = BackgroundImageNames[slot];
  // Positions are the window's; the sizes are the images' own.
  const int32_t w = BackgroundImageWidths[slot];
  const int32_t h = BackgroundImageHeights[slot];
  switch (slot) {
    case 0:
      *placement = {placement->name, width - 256, height - 189, w, h, TileBand};
      break;
    case 1:
      *placement = {placement->name, 10, 12, w, h, TileNone};
      break;
    case 2:
      *placement = {placement->name, width - 175, height - 153, w, h, TileNone};
      break;
    case 3:
      *placement = {placement->name, 10, height - 45, w, h, TileNone};
      break;
    case 4: {
      int32_t x = width - 64;
      // Example: width 500 gives x 436, below 478, so slot 4 starts at 414.
      if (x < RightImagesLeftLimit) x = TopShadowStartWhenNarrow;
      *placement = {placement->name, x, 0, w, h, TileRow};
      break;
    }
    case 5: {
      int32_t x = width - 220;
      // Example: width 600 gives 380, raised to 478; at width 800 the image stays at 580.
      if (x < RightImagesLeftLimit) x = RightImagesLeftLimit;
      *placement = {placement->name, x, 0, w, h, TileNone};
      break;
    }
    case 6:
      *placement = {placement->name, width - 239, height - 71, w, h, TileRow};
      break;
    case 7:
      *placement = {placement->name, width - 64, UpperBandHeight, w, h, TileRow};
      break;
  }
  return true;
}

RepaintArea SlotRepaintArea(const SlotPlacement& placement) {
  RepaintArea area = {placement.x, placement.y, placement.x + placement.expectedWidth,
                      placement.y + placement.expectedHeight};
  // Rows of copies run leftward to x 0, so their repaint starts at the left edge; a band's rows
  // also run up to the upper band.
  if (placement.tiling == TileRow || placement.tiling == TileBand) area.left = 0;
  if (placement.tiling == TileBand) area.top = UpperBandHeight;
  return area;
}

void StartTiles(TileCursor* cursor, int32_t x0, int32_t y0, int32_t width, int32_t height,
                int32_t tiling) {
  *cursor = TileCursor{x0, y0, width, height, tiling, x0, y0};
}

bool NextTile(TileCursor* cursor) {
  // An image without width or height would never advance; one copy is all it gets.
  if (cursor->width <= 0 || cursor->height <= 0) return false;
  switch (cursor->tiling) {
    case TileRow:
      // Example: x0 100, width 64 gives copies at 100, 36 and -28; the walk ends there.
      if (cursor->x <= 0) return false;
      cursor->x -= cursor->width;
      return true;
    case TileBand: {
      // The last row of copies lies one row below the band, at y 97.
      const int32_t lastRow = UpperBandHeight + 1;
      if (cursor->x > 0) {
        cursor->x -= cursor->width;
        return true;
      }
      // When a row reaches x 0 or less, the band moves up one image height, clamped to row 97.
      // Example: y0 200, height 64 gives rows 200, 136 and 97, where 72 is raised to 97.
      if (cursor->y <= lastRow) return false;
      cursor->x = cursor->x0;
      cursor->y = cursor->y - cursor->height;
      if (cursor->y < lastRow) cursor->y = lastRow;
      return true;
    }
    // TileNone, or any other value, draws the first copy only.
    default:
      return false;
  }
}
