#!/usr/bin/env bash
# Renders banner.jpg, the picture in the window's bottom band: 415x60, a
# baseline JFIF JPEG in three colour components, advertising morvane-cli.
# Needs ImageMagick and the WenQuanYi Micro Hei font (scripts/deps installs both).
set -euo pipefail
cd "$(dirname "$0")"
convert=$(command -v convert-im6.q16 || echo /usr/bin/convert)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
[ -f "$mono" ] || mono=$font

"$convert" -size 60x415 gradient:'#1e3a8a-#2563eb' -rotate -90 \
  -fill '#ffffff' -font "$font" -pointsize 17 -annotate +12+24 'morvane-cli' \
  -fill '#bfdbfe' -pointsize 13 -annotate +122+23 '命令行版：文件与管道批量转换' \
  -fill '#fde68a' -font "$mono" -pointsize 11 -annotate +12+47 'echo' \
  -font "$font" -annotate +44+47 '你好' \
  -font "$mono" -annotate +76+47 '| morvane-cli to-codes  →  #20320#22909' \
  -fill '#1e3a8a' -draw 'rectangle 0,59 414,59' \
  -strip -colorspace sRGB -type TrueColor -sampling-factor 2x2 -interlace None -quality 92 \
  JPEG:banner.jpg
