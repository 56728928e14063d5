#!/usr/bin/env bash
# Runs the program from outside: it keeps running headless until SIGTERM and
# then exits 0; a second copy started meanwhile shows the already-running box
# and exits 0 at once.
set -u
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TV_LOCK_DIR="$dir"

"$program" >"$dir/first.out" 2>"$dir/first.err" &
first=$!
sleep 1
if ! kill -0 "$first" 2>/dev/null; then
  echo "the program ended on its own"; cat "$dir/first.err"; exit 1
fi

timeout 10 "$program" >"$dir/second.out" 2>"$dir/second.err"
second=$?
if [ "$second" -ne 0 ]; then echo "second copy exited with $second"; exit 1; fi
grep -q "GameAlreadyRunningHeader" "$dir/second.err" || { echo "no box caption"; cat "$dir/second.err"; exit 1; }
grep -q "GameAlreadyRunningContent" "$dir/second.err" || { echo "no box text"; exit 1; }

kill -TERM "$first"
for _ in $(seq 1 100); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$first" 2>/dev/null; then echo "the program did not stop on SIGTERM"; kill -9 "$first"; exit 1; fi
wait "$first"
code=$?
if [ "$code" -ne 0 ]; then echo "the program exited with $code"; cat "$dir/first.err"; exit 1; fi
echo "ok"
