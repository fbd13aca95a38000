#!/usr/bin/env bash
# Draws the viewer's mode, text-format, navigation, bar, panel and menu icons
# and the batch window's list icons (96 x 96 PNG with alpha) into
# src/ui/kit/icons from DejaVu glyphs and simple shapes. The PNG files
# are kept in the repository; run this again only to change them. Needs
# ImageMagick and the DejaVu fonts (both installed by scripts/setup.sh).
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/src/ui/kit/icons"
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

# ---- navigation and zoom (viewer side column) ----
shapes UP "$dark" "stroke-linecap round" "stroke-width 10 line 20,62 48,32" "stroke-width 10 line 48,32 76,62"
shapes DOWN "$dark" "stroke-linecap round" "stroke-width 10 line 20,34 48,64" "stroke-width 10 line 48,64 76,34"
glyph ROTCW "$dark" DejaVuSans-Bold.ttf $'\u21BB' 72
shapes FIT "$dark" "rectangle 22,14 74,82" \
  "fill $dark stroke none polygon 30,22 46,22 30,38" "fill $dark stroke none polygon 66,74 50,74 66,58" \
  "line 34,26 62,70"
# magnifier: lens and handle, with a sign inside
magnifier() {
  local name=$1
  shift
  shapes "$name" "$dark" "stroke-width 8 circle 40,40 40,14" "stroke-width 12 line 60,60 84,84" "$@"
}
magnifier ZOOMIN "stroke-width 6 line 28,40 52,40" "stroke-width 6 line 40,28 40,52"
magnifier ZOOMOUT "stroke-width 6 line 28,40 52,40"
magnifier SEARCH

# ---- printer (print tiles: white on the accent colour, dark in the top bar) ----
printer() {
  shapes "$1" "$2" "rectangle 28,10 68,32" "fill $2 stroke none rectangle 10,34 86,66" \
    "fill none rectangle 28,56 68,86" "stroke-width 4 line 36,68 60,68" "stroke-width 4 line 36,77 60,77"
}
printer PRINT_W "$light"
printer BAR_PRINT "$dark"

# ---- top bar, selection bar ----
glyph BAR_UNDO "$dark" DejaVuSans-Bold.ttf $'\u21B6' 72
shapes BAR_EDIT "$dark" "fill $dark stroke none rectangle 12,12 44,44" "fill $dark stroke none rectangle 52,12 84,44" \
  "fill $dark stroke none rectangle 12,52 44,84" "fill none rectangle 55,55 81,81"
shapes BAR_COPY "$dark" "stroke-linecap square" "line 14,12 14,62" "line 14,12 58,12" "rectangle 32,30 82,86"
convert -size 96x96 xc:none -fill "$dark" -stroke none -draw "fill-opacity 0.35 rectangle 6,40 90,82" \
  -font "$fonts/DejaVuSans-Bold.ttf" -pointsize 56 -fill "$dark" -gravity center -annotate +0+0 ab "$out/FMT_HIGHLIGHT.png"

# ---- shape menu ----
shapes MENU_RECT "$dark" "rectangle 14,22 82,74"
shapes MENU_ELLIPSE "$dark" "ellipse 48,48 36,26 0,360"
shapes MENU_LINE "$dark" "line 16,80 80,16"
shapes MENU_ARROW "$dark" "line 16,80 76,20" "fill $dark stroke none polygon 84,12 80,44 52,16"
glyph MENU_PENCIL "$dark" DejaVuSans-Bold.ttf $'\u270E' 76

# ---- side panels ----
shapes BOOKMARK "$dark" "fill $dark stroke none polygon 26,10 70,10 70,86 48,66 26,86"
shapes LISTTREE "$dark" "fill $dark stroke none rectangle 10,12 26,28" "fill $dark stroke none rectangle 34,16 86,24" \
  "fill $dark stroke none rectangle 30,40 44,54" "fill $dark stroke none rectangle 52,43 86,51" \
  "fill $dark stroke none rectangle 30,68 44,82" "fill $dark stroke none rectangle 52,71 86,79" \
  "stroke-width 4 line 18,28 18,75" "stroke-width 4 line 18,47 30,47" "stroke-width 4 line 18,75 30,75"
shapes ATTACH "$dark" "path 'M 62,30 L 62,68 A 14,14 0 0 1 34,68 L 34,24 A 9,9 0 0 1 52,24 L 52,64'"
shapes CLOSEPANEL "$dark" "stroke-width 9 line 24,24 72,72" "stroke-width 9 line 72,24 24,72"
shapes SAVE "$dark" "path 'M 12,12 L 72,12 L 86,26 L 86,86 L 12,86 Z'" "fill $dark stroke none rectangle 28,12 64,36" \
  "rectangle 26,54 70,86"

# ---- batch window list ----
shapes FOLDERADD "$dark" "stroke-linejoin round" "polyline 68,50 68,32 40,32 32,22 8,22 8,74 48,74" \
  "stroke-width 9 line 72,54 72,90" "stroke-width 9 line 54,72 90,72"
glyph REMOVE "$dark" DejaVuSans-Bold.ttf $'\u2212' 80
