// The table itself is generated (bundled_art_data.cpp); this file keeps the
// header's declarations checked against the slots.
#include "packaging/bundled_art.h"

#include "packaging/bitmap_check.h"

static_assert(BundledImageCount == BackgroundImageCount);
