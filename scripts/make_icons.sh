#!/usr/bin/env bash
# Draws the viewer's mode and text-format icons (96 x 96 PNG with alpha) into
# src/ui/organizer/icons from DejaVu glyphs and simple shapes. The PNG files
# are kept in the repository; run this again only to change them. Needs
# ImageMagick and the DejaVu fonts (both installed by scripts/setup.sh).
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/src/ui/organizer/icons"
fonts=/usr/share/fonts/truetype/dejavu
dark='#3a3a3a'
light='#ffffff'

# glyph NAME COLOUR FONT TEXT [POINTSIZE]
glyph() {
  convert -size 96x96 xc:none -font "$fonts/$3" -pointsize "${5:-66}" -fill "$2" -gravity center \
    -annotate +0+0 "$4" "$out/$1.png"
}

# shapes NAME COLOUR DRAW... (ImageMagick draw primitives, stroke = fill = COLOUR)
shapes() {
  local name=$1 colour=$2
  shift 2
  local args=()
  for primitive in "$@"; do args+=(-draw "$primitive"); done
  convert -size 96x96 xc:none -stroke "$colour" -fill none -strokewidth 6 "${args[@]}" "$out/$name.png"
}

# lettered NAME COLOUR FONT TEXT DRAW...: a letter with lines over it
lettered() {
  local name=$1 colour=$2 font=$3 text=$4
  shift 4
  local args=()
  for primitive in "$@"; do args+=(-draw "$primitive"); done
  convert -size 96x96 xc:none -font "$fonts/$font" -pointsize 60 -fill "$colour" -gravity center \
    -annotate +0-6 "$text" -gravity northwest -stroke "$colour" -strokewidth 6 "${args[@]}" "$out/$name.png"
}

mode_icons() {
  local suffix=$1 c=$2
  glyph "MODE_ARROW$suffix" "$c" DejaVuSans.ttf $'\u2196' 72
  glyph "MODE_TEXT$suffix" "$c" DejaVuSerif-Bold.ttf T 72
  glyph "MODE_TEXTBLOCK$suffix" "$c" DejaVuSans.ttf $'\u25A4' 72
  glyph "MODE_SIGN$suffix" "$c" DejaVuSans.ttf $'\u270D' 72
  glyph "MODE_CERT$suffix" "$c" DejaVuSans.ttf $'\u2714' 66
  shapes "MODE_ADDIMG$suffix" "$c" "rectangle 12,20 84,76" \
    "fill $c polygon 18,70 40,42 54,60 64,50 78,70" "fill $c circle 66,34 66,40"
  glyph "MODE_STAMP$suffix" "$c" DejaVuSans.ttf $'\u272A' 72
  shapes "MODE_DRAW$suffix" "$c" "rectangle 12,12 56,56" "ellipse 60,60 24,24 0,360"
  lettered "MODE_MARKUP$suffix" "$c" DejaVuSans-Bold.ttf ab "fill $c rectangle 14,74 82,84"
  shapes "MODE_OCR$suffix" "$c" "line 10,7 10,30" "line 7,10 30,10" "line 86,7 86,30" "line 66,10 89,10" \
    "line 86,66 86,89" "line 66,86 89,86" "line 10,66 10,89" "line 7,86 30,86" \
    "fill $c stroke none rectangle 30,28 66,36" "fill $c stroke none rectangle 44,28 52,70"
  shapes "MODE_REDACT$suffix" "$c" "fill $c rectangle 10,34 86,62"
}

mode_icons "" "$dark"
mode_icons "_W" "$light"

glyph FMT_BOLD "$dark" DejaVuSans-Bold.ttf B 64
glyph FMT_ITALIC "$dark" DejaVuSerif-Italic.ttf I 64
lettered FMT_UNDERLINE "$dark" DejaVuSans.ttf U "rectangle 24,80 72,84"
lettered FMT_STRIKE "$dark" DejaVuSans.ttf S "rectangle 18,40 78,44"
lines() {
  local name=$1
  shift
  local draws=()
  local y=18
  for span in "$@"; do
    draws+=("fill $dark stroke none rectangle ${span%,*},$y ${span#*,},$((y + 8))")
    y=$((y + 18))
  done
  shapes "$name" "$dark" "${draws[@]}"
}
lines FMT_LEFT 10,86 10,62 10,86 10,54
lines FMT_CENTER 10,86 22,74 10,86 26,70
lines FMT_RIGHT 10,86 34,86 10,86 42,86
