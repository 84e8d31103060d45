// Where the eight background images go and which copies of each are drawn:
// plain arithmetic over the client size, kept apart from GDI so that every
// placement can be checked as a table.
#pragma once

#include <cstdint>

#include "archive/setup_format.h"

// The slots are the background images of the archive (BackgroundImageNames).
inline constexpr int BackgroundSlotCount = BackgroundImageCount;

// How copies of an image repeat from the first one.
enum Tiling : int32_t {
  TileNone = 0,  // one copy
  TileRow = 1,   // copies leftward until one has been drawn at x 0 or less
  TileBand = 2,  // such rows repeated upward, the last row at y 97
};

// The white band across the top of the window, rows 0 to 95: slot 7 starts
// just below it, a TileBand image's repaint stops at it, and TileBand's rows
// stop one row lower, their last one at y 97.
inline constexpr int32_t UpperBandHeight = 96;

struct SlotPlacement {
  const char* name;        // archive entry name
  int32_t x;               // left edge of the first copy, client coordinates
  int32_t y;               // top edge of the first copy
  int32_t expectedWidth;   // the slot's image size; only used for the repaint area
  int32_t expectedHeight;
  int32_t tiling;          // Tiling
};

// Placement of a slot in a client area of width by height pixels; false (and a
// nameless placement with tiling 0) for slots outside 0 to 7.
bool PlaceSlot(int32_t slot, int32_t width, int32_t height, SlotPlacement* placement);

struct RepaintArea {
  int32_t left, top, right, bottom;
};
// The part of the window to repaint once a slot has been loaded.
RepaintArea SlotRepaintArea(const SlotPlacement& placement);

// Walks the copies of one image, first copy at (x0, y0).
struct TileCursor {
  int32_t x0, y0, width, height, tiling;
  int32_t x, y;  // the current copy
};
// Starts at the first copy, which is always drawn.
void StartTiles(TileCursor* cursor, int32_t x0, int32_t y0, int32_t width, int32_t height,
                int32_t tiling);
// Moves to the next copy; false when the current copy was the last.
bool NextTile(TileCursor* cursor);
