#!/usr/bin/env bash
# Runs the program from outside: it keeps running headless until SIGTERM and
# then exits 0; a second copy started meanwhile shows the already-running box
# and exits 0 at once.
#
# Nothing here waits a fixed time for the first copy to be ready: the second
# copy starts once /proc/locks shows the first holding the single-instance
# lock (probing with flock(1) instead could take the lock from under it).
set -u
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TV_LOCK_DIR="$dir"
lock="$dir/Korvane.lock"
deadline_seconds=30

# Polls the command until it succeeds; fails after the deadline.
wait_until() {
  local end=$((SECONDS + deadline_seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# Whether process $1 holds a flock on the lock file.
holds_lock() {
  [ -e "$lock" ] || return 1
  local inode
  inode=$(stat -c %i "$lock") || return 1
  awk -v pid="$1" -v inode="$inode" \
    '$2 == "FLOCK" && $5 == pid { n = split($6, id, ":"); if (id[n] == inode) found = 1 }
     END { exit !found }' /proc/locks
}

running_and_locked() {
  kill -0 "$first" 2>/dev/null || return 0 # ended: stop waiting, checked below
  holds_lock "$first"
}

"$program" >"$dir/first.out" 2>"$dir/first.err" &
first=$!
if ! wait_until running_and_locked; then
  echo "the first copy did not take the lock within ${deadline_seconds} s"; kill -9 "$first"; exit 1
fi
if ! kill -0 "$first" 2>/dev/null; then
  echo "the program ended on its own"; cat "$dir/first.err"; exit 1
fi

timeout "$deadline_seconds" "$program" >"$dir/second.out" 2>"$dir/second.err"
second=$?
if [ "$second" -ne 0 ]; then echo "second copy exited with $second"; cat "$dir/second.err"; kill -9 "$first"; exit 1; fi
grep -q "GameAlreadyRunningHeader" "$dir/second.err" || { echo "no box caption"; cat "$dir/second.err"; kill -9 "$first"; exit 1; }
grep -q "GameAlreadyRunningContent" "$dir/second.err" || { echo "no box text"; kill -9 "$first"; exit 1; }

kill -TERM "$first"
if ! wait_until eval '! kill -0 "$first" 2>/dev/null'; then
  echo "the program did not stop on SIGTERM within ${deadline_seconds} s"; kill -9 "$first"; exit 1
fi
wait "$first"
code=$?
if [ "$code" -ne 0 ]; then echo "the program exited with $code"; cat "$dir/first.err"; exit 1; fi
echo "ok"
