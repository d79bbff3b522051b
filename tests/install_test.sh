#!/usr/bin/env bash
# Checks what a desktop needs in what gets installed: both programs, a valid
# desktop entry and software-centre metadata under one application id, the
# icons in the hicolor theme, the home page where the window looks for it,
# the manual pages and the bash completion. Two ways of installing:
#
#   install_test.sh BUILD install   cmake --install into a scratch prefix
#   install_test.sh BUILD package   the Debian package that cpack makes from
#                                   BUILD, checked by lintian and unpacked
set -euo pipefail
build=$(realpath "$1")
mode=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "$mode: $*" >&2; exit 1; }

case $mode in
install)
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [ ! -e "$prefix/share/lintian" ] || fail "the lintian overrides are for the package only"
  ;;
package)
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  version=$("$build/morvane-cli" --version) || fail "morvane-cli has no version"
  version=${version#morvane-cli }
  deb=$scratch/out/morvane_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"

  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = morvane ] || fail "package name $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "package version $(field Version), not $version"
  [ "$(field Section)" = utils ] || fail "section $(field Section)"
  # The libraries the programs link, as dpkg-shlibdeps finds them.
  for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    [[ ", $(field Depends)" == *", $lib "* ]] || fail "Depends lacks $lib: $(field Depends)"
  done
  # The home-page links open the browser through xdg-open.
  [[ ", $(field Recommends)," == *", xdg-utils,"* ]] || fail "Recommends lacks xdg-utils: $(field Recommends)"
  [ -n "$(field Maintainer)" ] && [ "$(field Description | wc -l)" -gt 3 ] || fail "no maintainer or description"

  # Errors and warnings fail; overridden tags do not.
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian"; }

  dpkg-deb -x "$deb" "$scratch/root"
  prefix=$scratch/root/usr
  [ -s "$prefix/share/lintian/overrides/morvane" ] || fail "lintian overrides missing"
  # Where bash-completion looks, on this system.
  completions=$(pkg-config --variable=completionsdir bash-completion)
  [ -s "$scratch/root$completions/morvane-cli" ] || fail "no completion in $completions"
  ;;
*)
  echo "usage: $0 BUILD install|package" >&2
  exit 2
  ;;
esac

# ---------------------------------------------------------------- programs
for f in bin/morvane bin/morvane-cli; do [ -x "$prefix/$f" ] || fail "$f missing"; done
[ "$(echo 你好 | "$prefix/bin/morvane-cli" to-codes)" = "#20320#22909" ] || fail "installed morvane-cli does not run"
version=$("$prefix/bin/morvane-cli" --version) || fail "installed morvane-cli has no version"
version=${version#morvane-cli }

# ---------------------------------------------------------------- desktop entry, metadata, icons, home page
metainfo=$(echo "$prefix"/share/metainfo/*.metainfo.xml)
[ -s "$metainfo" ] || fail "no software-centre metadata in share/metainfo"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
  { cat "$scratch/appstream.log" >&2; fail "invalid metadata"; }
# The id, the launchable desktop entry, the programs it provides and the
# release, read from the metadata.
python3 - "$metainfo" "$prefix" "$version" <<'PY' || fail "metadata does not match what is installed"
import os, sys, xml.etree.ElementTree as ET
path, prefix, version = sys.argv[1:]
root = ET.parse(path).getroot()
app_id = root.findtext("id")
assert os.path.basename(path) == app_id + ".metainfo.xml", (path, app_id)
launchable = root.find("launchable[@type='desktop-id']").text
assert launchable == app_id + ".desktop", launchable
assert os.path.isfile(os.path.join(prefix, "share/applications", launchable)), launchable
binaries = sorted(b.text for b in root.iterfind("provides/binary"))
assert binaries == ["morvane", "morvane-cli"], binaries
for b in binaries:
    assert os.access(os.path.join(prefix, "bin", b), os.X_OK), b
releases = [r.get("version") for r in root.iterfind("releases/release")]
assert releases[:1] == [version], (releases, version)
langs = {e.get("{http://www.w3.org/XML/1998/namespace}lang") for e in root.iterfind("name")}
assert langs == {None, "zh_CN"}, langs
assert root.find("content_rating").get("type").startswith("oars-")
assert len(root.findall("screenshots/screenshot/image")) >= 2
PY
desktop=$prefix/share/applications/$(basename "$metainfo" .metainfo.xml).desktop
desktop-file-validate "$desktop" || fail "invalid desktop entry"
grep -q '^Exec=morvane$' "$desktop" || fail "desktop entry does not start morvane"
grep -q '^Icon=morvane$' "$desktop" || fail "desktop entry names another icon"
for f in share/morvane/home/index.html share/icons/hicolor/32x32/apps/morvane.png \
         share/icons/hicolor/256x256/apps/morvane.png; do
  [ -s "$prefix/$f" ] || fail "$f missing"
done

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
grep -qF "· morvane-cli $version</footer>" "$prefix/share/morvane/home/index.html" || fail "home page names another version than $version"

# ---------------------------------------------------------------- manual pages
for page in morvane morvane-cli; do
  file=$prefix/share/man/man1/$page.1.gz
  [ -s "$file" ] || fail "no manual page $page(1)"
  warnings=$(zcat "$file" | groff -man -ww -z 2>&1) || fail "groff cannot render $page(1)"
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  zcat "$file" | groff -man -Tutf8 -P-cbou 2>/dev/null >"$scratch/$page.txt"
  grep -q "^$(echo "$page" | tr a-z A-Z)(1)" "$scratch/$page.txt" || fail "$page(1) has another title"
done
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS 'CODE LISTS' ENCODINGS 'EXIT STATUS' EXAMPLES; do
  grep -qx "$section" "$scratch/morvane-cli.txt" || fail "morvane-cli(1) has no section $section"
done
# Every command and option that --help lists, and the exit statuses.
for command in to-codes to-text; do
  names=$("$prefix/bin/morvane-cli" "$command" --help | sed -n 's/^ *\(-[^ ]*\).*/\1/p' | tr ',' ' ')
  for name in $command $names; do
    grep -qe "$name" "$scratch/morvane-cli.txt" || fail "morvane-cli(1) does not name $name"
  done
done
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$scratch/morvane-cli.txt" | grep -cE '^ +[012] ' | grep -qx 3 ||
  fail "morvane-cli(1) does not list the exit statuses 0, 1 and 2"
grep -q "morvane-cli $version" "$scratch/morvane-cli.txt" || fail "morvane-cli(1) is not of version $version"
grep -q "Morvane $version" "$scratch/morvane.txt" || fail "morvane(1) is not of version $version"

# ---------------------------------------------------------------- completion, copyright, changelog
completion=$prefix/share/bash-completion/completions/morvane-cli
bash -n "$completion" || fail "the completion is not valid bash"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$prefix/share/doc/morvane/copyright" || fail "no machine-readable copyright file"
zcat "$prefix/share/doc/morvane/changelog.gz" | head -1 | grep -q "^morvane ($version) " ||
  fail "the changelog's first entry is not $version"
echo "$mode: ok"
