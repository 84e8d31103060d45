#!/usr/bin/env bash
# Draws the demo product's artwork and the runtime's icons, the files committed
# under examples/cindervane/art/ and resources/art/:
#   Cindervane's eight background images BLUE DIMENSION LOGO MAKER
#   TOPSHADOW ORANGE BLUEWHITE WHITEBLUE (8-bit BMPs sharing one colour table)
#   and side pictures side.bmp (73 colours) and side_palette.bmp (8 colours),
#   which its manifest names; the runtime's icons setup.ico and uninstall.ico;
#   and examples/cindervane/cindervane.ico.
# The bundled default pictures in resources/art are the neutral set that
# `mksetup art --name ""` draws, not this script's.
# ImageMagick draws every picture as raw RGB; tools/artwork/art_encoder.cpp
# (with its palette library, art_palette.cpp) maps it onto a fixed palette and
# writes the BMP or ICO file, so the output depends on nothing but this script
# (no clock, no random seed).
#
#   scripts/make-artwork.sh [ART_DIR [PRODUCT_ICON [ICON_DIR]]]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
art=${1:-$root/examples/cindervane/art}
product_icon=${2:-$root/examples/cindervane/cindervane.ico}
icons=${3:-${1:-$root/resources/art}}

convert=$(command -v convert-im6.q16 || command -v convert || true)
[ -n "$convert" ] || { echo "make-artwork: ImageMagick's convert is missing (apt-get install imagemagick)" >&2; exit 1; }
fonts=/usr/share/fonts/opentype/urw-base35
[ -f "$fonts/URWGothic-Demi.otf" ] || { echo "make-artwork: $fonts is missing (apt-get install fonts-urw-base35)" >&2; exit 1; }
gothic=$fonts/URWGothic-Demi.otf
gothic_book=$fonts/URWGothic-Book.otf
bookman=$fonts/URWBookman-Demi.otf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$art" "$icons"
g++ -O2 -std=c++17 -I "$root/src" -o "$work/art_encoder" "$root/tools/artwork/art_encoder.cpp" \
  "$root/tools/artwork/art_palette.cpp"
encoder=$work/art_encoder

# The colours of the artwork; the encoder's palettes are built from the same.
white='#FFFFFF'
band='#5680AA'    # RGB(86,128,170), the middle band of the setup window
navy='#16264A'
orange='#F28A24'
ember='#BE3416'
gold='#FFCC50'
shadow='#8492A6'

# Writes the picture on ImageMagick's stack as raw 8-bit RGB.
raw_rgb() { "$convert" "$@" -alpha off -depth 8 "rgb:$work/picture.rgb"; }
# Encodes the raw picture as an 8-bit BMP: bmp PALETTE W H OUTPUT.
bmp() { "$encoder" bmp "$1" "$2" "$3" "$work/picture.rgb" "$4"; }

# The product's emblem, a flame crossed by a wind vane on a round badge, in a
# 512 x 512 frame: emblem_mvg VANE NAVY RING FLAME EMBER CORE, VANE being the
# vane's stroke width (thicker for small icons).
emblem_mvg() {
  local vane=$1
  cat <<EOF
fill '$2' stroke '$3' stroke-width 22 circle 256,256 256,22
fill '$4' stroke none path 'M 256,80 C 306,160 372,214 360,312 C 352,382 306,424 256,424 C 206,424 160,382 152,312 C 140,214 206,160 256,80 Z'
fill '$5' path 'M 256,80 C 306,160 372,214 360,312 C 356,346 344,372 326,392 C 340,330 318,250 256,80 Z'
fill '$6' path 'M 256,196 C 286,250 318,284 310,336 C 304,378 282,398 256,398 C 230,398 208,378 202,336 C 194,284 226,250 256,196 Z'
stroke '$white' stroke-width $vane stroke-linecap round line 100,300 392,300
fill '$white' stroke none polygon 372,$((300 - 44 - vane / 2)) 450,300 372,$((300 + 44 + vane / 2))
fill '$white' polygon 84,262 150,300 84,338 104,300
EOF
}
emblem_colours=("$navy" "$orange" "$orange" "$ember" "$gold")
# The same in colours of the 16-colour VGA palette, for the 4-bit icon images.
emblem_vga=('#000080' '#FFFF00' '#FF0000' '#FF0000' '#FFFF00')
"$convert" -size 512x512 xc:none -draw "$(emblem_mvg 20 "${emblem_colours[@]}")" "$work/emblem.png"

# --- The background images, on the shared palette ---------------------------

# Slot 0, BLUE (256 x 128): the middle band on palette displays, where it is
# tiled over the band. It is the band's own colour, an exact entry of the
# palette, so the band meets LOGO and the fading strips without a seam (the
# last row of tiles overlaps the one below it by any amount).
raw_rgb -size 256x128 "xc:$band"
bmp background 256 128 "$art/BLUE.bmp"

# Slot 1, DIMENSION (466 x 80): the product's title strip, top left on white.
"$convert" "$work/emblem.png" -resize 72x72 "$work/emblem72.png"
raw_rgb -size 466x80 "xc:$white" \
  "$work/emblem72.png" -geometry +2+4 -composite \
  -font "$gothic" -pointsize 46 -fill "$navy" -annotate +88+50 'Cindervane' \
  -fill "$orange" -draw 'rectangle 90,60 330,62' \
  -font "$gothic_book" -pointsize 13 -fill "$band" -kerning 5 -annotate +90+77 'SETUP'
bmp background 466 80 "$art/DIMENSION.bmp"

# Slot 2, LOGO (226 x 153): the emblem at the bottom right, across the edge
# of the blue band. Rows 0-81 are the band, rows 82-91 the same fade as
# BLUEWHITE beside it, rows 92 on the white band; the right 51 columns fall
# off the screen.
raw_rgb -size 226x153 "xc:$white" \
  \( -size 226x92 "xc:$band" \) -geometry +0+0 -composite \
  \( -size 226x12 gradient:black-white -crop 226x10+0+1 +repage +level-colors "$band,$white" \) \
  -geometry +0+82 -composite \
  \( "$work/emblem.png" -resize 132x132 -background black -shadow 40x4+3+4 \) -geometry +18+10 -composite \
  \( "$work/emblem.png" -resize 132x132 \) -geometry +22+10 -composite
bmp background 226 153 "$art/LOGO.bmp"

# Slot 3, MAKER (205 x 32; the setup's entry BRENVALDT): the maker's wordmark, bottom left on white.
raw_rgb -size 205x32 "xc:$white" \
  -fill "$navy" -draw 'roundrectangle 1,3 26,28 4,4' \
  -fill "$orange" -draw 'polygon 6,23 21,23 21,8' \
  -font "$bookman" -pointsize 23 -fill "$navy" -annotate +34+24 'Brenvaldt'
bmp background 205 32 "$art/MAKER.bmp"

# fade FROM TO: ten rows fading from FROM to TO, both ends left out.
fade() {
  "$convert" -size 64x12 gradient:black-white -crop 64x10+0+1 +repage +level-colors "$1,$2" \
    "$work/strip.png"
}
# The top shadow: 11 rows from $shadow easing into white.
"$convert" -size 220x12 gradient:black-white -crop 220x11+0+0 +repage -fx "1 - (1 - u)^2" \
  +level-colors "$shadow,$white" "$work/shadow.png"

# Slot 4, TOPSHADOW (64 x 11): a shadow along the top edge.
raw_rgb "$work/shadow.png" -crop 64x11+0+0 +repage
bmp background 64 11 "$art/TOPSHADOW.bmp"

# Slot 5, ORANGE (220 x 96): an ember-coloured sweep in the top right corner;
# its left columns carry on the top shadow.
"$convert" -size 220x96 -define gradient:angle=135 "gradient:$orange-$ember" "$work/sweep_fill.png"
"$convert" -size 220x96 xc:black -fill white \
  -draw "path 'M 96,0 C 120,40 160,76 220,86 L 220,0 Z'" "$work/sweep_mask.png"
"$convert" -size 220x96 xc:black -fill white \
  -draw "path 'M 62,0 C 92,52 146,90 220,96 L 220,91 C 154,84 108,48 84,0 Z'" "$work/stripe_mask.png"
raw_rgb -size 220x96 "xc:$white" \
  "$work/shadow.png" -geometry +0+0 -composite \
  \( -size 220x96 "xc:$gold" "$work/stripe_mask.png" -alpha off -compose copy_opacity -composite \) \
  -compose over -geometry +0+0 -composite \
  \( "$work/sweep_fill.png" "$work/sweep_mask.png" -alpha off -compose copy_opacity -composite \) \
  -compose over -geometry +0+0 -composite \
  -fill "$gold" -draw 'circle 150,64 152,64' -draw 'circle 128,70 129,70' -draw 'circle 171,79 172,79'
bmp background 220 96 "$art/ORANGE.bmp"

# Slot 6, BLUEWHITE (64 x 10): the band fading into the bottom white band.
fade "$band" "$white"
raw_rgb "$work/strip.png"
bmp background 64 10 "$art/BLUEWHITE.bmp"

# Slot 7, WHITEBLUE (64 x 10): the top white band fading into the blue band.
fade "$white" "$band"
raw_rgb "$work/strip.png"
bmp background 64 10 "$art/WHITEBLUE.bmp"

# --- Side pictures of the welcome and finish dialogs (129 x 190) --------------

# 103: a dusk sky over the emblem, product and maker names; 73 colours.
raw_rgb -size 129x190 "gradient:$navy-$band" \
  -fill "$orange" -draw 'rectangle 0,150 129,151' \
  \( "$work/emblem.png" -resize 96x96 -background black -shadow 50x3+2+3 \) -geometry +15+16 -composite \
  \( "$work/emblem.png" -resize 96x96 \) -geometry +16+16 -composite \
  -font "$gothic" -pointsize 21 -fill "$white" -gravity north -annotate +0+120 'Cindervane' \
  -font "$bookman" -pointsize 13 -fill "$white" -gravity north -annotate +0+160 'Brenvaldt'
bmp side 129 190 "$art/side.bmp"

# 107: the same picture in the eight colours of the system's static palette
# that a palette display always shows, drawn without smoothing.
raw_rgb -size 129x190 xc:'#000080' +antialias \
  -fill '#A6CAF0' -draw 'rectangle 0,152 129,190' \
  -fill '#FFFF00' -draw 'rectangle 0,150 129,151' \
  -fill '#808080' -draw 'circle 67,67 67,21' \
  -fill '#000080' -stroke '#FFFF00' -strokewidth 3 -draw 'circle 64,64 64,19' -stroke none \
  -fill '#FF0000' -draw "path 'M 64,29 C 76,49 92,62 89,86 C 87,103 76,113 64,113 C 52,113 41,103 39,86 C 36,62 52,49 64,29 Z'" \
  -fill '#FFFF00' -draw "path 'M 64,58 C 72,72 80,80 78,93 C 76,104 71,109 64,109 C 57,109 52,104 50,93 C 48,80 56,72 64,58 Z'" \
  -fill '#FFFFFF' -draw 'rectangle 27,73 96,76' -draw 'polygon 92,66 106,75 92,84' \
  -fill '#C0C0C0' -draw 'polygon 22,66 38,75 22,84 27,75' \
  -font "$gothic" -pointsize 21 -fill '#FFFFFF' -gravity north -annotate +0+120 'Cindervane' \
  -font "$bookman" -pointsize 13 -fill '#000080' -gravity north -annotate +0+160 'Brenvaldt'
bmp side8 129 190 "$art/side_palette.bmp"

# --- Icons --------------------------------------------------------------------

# Badges of the setup and uninstall icons, at the bottom right of the 512 x
# 512 frame: badge_mvg KIND COLOUR CX CY R. KIND install draws an arrow into
# the disc, remove a cross.
badge_mvg() {
  local kind=$1 colour=$2 cx=$3 cy=$4 r=$5
  echo "fill '$colour' stroke '$white' stroke-width $((r / 6)) circle $cx,$cy $cx,$((cy - r))"
  if [ "$kind" = install ]; then
    local w=$((r / 5)) h=$((r / 2)) top=$((cy - r * 3 / 5)) neck=$((cy + r / 10)) tip=$((cy + r * 3 / 5))
    echo "fill '$white' stroke none polygon $((cx - w)),$top $((cx + w)),$top $((cx + w)),$neck" \
      "$((cx + h)),$neck $cx,$tip $((cx - h)),$neck $((cx - w)),$neck"
  else
    local d=$((r * 2 / 5))
    echo "stroke '$white' stroke-width $((r * 3 / 10)) stroke-linecap round" \
      "line $((cx - d)),$((cy - d)) $((cx + d)),$((cy + d)) line $((cx + d)),$((cy - d)) $((cx - d)),$((cy + d))"
  fi
}

# icon OUTPUT [BADGE]: the emblem at 48, 32 and 16 pixels, first with 16
# colours and hard edges for old systems, then with an alpha channel; with an
# optional badge (install or remove). The 16-pixel images get a bolder vane
# and a larger badge.
icon() {
  local output=$1 kind=${2:-} images=() bits size
  for bits in 4 32; do
    for size in 48 32 16; do
      local vane=20 cx=400 r=110 colours=("${emblem_colours[@]}") badge_colour=
      [ "$size" -le 16 ] && vane=44 cx=372 r=140
      [ "$kind" = install ] && badge_colour='#2E8B3A'
      [ "$kind" = remove ] && badge_colour='#C8281E'
      if [ "$bits" = 4 ]; then
        colours=("${emblem_vga[@]}")
        [ "$kind" = install ] && badge_colour='#008000'
        [ "$kind" = remove ] && badge_colour='#FF0000'
      fi
      local drawing
      drawing="$(emblem_mvg "$vane" "${colours[@]}")"
      [ -n "$kind" ] && drawing+=$'\n'"$(badge_mvg "$kind" "$badge_colour" "$cx" "$cx" "$r")"
      local file=$work/icon$bits-$size.rgba
      if [ "$bits" = 4 ]; then
        local k
        k=$(awk -v s="$size" 'BEGIN { printf "%.6f", s / 512 }')
        "$convert" -size "${size}x${size}" xc:none +antialias -draw "scale $k,$k $drawing" \
          -depth 8 "rgba:$file"
      else
        "$convert" -size 512x512 xc:none -draw "$drawing" -resize "${size}x${size}" \
          -depth 8 "rgba:$file"
      fi
      images+=("$size:$bits:$file")
    done
  done
  "$encoder" ico "$output" "${images[@]}"
}
icon "$icons/setup.ico" install
icon "$icons/uninstall.ico" remove
icon "$product_icon"

echo "make-artwork: wrote $(ls "$art" | wc -l) files to $art and $product_icon"
