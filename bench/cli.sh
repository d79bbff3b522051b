#!/usr/bin/env bash
# Whole-process throughput of morvane-cli on a 20 MB UTF-8 corpus of mixed
# Chinese and ASCII (fixed seed), beside the tools people use for the same job
# in the same run: uni2ascii / ascii2uni (Debian's uni2ascii package, if
# installed) and Python's unicode_escape. Also peak memory at 20 MB and, with
# BIG=1, at 1 GB of input.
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

# Best of five runs, in seconds (the machine is shared: the best is the
# steadiest figure).
best() {
  local best=
  for _ in 1 2 3 4 5; do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}
mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }

corpus_bytes=$(stat -c %s "$work/corpus.txt")
codes_bytes=$(stat -c %s "$work/codes.txt")
python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], encoding="utf-8").read().encode("unicode_escape"))' \
  "$work/corpus.txt" >"$work/escaped.txt"

printf '%-44s %9s %9s\n' "command (input)" "seconds" "MB/s"
row() { printf '%-44s %9.3f %9s\n' "$1" "$2" "$(mbps "$3" "$2")"; }
t_codes=$(best sh -c "'$cli' to-codes <'$work/corpus.txt'"); row "morvane-cli to-codes (20 MB text)" "$t_codes" "$corpus_bytes"
t_text=$(best sh -c "'$cli' to-text <'$work/codes.txt'"); row "morvane-cli to-text ($((codes_bytes / 1000000)) MB codes)" "$t_text" "$codes_bytes"
t_py=$(best python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.read().encode("unicode_escape"))' <"$work/corpus.txt")
row "python3 unicode_escape encode" "$t_py" "$corpus_bytes"
t_pyd=$(best python3 -c 'import sys; sys.stdout.write(sys.stdin.buffer.read().decode("unicode_escape"))' <"$work/escaped.txt")
row "python3 unicode_escape decode" "$t_pyd" "$(stat -c %s "$work/escaped.txt")"
if command -v uni2ascii >/dev/null; then
  t_u2a=$(best sh -c "uni2ascii -q -a D <'$work/corpus.txt'"); row "uni2ascii -a D" "$t_u2a" "$corpus_bytes"
  uni2ascii -q -a D <"$work/corpus.txt" >"$work/u2a.txt"
  t_a2u=$(best sh -c "ascii2uni -q -a D <'$work/u2a.txt'"); row "ascii2uni -a D" "$t_a2u" "$(stat -c %s "$work/u2a.txt")"
fi

py_rate=$(echo "$corpus_bytes / $t_py" | bc -l)
echo
echo "to-codes: $(echo "scale=1; $corpus_bytes / $t_codes / $py_rate" | bc -l)x Python's unicode_escape encode"
echo "to-text:  $(echo "scale=1; $codes_bytes / $t_text / $py_rate" | bc -l)x Python's unicode_escape encode"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS at 20 MB: to-codes $(peak "$cli" to-codes "$work/corpus.txt") KB, to-text $(peak "$cli" to-text "$work/codes.txt") KB"
if [ "${BIG:-0}" = 1 ]; then
  big=$(( 1000000000 / corpus_bytes + 1 ))
  gen() { for _ in $(seq "$big"); do cat "$work/corpus.txt"; done; }
  echo "peak RSS at 1 GB: to-codes $(gen | peak "$cli" to-codes) KB"
  echo "peak RSS at 1 GB of codes: to-text $(for _ in $(seq $(( big / 3 + 1 ))); do cat "$work/codes.txt"; done | peak "$cli" to-text -x) KB"
fi
