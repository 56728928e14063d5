#!/usr/bin/env bash
# Runs the real programs from outside, each in a fresh working folder holding
# the packed game data, with a home and a lock folder of their own:
# - the smoke program (the compiled-in configuration "headless_smoke") boots
#   into the front end, which counts its frames, writes its result file and
#   ends the run: exit 0 within the deadline;
# - the player's program starts, says on stderr what it is doing, runs until
#   SIGINT and then exits 0; a smoke run started meanwhile is refused as a
#   second copy and writes no result. It is stopped while its legal screens
#   still show (they take their real twenty seconds in this program; the
#   smoke run above, through the headless configuration's step clock, is the
#   one that checks the way on into the front end).
#
# Readiness is polled with a deadline (the lock in /proc/locks, the log on
# stderr), never waited for with a fixed sleep.
set -u
# The programs here draw nothing worth a GL context or a window.
export TV_GFX=headless
unset DISPLAY WAYLAND_DISPLAY
smoke="$1"
program="$2"
gamedata="$3"
# A copy of the sanitized program needs one to three seconds of processor
# time to start and end (the leak check at exit reads the memory arena);
# on a loaded two-core machine, where it gets a thirtieth of a processor,
# that is more than a minute of wall time. The deadlines allow for that:
# they bound a hang, they are not the time a step is expected to take.
deadline_seconds=180
. "$(dirname "$0")/../support/wait_until.sh"
dir=$(mktemp -d)
first=""
trap '[ -n "$first" ] && kill -9 "$first" 2>/dev/null; rm -rf "$dir"' EXIT

fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; exit 1; }

# A fresh working folder with the game data, its own home and lock folder.
fresh() {
  local work="$dir/$1"
  mkdir -p "$work/home" "$work/lock"
  cp -r "$gamedata/." "$work/"
  echo "$work"
}


# 1. The smoke run.
work=$(fresh smoke)
(cd "$work" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
   timeout "$deadline_seconds" "$smoke" >"$dir/smoke.out" 2>"$dir/smoke.err")
code=$?
[ "$code" -eq 0 ] || fail "the smoke run exited with $code" "$dir/smoke.err"
result="$work/smoke_result.txt"
[ -f "$result" ] || fail "the smoke run left no result file" "$dir/smoke.err"
grep -qx "platform=win32" "$result" || fail "no platform in the result" "$result"
grep -qx "version=QVVersion:0.1.0" "$result" || fail "no version in the result" "$result"
frames=$(sed -n 's/^frames=\([0-9][0-9]*\)$/\1/p' "$result")
[ -n "$frames" ] && [ "$frames" -ge 3 ] || fail "the result's frame count is not 3 or more" "$result"
grep -q 'first state: "app.frontend"' "$dir/smoke.err" || fail "the first state's entry was not logged" "$dir/smoke.err"
grep -q "init thread: done" "$dir/smoke.err" || fail "the init thread's end was not logged" "$dir/smoke.err"

# 2. The player's program runs until Ctrl+C; a second copy is refused.
work=$(fresh player)
(cd "$work" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
   exec "$program" >"$dir/first.out" 2>"$dir/first.err") &
first=$!
started() {
  kill -0 "$first" 2>/dev/null || return 0 # ended: stop waiting, checked below
  grep -q 'press Ctrl+C to stop' "$dir/first.err"
}
wait_until started || fail "the program did not start within ${deadline_seconds} s" "$dir/first.err"
kill -0 "$first" 2>/dev/null || fail "the program ended on its own" "$dir/first.err"
[ "$(grep -c 'running without a display; press Ctrl+C to stop' "$dir/first.err")" -eq 1 ] ||
  fail "the program did not say once how to stop it" "$dir/first.err"

(cd "$work" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
   timeout "$deadline_seconds" "$smoke" >"$dir/second.out" 2>"$dir/second.err")
code=$?
[ "$code" -eq 0 ] || fail "the second copy exited with $code" "$dir/second.err"
grep -q "^\[message box\] Tervalon (OK): Tervalon is already running\." "$dir/second.err" ||
  fail "the second copy showed no already-running box in words" "$dir/second.err"
[ ! -e "$work/smoke_result.txt" ] || fail "the refused copy ran the front end"

kill -INT "$first"
wait_until has_ended "$first" || fail "the program did not stop on SIGINT within ${deadline_seconds} s" "$dir/first.err"
wait "$first"
code=$?
first=""
[ "$code" -eq 0 ] || fail "the program exited with $code on SIGINT" "$dir/first.err"
grep -q "shutdown: done" "$dir/first.err" || fail "the shutdown did not run to its end" "$dir/first.err"
echo "ok"
