#!/usr/bin/env bash
# Cuts morvane-ui.ttf, the font the skin draws the window's own texts in, out of
# WenQuanYi Micro Hei: printable ASCII, every character of the form's texts
# (m_main.ui) and of the texts the window puts into its controls (the format
# box's entries, the status line, the tooltips: the strings of m_main.cpp,
# m_settings.cpp, m_status.cpp and character_info.cpp), and the ideographs
# FreeType's hinter measures a font's CJK heights by, so that those texts are
# hinted, and so drawn, to the pixel as in the whole font. Its family is renamed
# "Morvane UI", so that it never stands in for the whole font: text the user
# types is drawn in the whole one.
#
# The window's first frame then reads 54 KB of font instead of the 3 MB of the
# whole one that its hinter and glyphs touch (resident in the process), and the
# hinter scans 300 characters for their scripts instead of 38,000.
# Needs Debian's python3-fonttools (not a build dependency: the font is kept
# with the assets) and fonts-wqy-microhei.
set -euo pipefail
cd "$(dirname "$0")"
whole=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
form=$(grep -o '<string>[^<]*</string>' ../m_main.ui | sed 's/<[^>]*>//g' | tr -d '\n')
form+=$(grep -oh '"[^"]*"' ../m_main.cpp ../m_settings.cpp ../m_status.cpp ../character_info.cpp | tr -d '\n')
# The blue-zone characters of FreeType's CJK hinter (its afblue.dat), and the
# standard character it takes stem widths from.
blue='他们你來們到和地对對就席我时時會来為能舰說说这這齊军同已愿既星是景民照现現理用置要軍那配里開雷露面顾'
blue+='个为人他以们你來個們到和大对對就我时時有来為要說说主些因它想意理生當看着置者自著裡过还进進過道還里面田'
cut=$(mktemp --suffix=.ttf)
trap 'rm -f "$cut"' EXIT
/usr/bin/python3 -m fontTools.subset "$whole" --font-number=0 --unicodes=U+0020-007E \
  --text="$form$blue" --name-IDs='*' --output-file="$cut" 2>/dev/null
/usr/bin/python3 - "$cut" morvane-ui.ttf <<'PY'
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
for record in font['name'].names:
    if record.nameID in (1, 4, 16, 18, 21):
        record.string = 'Morvane UI'
    elif record.nameID == 6:
        record.string = 'MorvaneUI'
    elif record.nameID == 3:
        record.string = 'Morvane UI: a part of WenQuanYi Micro Hei'
font.save(sys.argv[2])
PY
