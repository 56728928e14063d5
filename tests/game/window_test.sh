#!/usr/bin/env bash
# The program's window on an X display (a private Xvfb server):
# - the platform test reads a presented window back through the X server
#   and finds the back buffer;
# - the program opens its window, draws 120 frames and ends by itself with
#   exit 0;
# - started again, it runs until SIGTERM and then exits 0.
# Skipped (77) when Xvfb or the X tools are not installed
# (scripts/deps.sh --window installs them). Readiness is polled with
# deadlines, never waited for with fixed sleeps.
set -u
here=$(cd "$(dirname "$0")" && pwd)
platform_tests=$(realpath "$1")
program=$(realpath "$2")
gamedata=$(realpath "$3")
for tool in Xvfb xwd xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/deps.sh --window)"
    exit 77
  fi
done
deadline_seconds=180
. "$here/../support/wait_until.sh"
dir=$(mktemp -d)
server=""
running=""
cleanup() {
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; exit 1; }

# A display number of our own: the first whose socket is free.
for n in $(seq 90 190); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
server=$!
# Each wait below also stops when the process it waits for has ended; what
# ended it is checked after.
answers() { has_ended "$server" || DISPLAY="$display" xwininfo -root >/dev/null 2>&1; }
wait_until answers || fail "Xvfb did not answer within $deadline_seconds s" "$dir/xvfb.log"
has_ended "$server" && fail "Xvfb did not start" "$dir/xvfb.log"
export DISPLAY="$display"
# The display's libraries (D-Bus under SDL's video) keep memory for the
# process's life; the sanitized programs' leak check leaves theirs alone.
export LSAN_OPTIONS="suppressions=$here/window_test.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY

TV_WINDOW_TEST=1 timeout "$deadline_seconds" "$platform_tests" --gtest_filter='ScreenWindowTest.*' \
  >"$dir/platform.out" 2>&1 || fail "the window tests failed" "$dir/platform.out"
grep -q "PASSED" "$dir/platform.out" && ! grep -q "SKIPPED" "$dir/platform.out" ||
  fail "the window tests did not run" "$dir/platform.out"

# Each run in a fresh working folder with a home and a lock folder of its own.
run_folder() {
  local work="$dir/$1"
  mkdir -p "$work/home" "$work/lock" "$work/data"
  cp -r "$gamedata"/. "$work/data/"
  echo "$work"
}

work=$(run_folder counted)
(cd "$work/data" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= TV_MAX_FRAMES=120 \
   exec timeout "$deadline_seconds" "$program" >"$work/out" 2>"$work/err")
code=$?
[ "$code" -eq 0 ] || fail "the 120-frame run ended with $code" "$work/err"
grep -q "running in its window" "$work/err" || fail "the program did not open its window" "$work/err"

work=$(run_folder signalled)
(cd "$work/data" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
   exec "$program" >"$work/out" 2>"$work/err") &
running=$!
shown() { has_ended "$running" || xwininfo -root -tree 2>/dev/null | grep -q '"Tervalon"'; }
wait_until shown || fail "no window within $deadline_seconds s" "$work/err"
has_ended "$running" && fail "the program ended before its window showed" "$work/err"
started() { has_ended "$running" || grep -q "running in its window" "$work/err"; }
wait_until started || fail "the program did not start running within $deadline_seconds s" "$work/err"
has_ended "$running" && fail "the program ended before it ran" "$work/err"
kill -TERM "$running"
wait "$running"
code=$?
running=""
[ "$code" -eq 0 ] || fail "SIGTERM ended the program with $code" "$work/err"
echo "window test passed"
