#!/usr/bin/env bash
# Runs the smoke program (its legal screens on the step clock) with the
# headless device lost while the legal screens show: the program must reset
# the device, carry on drawing into the front end's frames and end in order
# with exit code 0. The device tells of the loss and the reset itself: the
# program's own log holds main-thread lines back while the init thread runs
# the scripts.
set -u
# The programs here draw nothing worth a GL context or a window.
export TV_GFX=headless
unset DISPLAY WAYLAND_DISPLAY
program="$1"
gamedata="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "$1"; cat "$2"; exit 1; }

mkdir -p "$dir/work/home" "$dir/work/lock"
cp -r "$gamedata/." "$dir/work/"
cd "$dir/work"
# The slideshow holds for some twenty passes on the step clock whatever the
# machine's load, so the tenth present falls inside it.
HOME="$dir/work/home" TV_LOCK_DIR="$dir/work/lock" XDG_CONFIG_HOME= TV_GFX_LOSE_AT_FRAME=10,5 \
  timeout 140 "$program" >"$dir/out" 2>"$dir/err"
code=$?
[ "$code" -eq 0 ] || fail "the program exited with $code" "$dir/err"
grep -q "^gfx loss: lost at present 10$" "$dir/err" || fail "the device was not lost" "$dir/err"
grep -q "^gfx loss: reset after present 10$" "$dir/err" || fail "the lost device was not reset" "$dir/err"
frames=$(sed -n 's/^frames=\([0-9][0-9]*\)$/\1/p' smoke_result.txt 2>/dev/null)
[ -n "$frames" ] && [ "$frames" -ge 3 ] || fail "the front end drew no frames after the reset" "$dir/err"
grep -q "shutdown: done" "$dir/err" || fail "the shutdown did not finish" "$dir/err"
if grep -q "^gfx: " "$dir/err"; then fail "the device reported a broken rule" "$dir/err"; fi
exit 0
