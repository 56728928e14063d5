#!/usr/bin/env bash
# The headless over's program (the compiled-in configuration "headless_over")
# from outside, as ./run.sh --over runs it: two copies at once, each in a
# fresh working folder with the packed game data and a home and lock folder
# of its own. Each exits 0 within the deadline, says the over's events on
# stderr and writes over_result.txt: a legal over whose records agree; and
# the two processes give the same game-state digest after every delivery.
set -u
# The programs here draw nothing worth a GL context or a window.
export TV_GFX=headless
unset DISPLAY WAYLAND_DISPLAY
program="$1"
gamedata="$2"
deadline_seconds=120
. "$(dirname "$0")/../support/wait_until.sh"
. "$(dirname "$0")/over_checks.sh"
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT

fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; exit 1; }

for copy in a b; do
  work="$dir/$copy"
  mkdir -p "$work/home" "$work/lock"
  cp -r "$gamedata/." "$work/"
  (cd "$work" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
     exec timeout "$deadline_seconds" "$program" >"$work/stdout" 2>"$work/stderr") &
  pids+=($!)
done
for i in 0 1; do
  wait "${pids[$i]}"
  code=$?
  copy=$([ "$i" = 0 ] && echo a || echo b)
  [ "$code" -eq 0 ] || fail "copy $copy exited with $code" "$dir/$copy/stderr"
done
pids=()

for copy in a b; do
  check_over "copy $copy" "$dir/$copy"
done
diff <(grep '^digest\.' "$dir/a/over_result.txt") <(grep '^digest\.' "$dir/b/over_result.txt") >"$dir/diff" ||
  fail "the two processes' digests differ" "$dir/diff"
echo "ok"
