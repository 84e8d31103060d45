#include "art/art_set.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "archive/setup_format.h"
#include "art/glyph_text.h"
#include "art_palette.h"
#include "common/text_codec.h"
#include "manifest/manifest.h"

namespace {

// The dialogs' side pictures.
constexpr int SideWidth = 129;
constexpr int SideHeight = 190;

// An RGB picture being drawn. Hard canvases draw without smoothing: a pixel
// a third covered or more takes the colour, anything less keeps its own (the
// eight-colour side picture has no colours in between; a lower bar than half
// keeps the thin strokes of small text).
struct Canvas {
  int width, height;
  bool hard;
  std::vector<uint8_t> rgb;

  Canvas(int w, int h, Rgb fill, bool hardEdges = false)
      : width(w), height(h), hard(hardEdges), rgb(static_cast<size_t>(w) * h * 3) {
    FillRows(0, h, [fill](int) { return fill; });
  }
  void Blend(int x, int y, Rgb colour, double cover) {
    if (x < 0 || y < 0 || x >= width || y >= height || cover <= 0) return;
    if (hard) cover = cover >= 0.35 ? 1.0 : 0.0;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    Rgb mixed = MixRgb({p[0], p[1], p[2]}, colour, std::min(cover, 1.0));
    p[0] = static_cast<uint8_t>(mixed.r);
    p[1] = static_cast<uint8_t>(mixed.g);
    p[2] = static_cast<uint8_t>(mixed.b);
  }
  // Rows first to last (exclusive), each of one colour.
  void FillRows(int first, int last, const std::function<Rgb(int)>& colourOfRow) {
    for (int y = std::max(first, 0); y < std::min(last, height); ++y)
      for (int x = 0; x < width; ++x) Blend(x, y, colourOfRow(y), 1.0);
  }
  // The part of each pixel inside the shape, from 4 x 4 samples, takes the
  // colour at the pixel's centre.
  void FillShape(const std::function<bool(double, double)>& inside, const std::function<Rgb(double, double)>& colour) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
        if (hits > 0) Blend(x, y, colour(x + 0.5, y + 0.5), hits / 16.0);
      }
  }
  void FillDisc(double cx, double cy, double radius, Rgb colour) {
    FillShape([=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; },
              [colour](double, double) { return colour; });
  }
  // The mask's pixel (0, 0) at (x, y).
  void DrawMask(const TextMask& mask, int x, int y, Rgb colour) {
    for (int row = 0; row < mask.height; ++row)
      for (int column = 0; column < mask.width; ++column)
        Blend(x + column, y + row, colour, mask.coverage[static_cast<size_t>(row) * mask.width + column] / 255.0);
  }
};

Rgb FromColorRef(uint32_t colour) {
  return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF)};
}

// Row i of the ten rows that fade from one band to the other, both ends left
// out, as the bundled BLUEWHITE and WHITEBLUE do.
Rgb FadeRow(Rgb from, Rgb to, int i) { return MixRgb(from, to, (i + 1) / 11.0); }

// Row y of the eleven rows of the top shadow, easing into white.
Rgb ShadowRow(int y) {
  double u = y / 11.0;
  return MixRgb(ArtShadow, ArtWhite, 1 - (1 - u) * (1 - u));
}

// Where a text goes: a box, how it is aligned, its sizes and lines.
struct TextBox {
  const char* picture;  // for messages
  int left, top, width, bottom;
  bool centred;
  FontWeight weight;
  int largest, smallest;  // pixel sizes tried, largest first
  int mostLines;
};

// A text laid out in a box: a mask per line and the baseline of each.
struct TextLayout {
  std::vector<TextMask> lines;
  std::vector<int> baselines;
  int size = 0;
  int widest = 0;
};

int LineHeight(int size) { return static_cast<int>(std::ceil(size * 1.17)); }

// The words of text split into count lines of about equal length: at the
// spaces nearest the even cuts.
std::vector<std::u32string> SplitLines(const std::u32string& text, int count) {
  if (count == 1) return {text};
  size_t best = std::u32string::npos;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == U' ' && (best == std::u32string::npos ||
                            std::labs(static_cast<long>(2 * i) - static_cast<long>(text.size())) <
                                std::labs(static_cast<long>(2 * best) - static_cast<long>(text.size()))))
      best = i;
  if (best == std::u32string::npos) return {};
  return {text.substr(0, best), text.substr(best + 1)};
}

// text laid out at size on count lines; false when it does not split into
// that many or they are taller than the box.
bool LayOut(const GlyphFonts& fonts, const std::u32string& text, const TextBox& box, int size, int count,
            TextLayout* layout) {
  std::vector<std::u32string> parts = SplitLines(text, count);
  if (parts.empty() || count * LineHeight(size) > box.bottom - box.top) return false;
  *layout = TextLayout();
  layout->size = size;
  int top = box.top + (box.bottom - box.top - count * LineHeight(size)) / 2;
  for (int i = 0; i < count; ++i) {
    layout->lines.push_back(fonts.Render(parts[i], box.weight, size));
    layout->widest = std::max(layout->widest, layout->lines.back().width);
    layout->baselines.push_back(top + i * LineHeight(size) + static_cast<int>(std::lround(size * 0.93)));
  }
  return true;
}

// The largest size, on the fewest lines, at which text fits box; false with
// *error naming the text, the picture and its limit when none does. The
// smallest size is tried first, so that a text far too long costs little.
bool FitText(const GlyphFonts& fonts, const std::u32string& text, const std::string& what, const TextBox& box,
             TextLayout* layout, std::string* error) {
  int narrowest = 0;
  for (int count = 1; count <= box.mostLines; ++count) {
    TextLayout tried;
    if (LayOut(fonts, text, box, box.smallest, count, &tried) && (narrowest == 0 || tried.widest < narrowest))
      narrowest = tried.widest;
  }
  if (narrowest == 0 || narrowest > box.width) {
    *error = what + " is " + std::to_string(narrowest) + " pixels wide at " + std::to_string(box.smallest) +
             " px, the smallest size" +
             (box.mostLines > 1 ? " (on up to " + std::to_string(box.mostLines) + " lines)" : "") + "; " +
             box.picture + " holds " + std::to_string(box.width) + " pixels: shorten it";
    return false;
  }
  for (int size = box.largest; size >= box.smallest; --size)
    for (int count = 1; count <= box.mostLines; ++count)
      if (LayOut(fonts, text, box, size, count, layout) && layout->widest <= box.width) return true;
  return false;  // not reached: the smallest size fits
}

void DrawLayout(Canvas& canvas, const TextBox& box, const TextLayout& layout, Rgb colour) {
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const TextMask& line = layout.lines[i];
    int x = box.centred ? box.left + (box.width - line.width) / 2 : box.left;
    canvas.DrawMask(line, x, layout.baselines[i] - line.baseline, colour);
  }
}

// The ink of a mask: its first and last rows and columns with coverage.
struct Ink {
  int left, top, right, bottom;  // right and bottom exclusive
};
Ink InkOf(const TextMask& mask) {
  Ink ink = {mask.width, mask.height, 0, 0};
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.coverage[static_cast<size_t>(y) * mask.width + x] != 0) {
        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
      }
  return ink;
}

// The product's initial on a ringed disc centred at (cx, cy).
void DrawMonogram(Canvas& canvas, const TextMask& initial, double cx, double cy, double radius, Rgb ring, Rgb disc,
                  Rgb letter) {
  canvas.FillDisc(cx, cy, radius, ring);
  canvas.FillDisc(cx, cy, radius * 0.9, disc);
  Ink ink = InkOf(initial);
  if (ink.right <= ink.left) return;
  int x = static_cast<int>(std::lround(cx - (ink.left + ink.right) / 2.0));
  int y = static_cast<int>(std::lround(cy - (ink.top + ink.bottom) / 2.0));
  canvas.DrawMask(initial, x, y, letter);
}

// The texts of a set, fitted to every picture they appear in.
struct SetTexts {
  TextLayout title, maker, sideTitle, sideMaker;
  TextMask logoInitial, sideInitial;
  bool hasName = false, hasPublisher = false;
};

const TextBox TitleBox = {ManifestImageKeys[1], 4, 6, 458, 62, false, FontWeight::Bold, 44, 18, 1};
const TextBox MakerBox = {ManifestImageKeys[3], 2, 1, 201, 31, false, FontWeight::Regular, 22, 10, 2};
const TextBox SideTitleBox = {"the side picture", 4, 114, 121, 147, true, FontWeight::Bold, 21, 9, 2};
const TextBox SideMakerBox = {"the side picture", 4, 155, 121, 189, true, FontWeight::Regular, 14, 8, 2};

// The first letter of the name, in capitals.
std::u32string Initial(const std::string& ansiName) {
  for (char c : ansiName)
    if (c != ' ') return AnsiToCodePoints(FoldCase(std::string(1, c)));
  return U"";
}

bool LayOutTexts(const GlyphFonts& fonts, const ArtInputs& in, SetTexts* t, std::string* error) {
  std::u32string name = AnsiToCodePoints(in.productName), maker = AnsiToCodePoints(in.publisherName);
  std::string shownName = "the product's name \"" + AnsiToUtf8(in.productName) + "\"";
  std::string shownMaker = "the publisher's name \"" + AnsiToUtf8(in.publisherName) + "\"";
  t->hasName = in.productName.find_first_not_of(' ') != std::string::npos;
  t->hasPublisher = in.publisherName.find_first_not_of(' ') != std::string::npos;
  if (t->hasName) {
    if (!FitText(fonts, name, shownName, TitleBox, &t->title, error) ||
        !FitText(fonts, name, shownName, SideTitleBox, &t->sideTitle, error))
      return false;
    t->logoInitial = fonts.Render(Initial(in.productName), FontWeight::Bold, 64);
    t->sideInitial = fonts.Render(Initial(in.productName), FontWeight::Bold, 50);
  }
  if (t->hasPublisher) {
    if (!FitText(fonts, maker, shownMaker, MakerBox, &t->maker, error) ||
        !FitText(fonts, maker, shownMaker, SideMakerBox, &t->sideMaker, error))
      return false;
  }
  return true;
}

// --- The pictures ------------------------------------------------------------

Canvas DrawTitle(const SetTexts& t, Rgb band) {
  Canvas c(BackgroundImageWidths[1], BackgroundImageHeights[1], ArtWhite);
  if (!t.hasName) return c;
  DrawLayout(c, TitleBox, t.title, ArtNavy);
  int ruleEnd = TitleBox.left + std::max(t.title.widest, 120);
  c.FillShape([&](double x, double y) { return x >= TitleBox.left && x < ruleEnd && y >= 66 && y < 69; },
              [band](double, double) { return band; });
  return c;
}

// Rows 0-81 are the band, 82-91 the fade of BLUEWHITE beside it, 92 on the
// white band; the right 51 columns fall off the screen.
Canvas DrawLogo(const SetTexts& t, Rgb band) {
  Canvas c(BackgroundImageWidths[2], BackgroundImageHeights[2], ArtWhite);
  c.FillRows(0, 82, [band](int) { return band; });
  c.FillRows(82, 92, [band](int y) { return FadeRow(band, ArtWhite, y - 82); });
  if (t.hasName) DrawMonogram(c, t.logoInitial, 88, 76, 58, ArtWhite, ArtNavy, ArtWhite);
  return c;
}

Canvas DrawMaker(const SetTexts& t) {
  Canvas c(BackgroundImageWidths[3], BackgroundImageHeights[3], ArtWhite);
  if (t.hasPublisher) DrawLayout(c, MakerBox, t.maker, ArtNavy);
  return c;
}

Canvas DrawTopShadow() {
  Canvas c(BackgroundImageWidths[4], BackgroundImageHeights[4], ArtWhite);
  c.FillRows(0, 11, ShadowRow);
  return c;
}

// The top right corner: the top shadow carried on under a quarter ellipse that
// darkens from the band to navy towards the corner, with a thin band arc.
Canvas DrawCorner(Rgb band) {
  constexpr int w = BackgroundImageWidths[5];
  Canvas c(w, BackgroundImageHeights[5], ArtWhite);
  c.FillRows(0, 11, ShadowRow);
  auto radius = [](double x, double y) { return std::hypot((x - w) / 128.0, y / 84.0); };
  c.FillShape([&](double x, double y) { double r = radius(x, y); return r >= 1.1 && r < 1.15; },
              [band](double, double) { return band; });
  c.FillShape([&](double x, double y) { return radius(x, y) < 1.0; },
              [&](double x, double y) { return MixRgb(ArtNavy, band, std::min(radius(x, y), 1.0)); });
  return c;
}

Canvas DrawFade(Rgb from, Rgb to) {
  Canvas c(BackgroundImageWidths[6], BackgroundImageHeights[6], from);
  c.FillRows(0, 10, [&](int y) { return FadeRow(from, to, y); });
  return c;
}

// The side picture: a sky from navy to the band, the initial on a disc, the
// product's name, a rule and the publisher's name.
Canvas DrawSide(const SetTexts& t, Rgb band) {
  Canvas c(SideWidth, SideHeight, band);
  c.FillRows(0, SideHeight, [band](int y) { return MixRgb(ArtNavy, band, y / static_cast<double>(SideHeight - 1)); });
  if (t.hasName) {
    DrawMonogram(c, t.sideInitial, 64.5, 62, 44, ArtWhite, band, ArtWhite);
    DrawLayout(c, SideTitleBox, t.sideTitle, ArtWhite);
  }
  c.FillShape([](double x, double y) { return x >= 24 && x < 105 && y >= 150 && y < 152; },
              [](double, double) { return ArtWhite; });
  if (t.hasPublisher) DrawLayout(c, SideMakerBox, t.sideMaker, ArtWhite);
  return c;
}

// The same in the eight colours of the static palette, without smoothing.
Canvas DrawSide8(const SetTexts& t) {
  const Rgb navy = {0, 0, 128}, sky = {166, 202, 240}, yellow = {255, 255, 0};
  Canvas c(SideWidth, SideHeight, navy, true);
  c.FillRows(152, SideHeight, [sky](int) { return sky; });
  c.FillRows(150, 152, [yellow](int) { return yellow; });
  if (t.hasName) {
    DrawMonogram(c, t.sideInitial, 64.5, 62, 44, ArtWhite, sky, navy);
    DrawLayout(c, SideTitleBox, t.sideTitle, ArtWhite);
  }
  if (t.hasPublisher) DrawLayout(c, SideMakerBox, t.sideMaker, navy);
  return c;
}

ArtPicture Encode(const char* key, const Canvas& canvas, const std::vector<Rgb>& palette) {
  return {key, canvas.width, canvas.height, EncodePaletteBmp(canvas.rgb, canvas.width, canvas.height, palette)};
}

}  // namespace

bool ArtAvailable() { return true; }

ArtStatus DrawArtSet(const ArtInputs& inputs, std::vector<ArtPicture>* pictures, std::string* error) {
  GlyphFonts fonts;
  SetTexts texts;
  bool anyText = inputs.productName.find_first_not_of(' ') != std::string::npos ||
                 inputs.publisherName.find_first_not_of(' ') != std::string::npos;
  // A set without text needs no font.
  if (anyText && !fonts.Open(error)) return ArtStatus::NoFont;
  if (!LayOutTexts(fonts, inputs, &texts, error)) return ArtStatus::TextTooLong;

  const Rgb band = FromColorRef(inputs.band);
  const std::vector<Rgb> background = BackgroundPalette(band);
  pictures->clear();
  pictures->push_back(Encode(ArtPictureKeys[0], Canvas(BackgroundImageWidths[0], BackgroundImageHeights[0], band), background));
  pictures->push_back(Encode(ArtPictureKeys[1], DrawTitle(texts, band), background));
  pictures->push_back(Encode(ArtPictureKeys[2], DrawLogo(texts, band), background));
  pictures->push_back(Encode(ArtPictureKeys[3], DrawMaker(texts), background));
  pictures->push_back(Encode(ArtPictureKeys[4], DrawTopShadow(), background));
  pictures->push_back(Encode(ArtPictureKeys[5], DrawCorner(band), background));
  pictures->push_back(Encode(ArtPictureKeys[6], DrawFade(band, ArtWhite), background));
  pictures->push_back(Encode(ArtPictureKeys[7], DrawFade(ArtWhite, band), background));
  pictures->push_back(Encode(ArtPictureKeys[8], DrawSide(texts, band), SidePalette(band)));
  pictures->push_back(Encode(ArtPictureKeys[9], DrawSide8(texts), Side8Palette()));
  return ArtStatus::Drawn;
}
