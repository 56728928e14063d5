#!/usr/bin/env bash
# Runs the program from outside: it keeps running headless until SIGTERM or
# SIGHUP and then exits 0; a second copy started meanwhile shows the
# already-running box and exits 0 at once; FIFOs named like the files it
# reads at the start hold nothing up; a lock that cannot be taken at all
# ends the program with a message and exit code 1.
#
# Nothing here waits a fixed time for the first copy to be ready: the second
# copy starts once /proc/locks shows the first holding the single-instance
# lock (probing with flock(1) instead could take the lock from under it).
set -u
# The programs here draw nothing worth a GL context or a window.
export TV_GFX=headless
unset DISPLAY WAYLAND_DISPLAY
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TV_LOCK_DIR="$dir"
lock="$dir/Korvane.lock"
# A copy of the sanitized program needs one to three seconds of processor
# time to start and end (the leak check at exit reads the memory arena);
# on a loaded two-core machine, where it gets a thirtieth of a processor,
# that is more than a minute of wall time. The deadlines allow for that:
# they bound a hang, they are not the time a step is expected to take.
deadline_seconds=180
. "$(dirname "$0")/../support/wait_until.sh"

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

# Starts the first copy; fails unless it runs and holds the lock.
start_first() {
  log="$dir/first.err"
  "$program" >"$dir/first.out" 2>"$dir/first.err" &
  first=$!
  if ! wait_until running_and_locked; then
    echo "the first copy did not take the lock within ${deadline_seconds} s"; kill -9 "$first"; exit 1
  fi
  if ! kill -0 "$first" 2>/dev/null; then
    echo "the program ended on its own"; cat "$dir/first.err"; exit 1
  fi
}

# Sends the signal and expects the orderly end: exit code 0.
stop_first() {
  kill -"$1" "$first"
  if ! wait_until has_ended "$first"; then
    echo "the program did not stop on SIG$1 within ${deadline_seconds} s"; kill -9 "$first"; exit 1
  fi
  wait "$first"
  local code=$?
  if [ "$code" -ne 0 ]; then echo "the program exited with $code on SIG$1"; cat "$log"; exit 1; fi
}

start_first
timeout "$deadline_seconds" "$program" >"$dir/second.out" 2>"$dir/second.err"
second=$?
if [ "$second" -ne 0 ]; then echo "second copy exited with $second"; cat "$dir/second.err"; kill -9 "$first"; exit 1; fi
# The box's words, not the string table's keys (it shows before the table loads).
grep -qx "\[message box\] Tervalon (OK): Tervalon is already running. -> OK" "$dir/second.err" ||
  { echo "no already-running box in words"; cat "$dir/second.err"; kill -9 "$first"; exit 1; }
if grep -q "GameAlreadyRunning" "$dir/second.err"; then
  echo "the box shows a string key"; cat "$dir/second.err"; kill -9 "$first"; exit 1
fi
stop_first TERM

# A hang-up (the terminal went away) closes the window like SIGTERM.
start_first
stop_first HUP

# FIFOs in place of config.ini and of the user-dirs file read as missing:
# the start goes on past the graphics settings instead of waiting in an open
# for ever, and SIGTERM still ends the program while it starts.
fifo_home="$dir/fifo_home"
mkdir -p "$fifo_home/Documents/My Games/Tervalon" "$fifo_home/.config"
mkfifo "$fifo_home/Documents/My Games/Tervalon/config.ini" "$fifo_home/.config/user-dirs.dirs"
# Its log goes to a file of its own: polling the earlier copies' log could
# find their "init: window" and signal this copy before it runs.
past_settings() {
  kill -0 "$first" 2>/dev/null || return 0 # ended: stop waiting, checked below
  grep -q "init: window" "$dir/fifo.err" 2>/dev/null
}
log="$dir/fifo.err"
(export HOME="$fifo_home"; unset XDG_CONFIG_HOME; exec "$program" >"$dir/fifo.out" 2>"$dir/fifo.err") &
first=$!
if ! wait_until past_settings; then
  echo "the start did not pass the graphics settings within ${deadline_seconds} s"; kill -9 "$first"; exit 1
fi
if ! kill -0 "$first" 2>/dev/null; then
  echo "the program ended on its own"; cat "$dir/fifo.err"; exit 1
fi
stop_first TERM
[ -p "$fifo_home/Documents/My Games/Tervalon/config.ini" ] || { echo "config.ini is no longer the FIFO"; exit 1; }

# A lock that cannot be taken for another reason than a running copy: a
# message on stderr and exit code 1, never a silent exit.
mkdir "$dir/taken" "$dir/taken/Korvane.lock"
for lock_dir in "$dir/missing" "$dir/taken"; do
  TV_LOCK_DIR="$lock_dir" timeout "$deadline_seconds" "$program" >"$dir/bad.out" 2>"$dir/bad.err"
  code=$?
  if [ "$code" -ne 1 ]; then echo "exit code $code with the lock in $lock_dir"; cat "$dir/bad.err"; exit 1; fi
  grep -q "cannot take the single-instance lock" "$dir/bad.err" || { echo "no message for $lock_dir"; cat "$dir/bad.err"; exit 1; }
done
echo "ok"
