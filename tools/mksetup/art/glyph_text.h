// Lines of text as coverage masks, rendered with FreeType in a font found at
// run time through fontconfig (a sans serif; Debian's fonts-dejavu-core is the
// one asked for). The same font file and text give the same mask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class FontWeight { Regular, Bold };

// One line of text: coverage 0..255 per pixel, rows top to bottom.
struct TextMask {
  int width = 0;
  int height = 0;
  int baseline = 0;  // rows from the top of the mask to the baseline
  std::vector<uint8_t> coverage;
};

// The package that provides the fonts asked for, for messages.
inline constexpr char FontPackage[] = "fonts-dejavu-core";

class GlyphFonts {
 public:
  GlyphFonts();
  ~GlyphFonts();
  GlyphFonts(const GlyphFonts&) = delete;
  GlyphFonts& operator=(const GlyphFonts&) = delete;

  // Finds and opens the regular and the bold font. False, with *error naming
  // what is missing and the package to install, when there is none.
  bool Open(std::string* error);
  // The text (code points) at a pixel size (the em square's height).
  TextMask Render(const std::u32string& text, FontWeight weight, int pixelSize) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
