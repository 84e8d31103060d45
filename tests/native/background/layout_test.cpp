// Placement of the eight background images and the copies each one draws.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "background/background_layout.h"

namespace {

// Each row pairs a slot and window size with the expected name, origin and tiling, and with the
// repaint rectangle as left, top, right and bottom edges.
struct PlacementCase {
  const char* label;
  int32_t slot, width, height;
  const char* name;
  int32_t x, y, tiling;
  RepaintArea area;
};

// The expected numbers follow the window edges. BLUE sits at W - 256, H - 61 - 128, so 1024x768
// gives 768, 579. TOPSHADOW uses W - 64 from width 542 up and 414 below it. ORANGE uses W - 220
// but never less than 478. The rectangles of row-tiled images run from 0 to x plus the image width
// (960 + 64 = 1024). An untiled rectangle is not clipped to the window: LOGO's right edge is 1075
// on a 1024-wide window.
TEST(SlotPlacement, TableOfSlotsAndWindowSizes) {
  const PlacementCase cases[] = {
      {"BLUE 1024x768", 0, 1024, 768, "BLUE", 768, 579, TileBand, {0, 96, 1024, 707}},
      {"DIMENSION", 1, 1024, 768, "DIMENSION", 10, 12, TileNone, {10, 12, 476, 92}},
      {"LOGO reaches past the right edge", 2, 1024, 768, "LOGO", 849, 615, TileNone,
       {849, 615, 1075, 768}},
      {"BRENVALDT", 3, 1024, 768, "BRENVALDT", 10, 723, TileNone, {10, 723, 215, 755}},
      {"TOPSHADOW wide", 4, 1024, 768, "TOPSHADOW", 960, 0, TileRow, {0, 0, 1024, 11}},
      {"TOPSHADOW at 542 keeps W - 64", 4, 542, 400, "TOPSHADOW", 478, 0, TileRow, {0, 0, 542, 11}},
      {"TOPSHADOW below 542 starts at 414", 4, 541, 400, "TOPSHADOW", 414, 0, TileRow,
       {0, 0, 478, 11}},
      {"ORANGE wide", 5, 1024, 768, "ORANGE", 804, 0, TileNone, {804, 0, 1024, 96}},
      {"ORANGE at 698 keeps W - 220", 5, 698, 500, "ORANGE", 478, 0, TileNone, {478, 0, 698, 96}},
      {"ORANGE below 698 clamps at 478", 5, 640, 480, "ORANGE", 478, 0, TileNone,
       {478, 0, 698, 96}},
      {"BLUEWHITE", 6, 800, 600, "BLUEWHITE", 561, 529, TileRow, {0, 529, 625, 539}},
      {"WHITEBLUE", 7, 800, 600, "WHITEBLUE", 736, 96, TileRow, {0, 96, 800, 106}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SlotPlacement p;
    // ASSERT ends the test at the first slot that is refused, so the field checks never read an
    // unset placement.
    ASSERT_TRUE(PlaceSlot(c.slot, c.width, c.height, &p));
    EXPECT_STREQ(p.name, c.name);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.tiling, c.tiling);
    // The area is computed from the placement alone, without the window size, so two windows that
    // give the same placement give the same rectangle.
    RepaintArea a = SlotRepaintArea(p);
    EXPECT_EQ(a.left, c.area.left);
    EXPECT_EQ(a.top, c.area.top);
    EXPECT_EQ(a.right, c.area.right);
    EXPECT_EQ(a.bottom, c.area.bottom);
  }
}

TEST(SlotPlacement, SlotsOutsideTheTableHaveNoName) {
  // The slots cover both sides of the valid range 0 to 7. The name and tiling must be cleared even
  // when placement fails.
  for (int32_t slot : {-1, 8, 15, 16}) {
    SCOPED_TRACE(slot);
    SlotPlacement p;
    EXPECT_FALSE(PlaceSlot(slot, 1024, 768, &p));
    EXPECT_EQ(p.name, nullptr);
    EXPECT_EQ(p.tiling, TileNone);
  }
}

TEST(SlotPlacement, NamesInSlotOrder) {
  const char* expected[] = {"BLUE",   "DIMENSION", "LOGO",      "BRENVALDT",
                            "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
  for (int i = 0; i < BackgroundSlotCount; ++i) EXPECT_STREQ(BackgroundImageNames[i], expected[i]);
}

using Copies = std::vector<std::pair<int32_t, int32_t>>;

// The do-while records the starting copy before NextTile is first asked, so every tiling yields at
// least one copy. The 10000 cap turns an endless walk into a mismatch instead of a hang.
Copies ListCopies(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t tiling) {
  Copies copies;
  TileCursor cursor;
  StartTiles(&cursor, x0, y0, w, h, tiling);
  do {
    copies.emplace_back(cursor.x, cursor.y);
    if (copies.size() > 10000) break;  // a walk that never ends fails below
  } while (NextTile(&cursor));
  return copies;
}

struct TileCase {
  const char* label;
  int32_t x0, y0, w, h, tiling;
  Copies copies;
};

// A row steps left by the width and stops after the first copy at x 0 or less. A band repeats that
// row, stepping up by the height; a row that would start above 97 is placed at 97 and is the last
// row (400, 272, 144, then 16 becomes 97). A zero width or height gives one copy.
TEST(Tiling, CopiesDrawnForEachTiling) {
  const TileCase cases[] = {
      {"none: one copy", 100, 50, 64, 10, TileNone, {{100, 50}}},
      {"row stops after the copy at x 0", 128, 96, 64, 10, TileRow, {{128, 96}, {64, 96}, {0, 96}}},
      {"row ends below x 0", 100, 0, 64, 11, TileRow, {{100, 0}, {36, 0}, {-28, 0}}},
      {"row starting at 0 draws once", 0, 0, 64, 11, TileRow, {{0, 0}}},
      {"row starting left of 0 draws once", -30, 0, 64, 11, TileRow, {{-30, 0}}},
      {"TOPSHADOW from 414 on a narrow desktop", 414, 0, 64, 11, TileRow,
       {{414, 0}, {350, 0}, {286, 0}, {222, 0}, {158, 0}, {94, 0}, {30, 0}, {-34, 0}}},
      {"band, last row clamped to 97", 300, 400, 256, 128, TileBand,
       {{300, 400}, {44, 400}, {-212, 400}, {300, 272}, {44, 272}, {-212, 272},
        {300, 144}, {44, 144}, {-212, 144}, {300, 97}, {44, 97}, {-212, 97}}},
      {"band whose rows land on 97 exactly", 0, 353, 256, 128, TileBand,
       {{0, 353}, {0, 225}, {0, 97}}},
      {"band at y 97 or less is one row", 200, 97, 256, 128, TileBand, {{200, 97}, {-56, 97}}},
      {"band above 97 is one row", 200, 50, 256, 128, TileBand, {{200, 50}, {-56, 50}}},
      {"zero-width image draws once", 300, 400, 0, 128, TileBand, {{300, 400}}},
      {"zero-height image draws once", 300, 400, 64, 0, TileRow, {{300, 400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ListCopies(c.x0, c.y0, c.w, c.h, c.tiling), c.copies);
  }
}

// On 640x480 the band starts at 384, 291. The check on the last line keeps every copy's bottom at
// or above 480 - 61.
TEST(Tiling, SlotZeroFillsTheBandOnA640By480Desktop) {
  SlotPlacement p;
  ASSERT_TRUE(PlaceSlot(0, 640, 480, &p));
  Copies copies = ListCopies(p.x, p.y, 256, 128, p.tiling);
  // Rows at 291, 163 and 97 (35 clamped); each row 384, 128, -128.
  ASSERT_EQ(copies.size(), 9u);
  EXPECT_EQ(copies.front(), std::make_pair(384, 291));
  EXPECT_EQ(copies.back(), std::make_pair(-128, 97));
  for (const auto& copy : copies) EXPECT_LE(copy.second + 128, 480 - 61);
}

}  // namespace
