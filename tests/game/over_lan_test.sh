#!/usr/bin/env bash
# The headless over in lock-step between two processes over a LAN session on
# loopback: the host's program (configuration "headless_over_host") makes the
# fielding side's decisions, the joiner's ("headless_over_join") the batting
# side's. Each runs in a fresh working folder with the packed game data and
# a home and lock folder of its own, under the port offset this test is
# given (its own, so no other test's sockets meet its ports). Both exit 0
# within the deadline and say the session's events in a few lines; each
# writes a legal over whose records agree, and the two result files agree:
# the same game-state digest after every delivery.
set -u
# The programs here draw nothing worth a GL context or a window.
export TV_GFX=headless
unset DISPLAY WAYLAND_DISPLAY
host_program="$1"
join_program="$2"
gamedata="$3"
port_offset="$4"
deadline_seconds=150
. "$(dirname "$0")/over_checks.sh"
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT

fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; exit 1; }

start() {
  local role="$1" program="$2"
  local work="$dir/$role"
  mkdir -p "$work/home" "$work/lock"
  cp -r "$gamedata/." "$work/"
  (cd "$work" && HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= TV_NET=loopback \
     TV_NET_PORT_OFFSET="$port_offset" \
     exec timeout "$deadline_seconds" "$program" >"$work/stdout" 2>"$work/stderr") &
  pids+=($!)
}

start host "$host_program"
start join "$join_program"
roles=(host join)
for i in 0 1; do
  wait "${pids[$i]}"
  code=$?
  [ "$code" -eq 0 ] || fail "the ${roles[$i]} exited with $code" "$dir/host/stderr" "$dir/join/stderr"
done
pids=()

for role in host join; do
  check_over "the $role" "$dir/$role"
  lan=$(grep -c '^over: lan: ' "$dir/$role/stderr")
  [ "$lan" -ge 2 ] && [ "$lan" -le 8 ] || fail "the $role told the session in $lan lines" "$dir/$role/stderr"
done
grep -q '^over: lan: hosting ' "$dir/host/stderr" || fail "the host did not say it hosts" "$dir/host/stderr"
grep -q '^over: lan: joined ' "$dir/join/stderr" || fail "the joiner did not say it joined" "$dir/join/stderr"
# Everything but the wall-time figures.
# Wall times differ between the processes: the lines of them (every key
# ending in "wall"), and each stage's wall field (its job count must agree).
same() { grep -v -E '^[a-z]*wall=' "$1" | sed -E 's/^(stage\.[0-9]+=.*) wall=[^ ]+$/\1/'; }
diff <(same "$dir/host/over_result.txt") <(same "$dir/join/over_result.txt") >"$dir/diff" ||
  fail "the host's and the joiner's results differ" "$dir/diff"
echo "ok"
