#!/usr/bin/env bash
# "one over, headless" and, with --innings, "a T20 innings, headless": the
# headless over's program (tervalon_over, the test configuration
# "headless_over") and the innings' (tervalon_innings, "headless_innings",
# beside it in the same folder) on 4, 2 and 1 workers, each in a fresh
# working folder with the packed game data. Prints, per run, the simulated
# seconds per wall second of the play (start-up left out), the shares of
# that wall time by stage: the knowledge jobs (pushed and waited for), the
# bodies' whole step (idles, emotions, signals and their animation) and of it
# the animation (the animation process, the networks' kick and wait), the
# ball's physics, and the locomotion planner and the movement controller
# where the result gives them ("-" where it does not); and the machine's load
# average as the run ended; then, per program and worker
# count, the median run's share of the fielding stages' time by stage, and
# the ratio of 4 and 2 workers to 1 in this same run. Aims: four workers at
# least 2x one; at least 100 simulated seconds per wall second on 4 workers
# and 40 on 1. Run by hand on the release tree (tervalon_innings is built
# with -DTV_BENCHMARKS=ON):
#     tools/bench/over_bench.sh [--innings] build/release/game/tervalon_over build/release/gamedata [runs]
set -euo pipefail
innings=0
if [ "${1:-}" = "--innings" ]; then
  innings=1
  shift
fi
program="$(realpath "$1")"
gamedata="$(realpath "$2")"
runs="${3:-3}"
programs=("$program")
if [ "$innings" = 1 ]; then
  programs+=("$(dirname "$program")/tervalon_innings")
  [ -x "${programs[1]}" ] || { echo "no ${programs[1]}: configure with -DTV_BENCHMARKS=ON"; exit 1; }
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
value() { sed -n "s/^$1=//p" "$2"; }
load() { cut -d' ' -f1 /proc/loadavg; }
printf '%-24s %7s %10s %10s %12s %10s %7s %7s %7s %7s %7s %6s\n' "headless" workers simulated wall "sim s/wall s" \
  knowledge bodies animation physics planner movement load
for p in "${programs[@]}"; do
  name=$(basename "$p")
  result=$([ "$name" = tervalon_innings ] && echo innings_result.txt || echo over_result.txt)
  for workers in 4 2 1; do
    for run in $(seq "$runs"); do
      work="$dir/$name-w$workers-$run"
      mkdir -p "$work/home" "$work/lock"
      cp -r "$gamedata/." "$work/"
      # The program takes as many workers as processors less one.
      (cd "$work" && TV_CPUS=$((workers + 1)) HOME="$work/home" TV_LOCK_DIR="$work/lock" XDG_CONFIG_HOME= \
         timeout 1800 "$p" >/dev/null 2>"$work/stderr") || { cat "$work/stderr"; exit 1; }
      r="$work/$result"
      sim=$(value simulated "$r")
      wall=$(value wall "$r")
      jobs=$(value knowledgewall "$r")
      bodies=$(value bodieswall "$r")
      animation=$(value animationwall "$r")
      physics=$(value physicswall "$r")
      planner=$(value plannerwall "$r")
      movement=$(value movementwall "$r")
      echo "$workers $sim $wall $work" >>"$dir/$name.runs"
      awk -v s="$sim" -v w="$wall" -v j="$jobs" -v b="${bodies:-0}" -v a="$animation" -v p="$physics" \
          -v pl="$planner" -v m="$movement" -v n="$workers" -v what="$name run $run" -v l="$(load)" '
        function share(x) { return x == "" ? "      -" : sprintf("%6.1f%%", 100 * x / w) }
        BEGIN {
        printf "%-24s %7d %9.1fs %9.3fs %12.1f %9.1f%% %6.1f%% %s %s %s %s %6s\n", what, n, s, w, s / w, 100 * j / w,
               100 * b / w, share(a), share(p), share(pl), share(m), l }'
    done
  done
  # The median run of each worker count: its speed, and its stages' shares.
  for workers in 4 2 1; do
    median=$(awk -v n="$workers" '$1 == n { print $2 / $3, $4 }' "$dir/$name.runs" | sort -g | awk '
      { line[NR] = $0 } END { print line[int((NR + 1) / 2)] }')
    echo "$workers ${median%% *}" >>"$dir/$name.median"
    folder=${median#* }
    printf '%s on %d workers, the median run: the fielding stages'"'"' share of their time\n' "$name" "$workers"
    sed -n 's/^stage\.[0-9]*=//p' "$folder/$result" | awk '
      { name[NR] = $1; sub("jobs=", "", $2); jobs[NR] = $2; sub("wall=", "", $3); wall[NR] = $3; total += $3 }
      END { for (i = 1; i <= NR; ++i)
              printf "  %-40s %9d jobs %8.3fs %5.1f%%\n", name[i], jobs[i], wall[i], (total > 0 ? 100 * wall[i] / total : 0) }'
  done
  awk -v what="$name" '{ speed[$1] = $2 } END {
    printf "%s: 4 workers %.2fx and 2 workers %.2fx the speed of 1 (medians, this run)\n", what,
           speed[4] / speed[1], speed[2] / speed[1] }' "$dir/$name.median"
done
