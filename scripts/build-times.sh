#!/usr/bin/env bash
# The slowest compile steps of a build tree, from its .ninja_log; with a
# source file, also how many lines that file is after preprocessing and the
# headers it parses, as the tree compiles it.
#
#   scripts/build-times.sh [build-dir] [count]
#   scripts/build-times.sh build/test 10 tests/game/app/frame_timer_test.cpp
set -euo pipefail
dir="${1:-build/test}"
count="${2:-10}"
file="${3:-}"
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "no $log: build the tree first" >&2; exit 1; }
# A step rebuilt later appears again: keep its last entry.
awk -F'\t' 'NR > 1 { t[$4] = $2 - $1 } END { for (o in t) printf "%8.1f s  %s\n", t[o] / 1000, o }' "$log" |
  sort -rn | head -n "$count" || true  # head closing early is not a failure
awk -F'\t' 'NR > 1 { t[$4] = $2 - $1 } END { for (o in t) s += t[o]; printf "total: %.0f s of compile and link time\n", s / 1000 }' "$log"
if [ -n "$file" ]; then
  abs="$(realpath "$file")"
  cmd="$(python3 -c 'import json,sys
for e in json.load(open(sys.argv[1])):
    if e["file"] == sys.argv[2]:
        print(e["command"]); break' "$dir/compile_commands.json" "$abs")"
  [ -n "$cmd" ] || { echo "$file is not compiled in $dir" >&2; exit 1; }
  # Drop the launcher, the output and the precompiled header, then preprocess.
  cmd="$(sed -E 's#^[^ ]*ccache-launcher ##; s# -o [^ ]+##; s# -MD -MT [^ ]+ -MF [^ ]+##; s#(-Xclang )?-include(-pch)? (-Xclang )?[^ ]+cmake_pch\.hxx(\.pch|\.gch)?##g; s# -Winvalid-pch##' <<<"$cmd")"
  # Lines by origin: the project's own files, the rest (standard library,
  # GoogleTest, LuaJIT, ...).
  (cd "$dir" && eval "$cmd -E -o -" 2>/dev/null) | python3 -c 'import sys, re
root = sys.argv[1]; own = other = 0; cur = ""
for line in sys.stdin:
    m = re.match(r"# \d+ \"([^\"]+)\"", line)
    if m: cur = m.group(1); continue
    if cur.startswith(root): own += 1
    else: other += 1
print(f"{sys.argv[2]}: {own + other} lines after preprocessing, {own} from the project, {other} from libraries")' "$(pwd)/" "$file"
fi
