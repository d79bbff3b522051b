#!/usr/bin/env bash
# Whole-process throughput of morvane-cli on a 20 MB UTF-8 corpus of mixed
# Chinese and ASCII (fixed seed), beside the tools people use for the same job
# in the same run: uni2ascii / ascii2uni (Debian's uni2ascii package, if
# installed) and Python's unicode_escape, which reads and writes the "\u"
# form. The targets are ratios of medians from this one run. Also peak memory
# at 20 MB and, with BIG=1, at 1 GB of input.
#   bench/cli.sh [path/to/morvane-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/morvane-cli}
[ -x "$cli" ] || { echo "build morvane-cli first (cmake --build build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/corpus.txt" <<'PY'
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
"$cli" to-codes <"$work/corpus.txt" >"$work/codes.txt"
"$cli" to-text <"$work/codes.txt" >"$work/back.txt"
cmp -s "$work/corpus.txt" "$work/back.txt" || { echo "round trip differs" >&2; exit 1; }

# The Java/JavaScript form of the same text: "\u" and four hexadecimal digits
# for every unit. Python's unicode_escape decoder reads this very file.
"$cli" to-codes -r 16 -s '\u' <"$work/corpus.txt" >"$work/backslash-u.txt"
"$cli" to-text -r 16 -s '\u' <"$work/backslash-u.txt" | cmp -s - "$work/corpus.txt" ||
  { echo "\\u round trip differs" >&2; exit 1; }

# Median of five runs, in seconds: the machine is shared, and the median is
# the figure least moved by a neighbour's build.
median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}
mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }
size() { stat -c %s "$1"; }

corpus_bytes=$(size "$work/corpus.txt")
codes_bytes=$(size "$work/codes.txt")
u_bytes=$(size "$work/backslash-u.txt")

printf '%-48s %9s %9s\n' "command (input)" "seconds" "MB/s"
row() { printf '%-48s %9.3f %9s\n' "$1" "$2" "$(mbps "$3" "$2")"; }
t_codes=$(median sh -c "'$cli' to-codes <'$work/corpus.txt'"); row "morvane-cli to-codes (20 MB text)" "$t_codes" "$corpus_bytes"
t_text=$(median sh -c "'$cli' to-text <'$work/codes.txt'"); row "morvane-cli to-text ($((codes_bytes / 1000000)) MB, #)" "$t_text" "$codes_bytes"
t_textu=$(median sh -c "'$cli' to-text -r 16 -s '\\u' <'$work/backslash-u.txt'")
row "morvane-cli to-text -r 16 -s '\\u' ($((u_bytes / 1000000)) MB)" "$t_textu" "$u_bytes"
# Each run opens its input afresh (a redirect around the function would hand
# every run after the first an input already read to its end).
encode_py='import sys; sys.stdout.buffer.write(sys.stdin.read().encode("unicode_escape"))'
decode_py='import sys; sys.stdout.write(sys.stdin.buffer.read().decode("unicode_escape"))'
t_py=$(median sh -c "python3 -c '$encode_py' <'$work/corpus.txt'")
row "python3 unicode_escape encode (20 MB text)" "$t_py" "$corpus_bytes"
t_pyd=$(median sh -c "python3 -c '$decode_py' <'$work/backslash-u.txt'")
row "python3 unicode_escape decode ($((u_bytes / 1000000)) MB, \\u)" "$t_pyd" "$u_bytes"
if command -v uni2ascii >/dev/null; then
  t_u2a=$(median sh -c "uni2ascii -q -a D <'$work/corpus.txt'"); row "uni2ascii -a D" "$t_u2a" "$corpus_bytes"
  uni2ascii -q -a D <"$work/corpus.txt" >"$work/u2a.txt"
  t_a2u=$(median sh -c "ascii2uni -q -a D <'$work/u2a.txt'"); row "ascii2uni -a D" "$t_a2u" "$(size "$work/u2a.txt")"
fi

# Targets, as ratios of times measured above on the same input.
ratio() { echo "scale=1; $1 / $2" | bc -l; }
echo
echo "to-codes:        $(ratio "$t_py" "$t_codes")x Python's unicode_escape encoder (target 8x)"
echo "to-text on \\u:   $(ratio "$t_pyd" "$t_textu")x Python's unicode_escape decoder, same file (target 8x)"
echo "to-text \\u / #:  $(echo "scale=2; ($u_bytes / $t_textu) / ($codes_bytes / $t_text)" | bc -l) of the rate on \"#\" lists (target 1)"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS at 20 MB: to-codes $(peak "$cli" to-codes "$work/corpus.txt") KB, to-text $(peak "$cli" to-text "$work/codes.txt") KB"
if [ "${BIG:-0}" = 1 ]; then
  big=$(( 1000000000 / corpus_bytes + 1 ))
  gen() { for _ in $(seq "$big"); do cat "$work/corpus.txt"; done; }
  echo "peak RSS at 1 GB: to-codes $(gen | peak "$cli" to-codes) KB"
  echo "peak RSS at 1 GB of codes: to-text $(for _ in $(seq $(( big / 3 + 1 ))); do cat "$work/codes.txt"; done | peak "$cli" to-text -x) KB"
fi
