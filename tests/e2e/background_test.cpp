// The painted background as the screen shows it once the images have loaded:
// the three bands, each image at its place, the tiled strips, the clamp of the
// top-right images on a narrow desktop, and the palette display's templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/setup_format.h"
#include "background/background_layout.h"
#include "e2e_support.h"
#include "support/wine_host.h"

namespace {

const COLORREF White = RGB(255, 255, 255);
const COLORREF Blue = RGB(86, 128, 170);

// The demo's art file of an image entry: the files carry the manifest's image
// keys as names, which differ from the entry's only for the publisher's picture.
std::string ArtFileOf(const char* entry) {
  return std::string(entry) == BackgroundImageNames[3] ? "MAKER" : entry;
}

// One of the bundled images, read from the art folder, to compare pixels against.
class Image {
 public:
  explicit Image(const char* name) {
    const char* dir = std::getenv("ART_DIR");
    std::string path = WindowsPathOf(std::string(dir != nullptr ? dir : ".") + "/" + ArtFileOf(name) + ".bmp");
    bitmap_ = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    dc_ = CreateCompatibleDC(nullptr);
    if (bitmap_ != nullptr) {
      SelectObject(dc_, bitmap_);
      BITMAP info;
      GetObjectA(bitmap_, sizeof info, &info);
      width = info.bmWidth;
      height = info.bmHeight;
    }
  }
  ~Image() {
    DeleteDC(dc_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }
  int width = 0, height = 0;

 private:
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
};

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool PaletteDisplay() {
  HDC screen = GetDC(nullptr);
  bool palette = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL) <= 8;
  ReleaseDC(nullptr, screen);
  return palette;
}

// The colour an image pixel should show: itself, or on a palette display the
// nearest of the display's twenty static colours (Wine does not realise a
// logical palette into an 8-bit X display: every colour is reduced to those).
COLORREF Shown(COLORREF colour) {
  if (!PaletteDisplay()) return colour;
  static PALETTEENTRY entries[256];
  static UINT count = 0;
  if (count == 0) {
    HDC screen = GetDC(nullptr);
    count = GetSystemPaletteEntries(screen, 0, 256, entries);
    ReleaseDC(nullptr, screen);
  }
  COLORREF best = colour;
  long bestDistance = -1;
  for (UINT i = 0; i < count; ++i) {
    if (i >= 10 && i < count - 10) continue;  // only the static colours
    long dr = long(entries[i].peRed) - GetRValue(colour);
    long dg = long(entries[i].peGreen) - GetGValue(colour);
    long db = long(entries[i].peBlue) - GetBValue(colour);
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
    }
  }
  return best;
}

// Compares a grid of the copy's pixels at (x0, y0) with the screen, leaving out
// what lies off the screen or under the rects given; the share that matched.
double ShareMatching(const Image& image, int x0, int y0, const std::vector<RECT>& hidden) {
  SIZE screen = ScreenSize();
  int tried = 0, matched = 0;
  for (int iy = 1; iy < image.height; iy += (image.height > 12 ? image.height / 6 : 3)) {
    for (int ix = 1; ix < image.width; ix += (image.width > 12 ? image.width / 6 : 3)) {
      int x = x0 + ix, y = y0 + iy;
      if (x < 0 || y < 0 || x >= screen.cx || y >= screen.cy) continue;
      bool covered = false;
      for (const RECT& r : hidden) covered = covered || Inside(r, x, y);
      if (covered) continue;
      ++tried;
      if (Near(ScreenPixel(x, y), Shown(image.Pixel(ix, iy)), 8)) ++matched;
    }
  }
  return tried == 0 ? -1.0 : double(matched) / tried;
}

RECT WindowRectOf(HWND window) {
  RECT r = {0, 0, 0, 0};
  GetWindowRect(window, &r);
  return r;
}

// The rects of every copy of the slots after this one: those are drawn over it.
std::vector<RECT> CoveredByLaterSlots(int slot, SIZE screen, bool paletteDisplay) {
  std::vector<RECT> rects;
  for (int later = slot + 1; later < BackgroundSlotCount; ++later) {
    SlotPlacement p;
    PlaceSlot(later, screen.cx, screen.cy, &p);
    Image image(p.name);
    TileCursor cursor;
    StartTiles(&cursor, p.x, p.y, image.width, image.height, p.tiling);
    do rects.push_back({cursor.x, cursor.y, cursor.x + image.width, cursor.y + image.height});
    while (NextTile(&cursor));
  }
  (void)paletteDisplay;
  return rects;
}

struct Session {
  PrefixGuard guard;
  RunningSetup setup;
  HWND welcome = nullptr;
  Session() {
    setup = StartSetup(FixtureSetup("CindervaneSetup.exe"), "Background");
    welcome = WaitDialog(setup.processId, "Install");
    Sleep(700);  // the last repaints after the images
  }
  ~Session() {
    if (welcome != nullptr) {
      Press(welcome, 7);
      HWND box = WaitDialog(setup.processId, "Confirm");
      if (box != nullptr) Press(box, IDYES);
    }
    FinishSetup(setup);
  }
};

TEST(Background, BandsAndImagesAtTheirPlaces) {
  Session session;
  ASSERT_NE(session.welcome, nullptr);
  SIZE screen = ScreenSize();
  RECT dialog = WindowRectOf(session.welcome);
  bool palette = PaletteDisplay();
  SCOPED_TRACE(std::to_string(screen.cx) + "x" + std::to_string(screen.cy) +
               (palette ? " palette display" : ""));

  // Bands, where no image lies: left of the top banner, the middle band's left
  // edge below the strips, the bottom band right of the publisher's image.
  EXPECT_EQ(ScreenPixel(5, 40), White);
  EXPECT_EQ(ScreenPixel(5, 95), White);
  EXPECT_EQ(ScreenPixel(300, screen.cy - 61), White);
  EXPECT_EQ(ScreenPixel(300, screen.cy - 1), White);
  if (!palette) {
    EXPECT_EQ(ScreenPixel(5, 110), Blue);
    EXPECT_EQ(ScreenPixel(5, screen.cy - 72), Blue);
    EXPECT_EQ(ScreenPixel(screen.cx - 3, 110), Blue);
  }

  for (int slot = palette ? 0 : 1; slot < BackgroundSlotCount; ++slot) {
    SlotPlacement p;
    ASSERT_TRUE(PlaceSlot(slot, screen.cx, screen.cy, &p));
    Image image(p.name);
    ASSERT_GT(image.width, 0) << p.name;
    std::vector<RECT> hidden = CoveredByLaterSlots(slot, screen, palette);
    hidden.push_back(dialog);
    // The first copy and the last one of a strip or band.
    TileCursor cursor;
    StartTiles(&cursor, p.x, p.y, image.width, image.height, p.tiling);
    std::vector<POINT> copies;
    do copies.push_back({cursor.x, cursor.y});
    while (NextTile(&cursor));
    for (const POINT& copy : {copies.front(), copies.back()}) {
      SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(copy.x) + "," + std::to_string(copy.y));
      double share = ShareMatching(image, copy.x, copy.y, hidden);
      if (share >= 0) {
        // Reduced to twenty colours, gradients may land on a neighbour of the nearest one.
        EXPECT_GE(share, palette ? 0.6 : 0.75);
      }
    }
  }
}

TEST(Background, NarrowDesktopClampsTheTopRightImages) {
  SIZE screen = ScreenSize();
  if (screen.cx >= 698) GTEST_SKIP() << "runs on a desktop narrower than 698 pixels";
  Session session;
  ASSERT_NE(session.welcome, nullptr);
  Image orange("ORANGE"), shadow("TOPSHADOW");
  // ORANGE never left of 478.
  EXPECT_GE(ShareMatching(orange, 478, 0, {WindowRectOf(session.welcome)}), 0.9);
  // TOPSHADOW runs leftward from W - 64, or from 414 below 542 so that it ends
  // at 478; ORANGE covers what lies right of 478.
  int start = screen.cx - 64 < 478 ? 414 : screen.cx - 64;
  std::vector<RECT> underOrange = {{478, 0, 478 + orange.width, orange.height}};
  int checked = 0;
  for (int x = start; x > -shadow.width; x -= shadow.width) {
    SCOPED_TRACE("TOPSHADOW at " + std::to_string(x));
    double share = ShareMatching(shadow, x, 0, underOrange);
    if (x + shadow.width <= 478) {
      EXPECT_GE(share, 0.9);
      ++checked;
    }
  }
  EXPECT_GT(checked, 5);
  if (screen.cx < 542) {
    SCOPED_TRACE("the strip's first copy at 414");
    EXPECT_GE(ShareMatching(shadow, 414, 0, underOrange), 0.9);
  }
}

// Distinct colours inside a window's area on the screen.
size_t ColoursIn(HWND window) {
  RECT r = WindowRectOf(window);
  std::vector<COLORREF> seen;
  for (int y = r.top + 2; y < r.bottom - 2; y += 2)
    for (int x = r.left + 2; x < r.right - 2; x += 2) {
      COLORREF c = ScreenPixel(x, y);
      bool known = false;
      for (COLORREF s : seen) known = known || s == c;
      if (!known) seen.push_back(c);
    }
  return seen.size();
}

HWND SidePicture(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return child;
  return nullptr;
}

TEST(Background, SidePictureFollowsTheDisplayDepth) {
  Session session;
  ASSERT_NE(session.welcome, nullptr);
  HWND picture = SidePicture(session.welcome);
  ASSERT_NE(picture, nullptr);
  size_t colours = ColoursIn(picture);
  if (PaletteDisplay())
    EXPECT_LE(colours, 9u) << "template 201 shows the 8-colour picture";
  else
    EXPECT_GT(colours, 9u) << "template 101 shows the 73-colour picture";
}

TEST(Background, FinishDialogOfAPaletteDisplay) {
  if (!PaletteDisplay()) GTEST_SKIP() << "runs on a display of 8 bits per pixel or fewer";
  PrefixGuard guard;
  RunningSetup setup = StartSetup(FixtureSetup("CindervaneSetup.exe"), "PaletteFinish");
  HWND welcome = WaitDialog(setup.processId, "Install");
  ASSERT_NE(welcome, nullptr);
  Press(welcome, 6);
  HWND finish = WaitDialog(setup.processId, "Finished", 120000);
  ASSERT_NE(finish, nullptr);
  Sleep(500);
  HWND picture = SidePicture(finish);
  ASSERT_NE(picture, nullptr);
  EXPECT_LE(ColoursIn(picture), 9u) << "template 202 shows the 8-colour picture";
  Press(finish, 1001);  // no product start
  Sleep(300);
  Press(finish, 6);
  EXPECT_EQ(FinishSetup(setup), 0u);
}

}  // namespace
