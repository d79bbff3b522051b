#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what a desktop needs:
# both programs, a valid .desktop entry, the icons in the hicolor theme and
# the home page where the window looks for it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
for f in bin/morvane bin/morvane-cli; do [ -x "$prefix/$f" ] || fail "$f missing"; done
for f in share/applications/org.morvane.Morvane.desktop share/morvane/home/index.html \
         share/icons/hicolor/32x32/apps/morvane.png share/icons/hicolor/256x256/apps/morvane.png; do
  [ -s "$prefix/$f" ] || fail "$f missing"
done
desktop-file-validate "$prefix/share/applications/org.morvane.Morvane.desktop" || fail "invalid desktop entry"
grep -q '^Exec=morvane$' "$prefix/share/applications/org.morvane.Morvane.desktop" || fail "desktop entry does not start morvane"
grep -q '^Icon=morvane$' "$prefix/share/applications/org.morvane.Morvane.desktop" || fail "desktop entry names another icon"

# PNG header: width, height, bit depth and colour type (3: indexed, 256 colours at most).
python3 - "$prefix/share/icons/hicolor" <<'PY' || fail "icons are not the right size or kind"
import struct, sys
def ihdr(path):
    data = open(path, "rb").read(33)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">IIBB", data[16:26])
w, h, depth, kind = ihdr(sys.argv[1] + "/32x32/apps/morvane.png")
assert (w, h, kind) == (32, 32, 3) and depth <= 8, (w, h, depth, kind)
w, h, _, _ = ihdr(sys.argv[1] + "/256x256/apps/morvane.png")
assert (w, h) == (256, 256), (w, h)
PY
[ "$(echo 你好 | "$prefix/bin/morvane-cli" to-codes)" = "#20320#22909" ] || fail "installed morvane-cli does not run"
version=$("$prefix/bin/morvane-cli" --version) || fail "installed morvane-cli has no version"
grep -qF "· $version</footer>" "$prefix/share/morvane/home/index.html" || fail "home page names another version than $version"
echo "install: ok"
