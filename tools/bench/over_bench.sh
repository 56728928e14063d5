#!/usr/bin/env bash
# "one over, headless": the headless over's program (tervalon_over, the test
# configuration "headless_over") on 4 workers and on 1, each in a fresh
# working folder with the packed game data. Prints, per worker count, the
# simulated seconds per wall second of the over's play (start-up left out)
# and the share of that wall time spent pushing and waiting for the
# knowledge jobs. Aim: at least 10 simulated seconds per wall second on 4
# workers. Run by hand on the release tree:
#     tools/bench/over_bench.sh build/release/game/tervalon_over build/release/gamedata [runs]
set -euo pipefail
program="$(realpath "$1")"
gamedata="$(realpath "$2")"
runs="${3:-3}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
value() { sed -n "s/^$1=//p" "$2"; }
printf '%-22s %8s %10s %10s %12s %10s\n' "one over, headless" workers simulated wall "sim s/wall s" knowledge
for workers in 4 1; do
  for run in $(seq "$runs"); do
    work="$dir/w$workers-$run"
    mkdir -p "$work/home" "$work/lock"
    cp -r "$gamedata/." "$work/"
    # The program takes as many workers as processors less one.
    (cd "$work" && TV_CPUS=$((workers + 1)) HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
       timeout 300 "$program" >/dev/null 2>"$work/stderr") || { cat "$work/stderr"; exit 1; }
    r="$work/over_result.txt"
    sim=$(value simulated "$r")
    wall=$(value wall "$r")
    jobs=$(value knowledgewall "$r")
    awk -v s="$sim" -v w="$wall" -v j="$jobs" -v n="$workers" -v run="$run" 'BEGIN {
      printf "%-22s %8d %9.1fs %9.3fs %12.1f %9.1f%%\n", "run " run, n, s, w, s / w, 100 * j / w }'
  done
done
