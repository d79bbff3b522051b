#!/usr/bin/env bash
# Runs the input-method test program (the first argument; the rest go to it)
# with a real input method: a virtual display (Xvfb), a private D-Bus session
# bus, and ibus with its pinyin engine (ibus-libpinyin), each started here, in
# a throw-away home, and stopped on any exit. Every wait is bounded.
#
# Exits 77 (skipped) when a tool is missing or the display server or ibus
# cannot start; otherwise with the test program's status.
#
# The pinyin engine's options, set through GSettings in the throw-away home
# (the keyfile backend: no dconf service needed), so that "nihao" gives the
# same first candidate on every run and on every machine:
# - no cloud input, no network dictionary;
# - no learning: the candidate order does not adapt to what was chosen
#   (dynamic-adjust), no phrase remembered from input (remember-every-input);
#   the user dictionary starts empty in the fresh cache directory anyway;
# - no extra candidates mixed in: no emoji, English, suggestion or Lua
#   candidates, no English or table input modes, no fuzzy or corrected
#   pinyin;
# - starts in Chinese (simplified), half-width letters, five candidates per
#   page, space or 1 commits the first, and nothing commits on its own.
set -uo pipefail

skip() {
  echo "ime_test: SKIPPED: $*" >&2
  exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
program=$1
shift

for tool in Xvfb dbus-daemon ibus-daemon ibus gsettings xdotool timeout setsid; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps installs it)"
done
memconf=
for dir in /usr/libexec /usr/lib/ibus /usr/lib/x86_64-linux-gnu/ibus; do
  [ -x "$dir/ibus-memconf" ] && memconf=$dir/ibus-memconf && break
done
[ -n "$memconf" ] || skip "ibus-memconf (package ibus) is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-ime.XXXXXX") || skip "no temporary directory"
groups=()  # process groups started here, each by its leader's id

# Stops what was started, last first: TERM to each group, then, after at most
# two seconds, KILL to what is left.
cleanup() {
  local status=$? i pid
  trap - EXIT INT TERM HUP
  for ((i = ${#groups[@]} - 1; i >= 0; i--)); do
    kill -TERM -- "-${groups[i]}" 2>/dev/null
  done
  for pid in "${groups[@]}"; do
    for _ in $(seq 20); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts a program as the leader of a process group of its own (so that what
# it starts is stopped with it), its output in $work/NAME.log.
start() {
  local name=$1
  shift
  setsid "$@" >"$work/$name.log" 2>&1 </dev/null &
  groups+=($!)
}

# Waits up to $1 seconds for the command after it to succeed; fails early if
# the process $2 has ended.
wait_for() {
  local seconds=$1 pid=$2
  shift 2
  local end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

show_log() {
  [ -s "$work/$1.log" ] && sed "s/^/  $1: /" "$work/$1.log" >&2
  return 0
}

# A home of its own: settings, caches (the engine's user dictionary) and the
# ibus address file live and die with this run.
# The standard places under it, spelled out: some readers of the ibus
# address file look under $HOME/.config whatever XDG_CONFIG_HOME says.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/run GSETTINGS_BACKEND=keyfile
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset XMODIFIERS GTK_IM_MODULE DBUS_SESSION_BUS_ADDRESS IBUS_ADDRESS SESSION_MANAGER

schema=com.github.libpinyin.ibus-libpinyin.libpinyin
settings=(
  enable-cloud-input=false network-dictionary-start-timestamp=0 network-dictionary-end-timestamp=0
  dynamic-adjust=false remember-every-input=false
  emoji-candidate=false english-candidate=false suggestion-candidate=false lua-extension=false
  english-input-mode=false table-input-mode=false use-custom-table=false
  fuzzy-pinyin=false correct-pinyin=false double-pinyin=false incomplete-pinyin=true
  init-chinese=true init-simplified-chinese=true init-full=false auto-commit=false
  lookup-table-page-size=5 sort-candidate-option=1
)
for setting in "${settings[@]}"; do
  gsettings set "$schema" "${setting%%=*}" "${setting#*=}" 2>"$work/gsettings.log" ||
    { show_log gsettings; skip "cannot set $schema ${setting%%=*} (is ibus-libpinyin installed?)"; }
done

# The display: Xvfb picks a free number and writes it to the descriptor.
exec 3>"$work/display"
start xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp
exec 3>&-
if ! wait_for 10 "${groups[-1]}" test -s "$work/display"; then
  show_log xvfb
  skip "the virtual display server (Xvfb) did not start"
fi
export DISPLAY=:$(head -n 1 "$work/display")

# The session bus, private to this run.
start dbus dbus-daemon --session --nofork --nopidfile --address="unix:dir=$XDG_RUNTIME_DIR" --print-address
if ! wait_for 10 "${groups[-1]}" grep -q '^unix:' "$work/dbus.log"; then
  show_log dbus
  skip "no D-Bus session bus could start"
fi
DBUS_SESSION_BUS_ADDRESS=$(grep -m 1 '^unix:' "$work/dbus.log")
export DBUS_SESSION_BUS_ADDRESS

# ibus at an address of its own, with the in-memory configuration and no
# panel: nothing reaches outside this run.
export IBUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/ibus
start ibus ibus-daemon --panel=disable --emoji-extension=disable --config="$memconf" --address="$IBUS_ADDRESS" --verbose
ibus_pid=${groups[-1]}
if ! wait_for 10 "$ibus_pid" timeout 5 ibus list-engine; then
  show_log ibus
  skip "ibus-daemon did not start"
fi
timeout 5 ibus list-engine 2>/dev/null | grep -qw libpinyin || skip "ibus has no libpinyin engine (package ibus-libpinyin)"
engine_is_pinyin() { [ "$(timeout 5 ibus engine 2>/dev/null)" = libpinyin ]; }
# The tool's own status is not to be trusted (ibus 1.5.27 answers 1 after
# switching); what counts is the engine it reports afterwards.
timeout 20 ibus engine libpinyin >/dev/null 2>&1
if ! wait_for 10 "$ibus_pid" engine_is_pinyin; then
  show_log ibus
  echo "ime_test: ibus did not switch to the libpinyin engine" >&2
  exit 1
fi

# The test program, bounded as a whole, waited for in the background so that
# a signal to this script stops everything at once.
export QT_IM_MODULE=ibus QT_QPA_PLATFORM=xcb
setsid timeout -k 5 "${MORVANE_IME_TIMEOUT:-120}" "$program" "$@" </dev/null &
groups+=($!)
wait "$!"
status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "ime_test: the test program timed out" >&2
  show_log ibus
fi
exit "$status"
