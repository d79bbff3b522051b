#!/usr/bin/env bash
# Renders the picture in the window's bottom band, advertising morvane-cli, in
# two sizes from one drawing:
#   banner.jpg     415x60, the picture the window is specified with;
#   banner@2x.jpg  830x120, the same drawing at twice the scale, for screens
#                  with a device pixel ratio of 2 or more.
# Both are baseline JFIF JPEGs in three colour components. The drawing is
# written once in 1x units and every coordinate and font size is multiplied by
# the scale, so the text is rendered at full resolution in the large picture
# rather than enlarged from the small one.
# Needs ImageMagick and the WenQuanYi Micro Hei font (scripts/deps installs both).
set -euo pipefail
cd "$(dirname "$0")"
convert=$(command -v convert-im6.q16 || echo /usr/bin/convert)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
[ -f "$mono" ] || mono=$font

# draw SCALE FILE: the banner at SCALE times 415x60.
draw() {
  local s=$1 out=$2
  local w=$((415 * s)) h=$((60 * s))
  at() { echo "+$(($1 * s))+$(($2 * s))"; }
  "$convert" -size "${h}x${w}" gradient:'#1e3a8a-#2563eb' -rotate -90 \
    -fill '#ffffff' -font "$font" -pointsize $((17 * s)) -annotate "$(at 12 24)" 'morvane-cli' \
    -fill '#bfdbfe' -pointsize $((13 * s)) -annotate "$(at 122 23)" '命令行版：文件与管道批量转换' \
    -fill '#fde68a' -font "$mono" -pointsize $((11 * s)) -annotate "$(at 12 47)" 'echo' \
    -font "$font" -annotate "$(at 44 47)" '你好' \
    -font "$mono" -annotate "$(at 76 47)" '| morvane-cli to-codes  →  #20320#22909' \
    -fill '#1e3a8a' -draw "rectangle 0,$((59 * s)) $((w - 1)),$((h - 1))" \
    -strip -colorspace sRGB -type TrueColor -sampling-factor 2x2 -interlace None -quality 92 \
    "JPEG:$out"
}

# check FILE WIDTH HEIGHT: a baseline (SOF0) JFIF JPEG of that size in three
# components, which is what the window's picture loader is promised.
check() {
  local got
  got=$(identify -format '%m %w %h %[interlace] %[channels]' "$1")
  case "$got" in
    "JPEG $2 $3 None srgb"|"JPEG $2 $3 None rgb") ;;
    *) echo "make-banner: $1 is '$got', not a baseline $2x$3 RGB JPEG" >&2; exit 1 ;;
  esac
  # APP0 "JFIF" right after the start marker, then a SOF0 frame of 3 components.
  od -An -tx1 -N11 "$1" | tr -d ' \n' | grep -q '^ffd8ffe0....4a46494600' ||
    { echo "make-banner: $1 has no JFIF header" >&2; exit 1; }
  od -An -tx1 -v "$1" | tr -d ' \n' | grep -q "ffc0....08$(printf '%04x%04x' "$3" "$2")03" ||
    { echo "make-banner: $1 is not a baseline 3-component frame" >&2; exit 1; }
}

draw 1 banner.jpg
draw 2 banner@2x.jpg
check banner.jpg 415 60
check banner@2x.jpg 830 120
