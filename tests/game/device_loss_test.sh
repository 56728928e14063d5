#!/usr/bin/env bash
# Runs the player's program unattended for a fixed number of main-loop
# passes with the headless device lost on the way: it must reset the
# device, carry on drawing and end in order with exit code 0.
set -u
program="$1"
gamedata="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "$1"; cat "$2"; exit 1; }

mkdir -p "$dir/work/home" "$dir/work/lock"
cp -r "$gamedata/." "$dir/work/"
cd "$dir/work"
HOME="$dir/work/home" TV_LOCK_DIR="$dir/work/lock" TV_MAX_FRAMES=120 TV_GFX_LOSE_AT_FRAME=30,5 \
  timeout 120 "$program" >"$dir/out" 2>"$dir/err"
code=$?
[ "$code" -eq 0 ] || fail "the program exited with $code" "$dir/err"
grep -q "window: the device was reset" "$dir/err" || fail "the lost device was not reset" "$dir/err"
grep -q "shutdown: done" "$dir/err" || fail "the shutdown did not finish" "$dir/err"
if grep -q "^gfx: " "$dir/err"; then fail "the device reported a broken rule" "$dir/err"; fi
exit 0
