#!/usr/bin/env bash
# Whole-process cost of morvane-cli on a 20 MB UTF-8 corpus of mixed Chinese
# and ASCII (fixed seed), beside the tools people use for the same job in the
# same run: iconv, ICU's uconv (scripts/deps installs it), Python's
# unicode_escape (which reads and writes the "\u" form) and, if installed,
# uni2ascii / ascii2uni. Every figure is the median
# CPU time (user + system, so that a second thread is no gain) of paired runs:
# each round runs every command of a comparison once, in turn, so that a
# neighbour's build on the shared machine weighs on all of them alike. The
# targets are ratios of those medians. Also peak memory, and with BIG=1 at
# 1 GB of input without a line break: its peak memory read from a pipe, and
# its CPU time from a file beside that of cat reading the same file
# (BIG_ROUNDS=3 paired rounds by default). Each named format (--format), to codes
# and back, is paired with the default "#" form in the same rounds; with
# OLD=path/to/an/older/morvane-cli the default form is also paired with it.
#   bench/cli.sh [path/to/morvane-cli]        ROUNDS=9 by default
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/morvane-cli}")
[ -x "$cli" ] || { echo "build morvane-cli first (cmake --build build)" >&2; exit 1; }
rounds=${ROUNDS:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - corpus.txt <<'PY'
import random, sys
random.seed(20261215)
ascii_words = ["the", "code", "list", "of", "text", "Unicode", "value", "line", "and", "to"]
parts, size = [], 0
while size < 20_000_000:
    if random.random() < 0.6:
        s = "".join(chr(random.randint(0x4E00, 0x9FA5)) for _ in range(random.randint(4, 30)))
    else:
        s = " ".join(random.choice(ascii_words) for _ in range(random.randint(2, 8)))
    s += "\n" if random.random() < 0.1 else " "
    parts.append(s)
    size += len(s.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(parts).rstrip() + "\n")
PY
"$cli" to-codes <corpus.txt >codes.txt
"$cli" to-text <codes.txt | cmp -s - corpus.txt || { echo "round trip differs" >&2; exit 1; }
iconv -f UTF-8 -t UTF-16LE corpus.txt >utf16.txt
# The Java/JavaScript form of the same text: "\u" and four hexadecimal digits
# for every unit. Python's unicode_escape decoder reads this very file.
"$cli" to-codes -r 16 -s '\u' <corpus.txt >backslash-u.txt
"$cli" to-text -r 16 -s '\u' <backslash-u.txt | cmp -s - corpus.txt || { echo "\\u round trip differs" >&2; exit 1; }
# A million codes of a character ISO-8859-1 lacks, and that text.
python3 -c 'import sys; sys.stdout.write("#20320" * 1000000)' >million.txt
python3 -c 'import sys; sys.stdout.write("你" * 1000000)' >million-text.txt
# Two codes with a separator of 130,001 bytes, read 16 bytes at a time.
LONGSEP=$(python3 -c 'print("#" * 130000 + "%", end="")')
export LONGSEP
printf '%s65%s66' "$LONGSEP" "$LONGSEP" >long-separator.txt
# 10 MB of emoji (characters beyond U+FFFF, two codes each), a line break
# now and then, and its codes.
python3 - emoji.txt <<'PY'
import random, sys
random.seed(20261216)
out, size = [], 0
while size < 10_000_000:
    s = "".join(chr(random.randint(0x1F300, 0x1F64F)) for _ in range(random.randint(1, 60))) + "\n"
    out.append(s)
    size += len(s.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
"$cli" to-codes <emoji.txt >emoji-codes.txt
"$cli" to-text <emoji-codes.txt | cmp -s - emoji.txt || { echo "emoji round trip differs" >&2; exit 1; }
iconv -f UTF-8 -t UTF-16LE emoji.txt >emoji16.txt
# The corpus in GBK.
iconv -f UTF-8 -t GBK corpus.txt >gbk.txt
"$cli" to-codes -e GBK <gbk.txt | cmp -s - codes.txt || { echo "GBK codes differ" >&2; exit 1; }
# 1,000 small files (about 1 KB each, from the corpus), converted in one run.
mkdir small
python3 - corpus.txt small <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
for k in range(1000):
    open("%s/%04d.txt" % (sys.argv[2], k), "w", encoding="utf-8").write(text[k * 400:(k + 1) * 400] + "\n")
PY
# The fused path and the general one give the same bytes.
"$cli" to-codes --general-path <corpus.txt | cmp -s - codes.txt || { echo "general path differs (to-codes)" >&2; exit 1; }
"$cli" to-text --general-path <codes.txt | cmp -s - corpus.txt || { echo "general path differs (to-text)" >&2; exit 1; }

# cpu NAME=COMMAND ...: runs the commands in turn, `rounds` times, and prints
# NAME=MEDIAN (seconds of user + system time of the command and its children).
cpu() {
  python3 - "$rounds" "$@" <<'PY'
import os, statistics, sys
rounds, named = int(sys.argv[1]), [a.split("=", 1) for a in sys.argv[2:]]
times = {name: [] for name, _ in named}
for _ in range(rounds):
    for name, command in named:
        pid = os.fork()
        if pid == 0:
            os.execv("/bin/sh", ["sh", "-c", "exec >/dev/null; " + command])
        _, status, usage = os.wait4(pid, 0)
        times[name].append(usage.ru_utime + usage.ru_stime)
for name, _ in named:
    print("%s=%.4f" % (name, statistics.median(times[name])))
PY
}
declare -A t
measure() { while IFS== read -r name value; do t[$name]=$value; done < <(cpu "$@"); }

measure codes="'$cli' to-codes <corpus.txt" iconv8="iconv -f UTF-8 -t UTF-16LE corpus.txt" \
        codesgen="'$cli' to-codes --general-path <corpus.txt"
measure text="'$cli' to-text <codes.txt" iconv16="iconv -f UTF-16LE -t UTF-8 utf16.txt" \
        textgen="'$cli' to-text --general-path <codes.txt"
decode_py='import sys; sys.stdout.write(sys.stdin.buffer.read().decode("unicode_escape"))'
measure emoji="'$cli' to-text <emoji-codes.txt" iconvemoji="iconv -f UTF-16LE -t UTF-8 emoji16.txt" \
        emojigen="'$cli' to-text --general-path <emoji-codes.txt"
measure gbkcodes="'$cli' to-codes -e GBK <gbk.txt" iconvgbk16="iconv -f GBK -t UTF-16LE gbk.txt"
measure gbktext="'$cli' to-text -e GBK <codes.txt" iconvgbk="iconv -f UTF-16LE -t GBK utf16.txt"
measure small="'$cli' to-codes small/*.txt" iconvsmall="iconv -f UTF-8 -t UTF-16LE small/*.txt"
measure textu="'$cli' to-text -r 16 -s '\\u' <backslash-u.txt" py="python3 -c '$decode_py' <backslash-u.txt" \
        iconv16u="iconv -f UTF-16LE -t UTF-8 utf16.txt"
measure codesu="'$cli' to-codes -r 16 -s '\\u' <corpus.txt" iconv8u="iconv -f UTF-8 -t UTF-16LE corpus.txt"
measure latin1="'$cli' to-text -e ISO-8859-1 <million.txt" latin1utf8="'$cli' to-text <million.txt" \
        iconvc="iconv -c -f UTF-8 -t ISO-8859-1 million-text.txt"
measure longsep16="'$cli' to-text -s \"\$LONGSEP\" --chunk-size 16 <long-separator.txt" \
        longsep="'$cli' to-text -s \"\$LONGSEP\" <long-separator.txt"
formats="html html-hex js es6 uplus css url"
for f in $formats; do
  "$cli" to-codes --format "$f" <corpus.txt >"format-$f.txt"
  "$cli" to-text --format "$f" <"format-$f.txt" | cmp -s - corpus.txt || { echo "$f round trip differs" >&2; exit 1; }
  measure "hash-codes-$f='$cli' to-codes --format hash <corpus.txt" "codes-$f='$cli' to-codes --format $f <corpus.txt"
  measure "hash-text-$f='$cli' to-text --format hash <codes.txt" "text-$f='$cli' to-text --format $f <format-$f.txt"
done
if [ -n "${OLD:-}" ]; then
  old=$(realpath "$OLD")
  measure oldcodes="'$old' to-codes <corpus.txt" newcodes="'$cli' to-codes <corpus.txt"
  measure oldtext="'$old' to-text <codes.txt" newtext="'$cli' to-text <codes.txt"
  measure oldtextu="'$old' to-text -r 16 -s '\\u' <backslash-u.txt" newtextu="'$cli' to-text -r 16 -s '\\u' <backslash-u.txt"
fi
if command -v uconv >/dev/null; then
  # ICU's converter, the same conversions as iconv's above, and its Java
  # escapes ("\u" for every unit outside ASCII; ASCII stays as it is).
  measure uconv8="uconv -f UTF-8 -t UTF-16LE corpus.txt" uconv16="uconv -f UTF-16LE -t UTF-8 utf16.txt" \
          uconvemoji="uconv -f UTF-16LE -t UTF-8 emoji16.txt" \
          uconvjava="uconv -f UTF-8 -t US-ASCII --to-callback escape-java corpus.txt" \
          codesu2="'$cli' to-codes -r 16 -s '\\u' <corpus.txt"
fi
if command -v uni2ascii >/dev/null; then
  uni2ascii -q -a D <corpus.txt >u2a.txt
  measure u2a="uni2ascii -q -a D <corpus.txt" a2u="ascii2uni -q -a D <u2a.txt"
fi

ratio() { echo "scale=2; $1 / $2" | bc -l; }
row() { printf '%-58s %8.3f s\n' "$1" "$2"; }
echo "CPU time (user + system), median of $rounds paired rounds:"
row "morvane-cli to-codes (20 MB text)" "${t[codes]}"
row "morvane-cli to-codes --general-path" "${t[codesgen]}"
row "iconv -f UTF-8 -t UTF-16LE (same text)" "${t[iconv8]}"
row "morvane-cli to-text ($(( $(stat -c %s codes.txt) / 1000000 )) MB of codes)" "${t[text]}"
row "morvane-cli to-text --general-path" "${t[textgen]}"
row "iconv -f UTF-16LE -t UTF-8 (same text)" "${t[iconv16]}"
row "morvane-cli to-text, 10 MB of emoji" "${t[emoji]}"
row "morvane-cli to-text --general-path, the same" "${t[emojigen]}"
row "iconv -f UTF-16LE -t UTF-8 (same emoji)" "${t[iconvemoji]}"
row "morvane-cli to-codes -e GBK (the corpus in GBK)" "${t[gbkcodes]}"
row "iconv -f GBK -t UTF-16LE" "${t[iconvgbk16]}"
row "morvane-cli to-text -e GBK" "${t[gbktext]}"
row "iconv -f UTF-16LE -t GBK" "${t[iconvgbk]}"
row "morvane-cli to-codes, 1,000 files of 1 KB in one run" "${t[small]}"
row "iconv -f UTF-8 -t UTF-16LE, the same files" "${t[iconvsmall]}"
row "morvane-cli to-text -r 16 -s '\\u' ($(( $(stat -c %s backslash-u.txt) / 1000000 )) MB)" "${t[textu]}"
row "morvane-cli to-codes -r 16 -s '\\u' (20 MB text)" "${t[codesu]}"
row "python3 unicode_escape decode (same file)" "${t[py]}"
row "morvane-cli to-text -e ISO-8859-1, a million #20320" "${t[latin1]}"
row "morvane-cli to-text, the same to UTF-8" "${t[latin1utf8]}"
row "iconv -c -f UTF-8 -t ISO-8859-1, a million 你" "${t[iconvc]}"
row "to-text, 130,001-byte separator, 16-byte reads" "${t[longsep16]}"
row "to-text, 130,001-byte separator, one read" "${t[longsep]}"
if [ -n "${t[uconv8]:-}" ]; then
  row "uconv -f UTF-8 -t UTF-16LE" "${t[uconv8]}"
  row "uconv -f UTF-16LE -t UTF-8" "${t[uconv16]}"
  row "uconv -f UTF-16LE -t UTF-8 (the emoji)" "${t[uconvemoji]}"
  row "uconv --to-callback escape-java (\\u outside ASCII)" "${t[uconvjava]}"
  row "morvane-cli to-codes -r 16 -s '\\u' (every unit)" "${t[codesu2]}"
fi
if [ -n "${t[u2a]:-}" ]; then row "uni2ascii -a D" "${t[u2a]}"; row "ascii2uni -a D" "${t[a2u]}"; fi

echo
echo "to-codes / iconv UTF-8 to UTF-16LE:       $(ratio "${t[codes]}" "${t[iconv8]}")  (target 0.4 or less)"
echo "to-codes -r 16 -s '\\u' / iconv:            $(ratio "${t[codesu]}" "${t[iconv8u]}")  (target 0.4 or less)"
echo "to-text / iconv UTF-16LE to UTF-8:        $(ratio "${t[text]}" "${t[iconv16]}")  (target 0.6 or less)"
echo "to-text -r 16 -s '\\u' / iconv:             $(ratio "${t[textu]}" "${t[iconv16u]}")  (target 0.6 or less)"
echo "to-text of emoji / iconv:                 $(ratio "${t[emoji]}" "${t[iconvemoji]}")  (target 0.6 or less)"
mb() { echo "scale=6; $1 * 1000000 / $(stat -c %s "$2")" | bc -l; }
echo "emoji / mixed text, to-text CPU per output byte: $(ratio "$(mb "${t[emoji]}" emoji.txt)" "$(mb "${t[text]}" corpus.txt)")  (target 1.2 or less)"
echo "GBK to-codes / iconv GBK to UTF-16LE:     $(ratio "${t[gbkcodes]}" "${t[iconvgbk16]}")  (target 1.3 or less)"
echo "GBK to-text / iconv UTF-16LE to GBK:      $(ratio "${t[gbktext]}" "${t[iconvgbk]}")  (target 1.3 or less)"
echo "1,000 small files / one iconv run:        $(ratio "${t[small]}" "${t[iconvsmall]}")  (target 1.5 or less)"
echo "unicode_escape decode / to-text \\u:       $(ratio "${t[py]}" "${t[textu]}")  (target 10 or more)"
echo "a million #20320 to ISO-8859-1:           ${t[latin1]} s  (target 0.1 s or less)"
if [ -n "${t[uconv8]:-}" ]; then
  echo "to-codes / uconv UTF-8 to UTF-16LE:       $(ratio "${t[codes]}" "${t[uconv8]}")"
  echo "to-text / uconv UTF-16LE to UTF-8:        $(ratio "${t[text]}" "${t[uconv16]}")"
  echo "to-text of emoji / uconv:                 $(ratio "${t[emoji]}" "${t[uconvemoji]}")"
  echo "to-codes -r 16 -s '\\u' / uconv escape-java: $(ratio "${t[codesu2]}" "${t[uconvjava]}")"
fi
echo "fused / general path, to-codes:           $(ratio "${t[codes]}" "${t[codesgen]}")"
echo "fused / general path, to-text:            $(ratio "${t[text]}" "${t[textgen]}")"

echo
echo "Named formats, each paired with --format hash in the same rounds (target 1.2 or less):"
for f in $formats; do
  printf '%-9s to-codes %.3f s / %.3f s = %s   to-text %.3f s / %.3f s = %s\n' "$f" \
    "${t[codes-$f]}" "${t[hash-codes-$f]}" "$(ratio "${t[codes-$f]}" "${t[hash-codes-$f]}")" \
    "${t[text-$f]}" "${t[hash-text-$f]}" "$(ratio "${t[text-$f]}" "${t[hash-text-$f]}")"
done
if [ -n "${OLD:-}" ]; then
  echo "The default notation against $OLD (this / that, paired):"
  echo "  to-codes $(ratio "${t[newcodes]}" "${t[oldcodes]}") (${t[newcodes]} s / ${t[oldcodes]} s)," \
    "to-text $(ratio "${t[newtext]}" "${t[oldtext]}") (${t[newtext]} s / ${t[oldtext]} s)," \
    "to-text -r 16 -s '\\u' $(ratio "${t[newtextu]}" "${t[oldtextu]}") (${t[newtextu]} s / ${t[oldtextu]} s)"
fi

# Code pages through the tables taken from iconv (platform/codepage_tables.h)
# beside the same conversions through iconv itself (the hidden --iconv-path)
# and beside iconv's own conversion, paired; with OLD=... also beside it.
# The corpus in BIG5 drops what BIG5 lacks; a Cyrillic corpus for KOI8-R.
# The tables' build: a run that asks iconv of every character, less one of
# the same size that asks of one.
iconv -c -f UTF-8 -t BIG5 corpus.txt >big5.txt || true
iconv -f BIG5 -t UTF-8 big5.txt | "$cli" to-codes >big5-codes.txt
iconv -f BIG5 -t UTF-16LE big5.txt >big5-16.txt
python3 - koi8.txt koi8-16.txt <<'PY'
import random, sys
random.seed(20261217)
parts, size = [], 0
while size < 16_000_000:
    if random.random() < 0.6:
        s = " ".join("".join(chr(random.randint(0x430, 0x44F)) for _ in range(random.randint(2, 9)))
                     for _ in range(random.randint(2, 8)))
    else:
        s = " ".join(random.choice(["the", "code", "list", "of"]) for _ in range(random.randint(2, 8)))
    s += "\n" if random.random() < 0.1 else " "
    parts.append(s)
    size += len(s)
text = "".join(parts).rstrip() + "\n"
open(sys.argv[1], "wb").write(text.encode("koi8-r"))
open(sys.argv[2], "wb").write(text.encode("utf-16-le"))
PY
"$cli" to-codes -e KOI8-R <koi8.txt >koi8-codes.txt
"$cli" to-text -e KOI8-R <koi8-codes.txt | cmp -s - koi8.txt || { echo "KOI8-R round trip differs" >&2; exit 1; }
"$cli" to-text -e BIG5 <big5-codes.txt | cmp -s - big5.txt || { echo "BIG5 round trip differs" >&2; exit 1; }
"$cli" to-text -e GBK <codes.txt | cmp -s - gbk.txt || { echo "GBK to-text differs" >&2; exit 1; }
# Every character of GBK once (as Python's codec has them, which iconv
# reads too), beside as many bytes of one character; the codes of every unit
# of the BMP once, beside as many codes of one unit.
python3 - all-gbk.txt one-gbk.txt all-units.txt one-unit.txt <<'PY'
import sys
pairs = []
for lead in range(0x81, 0xFF):
    for trail in range(0x40, 0xFF):
        try:
            bytes([lead, trail]).decode("gbk")
            pairs.append(bytes([lead, trail]))
        except UnicodeDecodeError:
            pass
open(sys.argv[1], "wb").write(b"".join(pairs))
open(sys.argv[2], "wb").write(pairs[0] * len(pairs))
units = [u for u in range(0x20, 0x10000) if not 0xD800 <= u < 0xE000]
open(sys.argv[3], "w").write("".join("#%d" % u for u in units))
open(sys.argv[4], "w").write("#20320" * len(units))
PY
"$cli" to-codes -e GBK <all-gbk.txt >/dev/null || { echo "all-gbk.txt is not all GBK" >&2; exit 1; }
old_cases=()
if [ -n "${OLD:-}" ]; then
  old_cases=(old-gbkcodes="'$old' to-codes -e GBK <gbk.txt" old-gbktext="'$old' to-text -e GBK <codes.txt"
             old-koicodes="'$old' to-codes -e KOI8-R <koi8.txt" old-koitext="'$old' to-text -e KOI8-R <koi8-codes.txt"
             old-b5codes="'$old' to-codes -e BIG5 <big5.txt" old-b5text="'$old' to-text -e BIG5 <big5-codes.txt")
fi
measure tab-gbkcodes="'$cli' to-codes -e GBK <gbk.txt" ic-gbkcodes="'$cli' to-codes --iconv-path -e GBK <gbk.txt" \
        own-gbkcodes="iconv -f GBK -t UTF-16LE gbk.txt" \
        tab-gbktext="'$cli' to-text -e GBK <codes.txt" ic-gbktext="'$cli' to-text --iconv-path -e GBK <codes.txt" \
        own-gbktext="iconv -f UTF-16LE -t GBK utf16.txt" \
        tab-koicodes="'$cli' to-codes -e KOI8-R <koi8.txt" ic-koicodes="'$cli' to-codes --iconv-path -e KOI8-R <koi8.txt" \
        own-koicodes="iconv -f KOI8-R -t UTF-16LE koi8.txt" \
        tab-koitext="'$cli' to-text -e KOI8-R <koi8-codes.txt" \
        ic-koitext="'$cli' to-text --iconv-path -e KOI8-R <koi8-codes.txt" \
        own-koitext="iconv -f UTF-16LE -t KOI8-R koi8-16.txt" \
        tab-b5codes="'$cli' to-codes -e BIG5 <big5.txt" ic-b5codes="'$cli' to-codes --iconv-path -e BIG5 <big5.txt" \
        own-b5codes="iconv -f BIG5 -t UTF-16LE big5.txt" \
        tab-b5text="'$cli' to-text -e BIG5 <big5-codes.txt" ic-b5text="'$cli' to-text --iconv-path -e BIG5 <big5-codes.txt" \
        own-b5text="iconv -f UTF-16LE -t BIG5 big5-16.txt" "${old_cases[@]}"
measure one-gbk="'$cli' to-codes -e GBK <one-gbk.txt" all-gbk="'$cli' to-codes -e GBK <all-gbk.txt" \
        one-unit="'$cli' to-text -e GBK <one-unit.txt" all-units="'$cli' to-text -e GBK <all-units.txt" \
        empty="'$cli' to-codes -e GBK </dev/null"
echo
echo "Code pages: through the tables / through iconv itself (--iconv-path) / iconv's own conversion, paired:"
for c in gbkcodes:"GBK to codes" gbktext:"codes to GBK" koicodes:"KOI8-R to codes" koitext:"codes to KOI8-R" \
         b5codes:"BIG5 to codes" b5text:"codes to BIG5"; do
  k=${c%%:*}
  printf '%-16s %.4f s / %.4f s / %.4f s: %s of iconv (%s before the tables)' "${c#*:}" "${t[tab-$k]}" "${t[ic-$k]}" \
    "${t[own-$k]}" "$(ratio "${t[tab-$k]}" "${t[own-$k]}")" "$(ratio "${t[ic-$k]}" "${t[own-$k]}")"
  if [ -n "${OLD:-}" ]; then printf ', %s of %s' "$(ratio "${t[tab-$k]}" "${t[old-$k]}")" "$OLD"; fi
  echo
done
echo "GBK tables' build: every character read once $(echo "${t[all-gbk]} - ${t[one-gbk]}" | bc -l) s," \
  "every unit written once $(echo "${t[all-units]} - ${t[one-unit]}" | bc -l) s (a run on empty input: ${t[empty]} s)"

# Text to codes in the code pages: the codes written straight from the
# tables' look-up of the bytes beside the same tables through UTF-16 (the
# hidden --general-path), paired, and the first checked against the second.
for e in GBK:gbk.txt BIG5:big5.txt KOI8-R:koi8.txt; do
  "$cli" to-codes -e "${e%%:*}" <"${e#*:}" | cmp -s - <("$cli" to-codes --general-path -e "${e%%:*}" <"${e#*:}") ||
    { echo "${e%%:*} codes from the tables differ from the general path's" >&2; exit 1; }
done
measure fused-gbk="'$cli' to-codes -e GBK <gbk.txt" unfused-gbk="'$cli' to-codes --general-path -e GBK <gbk.txt" \
        fused-b5="'$cli' to-codes -e BIG5 <big5.txt" unfused-b5="'$cli' to-codes --general-path -e BIG5 <big5.txt" \
        fused-koi="'$cli' to-codes -e KOI8-R <koi8.txt" unfused-koi="'$cli' to-codes --general-path -e KOI8-R <koi8.txt"
echo "Code pages to codes, written from the tables / through UTF-16 (--general-path), paired:"
for c in gbk:GBK b5:BIG5 koi:KOI8-R; do
  k=${c%%:*}
  printf '%-7s %.4f s / %.4f s: %s\n' "${c#*:}" "${t[fused-$k]}" "${t[unfused-$k]}" \
    "$(ratio "${t[fused-$k]}" "${t[unfused-$k]}")"
done

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS at 20 MB: to-codes $(peak "$cli" to-codes corpus.txt) KB, to-text $(peak "$cli" to-text codes.txt) KB"
if [ "${BIG:-0}" = 1 ]; then
  big=$(( 1000000000 / $(stat -c %s corpus.txt) + 1 ))
  tr -d '\n' <corpus.txt >one-line.txt
  echo "peak RSS at 1 GB without a line break: to-codes" \
    "$(for _ in $(seq "$big"); do cat one-line.txt; done | peak "$cli" to-codes) KB (target 8192 KB or less)"
  head -c -1 codes.txt >codes-one-line.txt  # without its final break, so that copies join into one list
  echo "peak RSS at 1 GB of codes: to-text" \
    "$(for _ in $(seq $(( big / 3 + 1 ))); do cat codes-one-line.txt; done | peak "$cli" to-text -x) KB (target 8192 KB or less)"
  # The same inputs as files, and the CPU time of converting them beside
  # that of cat reading them (the input's cost alone), paired.
  for _ in $(seq "$big"); do cat one-line.txt; done >big-text.txt
  for _ in $(seq $(( big / 3 + 1 ))); do cat codes-one-line.txt; done >big-codes.txt
  rounds=${BIG_ROUNDS:-3}
  measure bigcodes="'$cli' to-codes big-text.txt" bigcat="cat big-text.txt"
  measure bigtext="'$cli' to-text -x big-codes.txt" bigcatcodes="cat big-codes.txt"
  echo "1 GB to-codes ${t[bigcodes]} s / cat ${t[bigcat]} s = $(ratio "${t[bigcodes]}" "${t[bigcat]}")" \
    " to-text ${t[bigtext]} s / cat ${t[bigcatcodes]} s = $(ratio "${t[bigtext]}" "${t[bigcatcodes]}") (target 4 or less)"
  rm -f big-text.txt big-codes.txt
fi
