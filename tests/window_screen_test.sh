#!/usr/bin/env bash
# Runs the window test's screen checks (the first argument is window_test) on a virtual display of
# 1600x1000 pixels (Xvfb) with a window manager that puts frames and title bars on windows (openbox),
# at twice the scale: the window manager tells of the frame only once the window is on the screen.
#
# Exits 77 (skipped) when Xvfb or openbox is missing or cannot start; otherwise with the test's status.
set -uo pipefail

skip() {
  echo "window_screen_test: SKIPPED: $*" >&2
  exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 WINDOW_TEST" >&2; exit 2; }
program=$1

for tool in Xvfb openbox xprop timeout setsid; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-screen.XXXXXX") || skip "no temporary directory"
groups=()  # process groups started here, each by its leader's id

cleanup() {
  local status=$? pid
  trap - EXIT INT TERM HUP
  for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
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

start() {
  local name=$1
  shift
  setsid "$@" >"$work/$name.log" 2>&1 </dev/null &
  groups+=($!)
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec 3>"$work/display"
start xvfb Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp
exec 3>&-
wait_for 10 test -s "$work/display" || skip "the virtual display server (Xvfb) did not start"
export DISPLAY=:$(head -n 1 "$work/display")

start openbox openbox --sm-disable
# openbox, once it manages the screen, names itself on the root window.
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  skip "the window manager (openbox) did not start"

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 timeout 120 "$program" startsAtTheAvailableSizeOnASmallScreen \
  startsInsideTheScreen narrowestWindowKeepsBottomBandApart
