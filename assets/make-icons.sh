#!/usr/bin/env bash
# Renders the application icon: icons/morvane-256.png for modern desktops and
# icons/morvane-32.png, 32x32 in 256 colours (an indexed PNG).
# Needs ImageMagick and the WenQuanYi Micro Hei font (scripts/deps installs both).
set -euo pipefail
cd "$(dirname "$0")"
convert=$(command -v convert-im6.q16 || echo /usr/bin/convert)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

"$convert" -size 256x256 xc:none \
  -fill '#2563eb' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#1e3a8a' -draw 'roundrectangle 8,176 247,247 44,44' -draw 'rectangle 8,176 247,200' \
  -fill '#ffffff' -font "$font" -pointsize 150 -gravity north -annotate +0+6 '码' \
  -fill '#fde68a' -font "$font" -pointsize 50 -gravity south -annotate +0+14 '#4F60' \
  -strip icons/morvane-256.png
"$convert" icons/morvane-256.png -resize 32x32 -strip -colors 256 PNG8:icons/morvane-32.png
