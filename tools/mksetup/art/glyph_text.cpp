/*
 * Finds a regular and a bold scalable sans face and renders one line of text into a coverage mask.
 * GlyphFonts::Open must succeed before Render draws anything; until then Render returns an empty
 * mask. Open asks fontconfig for each weight's pattern and falls back to a fixed file path when
 * fontconfig gives no usable scalable file. Opened faces live in State until the GlyphFonts is
 * destroyed, and a later Open only fills the faces still missing. Render lays the text out twice
 * with the same kerning and rounding: once to measure the ink box and the pen, once to draw each
 * glyph's grey bitmap into the mask.
 */
#include "art/glyph_text.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// What fontconfig is asked for, and where Debian's package puts it when
// fontconfig has nothing to say.
struct FontWanted {
  const char* pattern;
  const char* debianPath;
};
// Indexed by weight: 0 is regular and 1 is bold. Open's loop uses the same order, and so does
// Render's face index, where weight == Bold gives 1.
const FontWanted Wanted[2] = {
    {"DejaVu Sans:style=Book", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans:style=Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

// The file fontconfig matches to pattern: the font asked for or the nearest
// scalable one it knows; "" when it knows none.
std::string MatchFont(FcConfig* config, const char* pattern) {
  std::string file;
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (wanted == nullptr) return file;
  // FcFontMatch returns the nearest font even when nothing matches exactly. The match's own
  // FC_SCALABLE is therefore checked again below, and a bitmap-only match gives "", which sends
  // Open to its fixed path.
  FcPatternAddBool(wanted, FC_SCALABLE, FcTrue);
  // Both substitution steps fill in fontconfig's configured and default values, and they must run
  // before FcFontMatch for the match to be meaningful.
  FcConfigSubstitute(config, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, wanted, &result);
  FcChar8* path = nullptr;
  FcBool scalable = FcFalse;
  if (found != nullptr && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch &&
      FcPatternGetBool(found, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable)
    file = reinterpret_cast<const char*>(path);
  if (found != nullptr) FcPatternDestroy(found);
  FcPatternDestroy(wanted);
  return file;
}

}  // namespace

// Holds the FreeType library and the two faces, indexed as Wanted is; the header sees only a
// forward declaration.
struct GlyphFonts::State {
  FT_Library library = nullptr;
  FT_Face faces[2] = {nullptr, nullptr};
};

GlyphFonts::GlyphFonts() : state_(new State) {}

// Faces are released before the library that created them.
GlyphFonts::~GlyphFonts() {
  for (FT_Face face : state_->faces)
    if (face != nullptr) FT_Done_Face(face);
  if (state_->library != nullptr) FT_Done_FreeType(state_->library);
}

bool GlyphFonts::Open(std::string* error) {
  // The library is started only once. A repeated Open reuses it and skips faces already open, so a
  // failed Open can be retried.
  if (state_->library == nullptr && FT_Init_FreeType(&state_->library) != 0) {
    state_->library = nullptr;
    *error = "FreeType could not start";
    return false;
  }
  // config may be null; each weight then goes straight to its fixed path.
  FcConfig* config = FcInitLoadConfigAndFonts();
  for (int weight = 0; weight < 2; ++weight) {
    if (state_->faces[weight] != nullptr) continue;
    std::string file = config != nullptr ? MatchFont(config, Wanted[weight].pattern) : "";
    FT_Face face = nullptr;
    // Three failures lead to the fixed path: no match, FreeType cannot open the file, or the face
    // is not scalable. A face that opened but is not scalable is released first.
    if (file.empty() || FT_New_Face(state_->library, file.c_str(), 0, &face) != 0 || !FT_IS_SCALABLE(face)) {
      if (face != nullptr) FT_Done_Face(face);
      face = nullptr;
      file = Wanted[weight].debianPath;
      if (FT_New_Face(state_->library, file.c_str(), 0, &face) != 0) face = nullptr;
    }
    // The config is destroyed on this early return too. A face already opened for an earlier
    // weight stays in State and is freed by the destructor.
    if (face == nullptr) {
      if (config != nullptr) FcConfigDestroy(config);
      *error = std::string("no font for \"") + Wanted[weight].pattern + "\" was found (fontconfig knows no scalable " +
               "font, and " + Wanted[weight].debianPath + " is missing): install " + FontPackage;
      return false;
    }
    state_->faces[weight] = face;
  }
  if (config != nullptr) FcConfigDestroy(config);
  return true;
}

TextMask GlyphFonts::Render(const std::u32string& text, FontWeight weight, int pixelSize) const {
  TextMask mask;
  // A face that Open never set leaves the mask at width and height 0.
  FT_Face face = state_->faces[weight == FontWeight::Bold];
  if (face == nullptr || text.empty() || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    return mask;

  // Two passes: the first finds the extent of the ink and the pen, the second
  // draws each glyph into the mask.
  struct Placed {
    int x, top;  // left edge and top row relative to the pen origin and the baseline
  };
  // left starts at 0, and right takes in the pen's final position, so the mask spans at least the
  // origin to the last advance. left goes negative when a glyph's bitmap reaches left of the
  // origin.
  int left = 0, right = 0, ascent = 0, descent = 0;
  for (int pass = 0; pass < 2; ++pass) {
    long pen = 0;  // 26.6
    FT_UInt previous = 0;
    for (char32_t c : text) {
      FT_UInt glyph = FT_Get_Char_Index(face, c);
      // Kerning applies only between two glyphs the font has; a missing glyph (index 0) breaks the
      // pair.
      if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face)) {
        FT_Vector kern;
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
      }
      previous = glyph;
      // A glyph that fails to load neither moves the pen nor leaves ink, but it still counts as
      // previous for the kerning of the next glyph.
      if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      // (pen + 32) >> 6 rounds the 26.6 pen to the nearest pixel: pen 100 (1.5625 px) gives 132 >>
      // 6 = 2. bitmap_left and bitmap_top then place the bitmap relative to that pen and the
      // baseline.
      Placed at = {static_cast<int>((pen + 32) >> 6) + slot->bitmap_left, slot->bitmap_top};
      if (pass == 0) {
        left = std::min(left, at.x);
        right = std::max(right, at.x + static_cast<int>(bitmap.width));
        ascent = std::max(ascent, at.top);
        // Rows below the baseline: a bitmap 12 rows tall whose top is 9 has 3 rows below.
        descent = std::max(descent, static_cast<int>(bitmap.rows) - at.top);
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (unsigned row = 0; row < bitmap.rows; ++row)
          for (unsigned column = 0; column < bitmap.width; ++column) {
            // Subtracting left puts the leftmost ink column at x 0, and baseline - top puts a
            // glyph's top row that many rows down. Both stay inside the mask because pass 1 places
            // the same glyphs that pass 0 measured.
            int x = at.x - left + static_cast<int>(column);
            int y = mask.baseline - at.top + static_cast<int>(row);
            uint8_t& cell = mask.coverage[static_cast<size_t>(y) * mask.width + x];
            // Taking the maximum rather than the sum keeps overlapping glyph edges from wrapping
            // past 255.
            cell = std::max(cell, bitmap.buffer[static_cast<long>(row) * bitmap.pitch + column]);
          }
      }
      pen += slot->advance.x;
    }
    right = std::max(right, static_cast<int>((pen + 32) >> 6));
    if (pass == 0) {
      // Example: ink from -1 to 20 with the pen ending at 21 gives width 22; an ascent of 15 and a
      // descent of 4 give height 19 with the baseline at row 15.
      mask.width = right - left;
      mask.height = ascent + descent;
      mask.baseline = ascent;
      mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0);
    }
  }
  return mask;
}
