#!/usr/bin/env bash
# Two rules for the includes between concern folders, outside tests/ (a test
# may look behind the door of what it tests):
# - Doors: the top of a concern folder is its door; a file outside the
#   concern may include only what sits there, never its detail/.
# - Floors: in a library whose floors docs/architecture.md lists (a table
#   headed "| floor | `<library folder>` |", a row a floor from the bottom
#   up), a concern includes only concerns on lower floors, so no two
#   concerns include each other; a floor that names its folders joined by
#   "+" is one knot, whose folders may include each other. A folder of such
#   a library on no floor is named too.
# - Rooms: no folder of engine/ or game/ holds more than 25 files at its
#   top; a larger one is split by concern, its internals in detail/.
# Every finding is named as file:line.
#   usage: doors_test.sh <source folder>
set -u
cd "${1:?usage: doors_test.sh <source folder>}" || exit 2
includes() {
  grep -rnE --include='*.h' --include='*.cpp' --include='*.c' --include='*.inl' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' engine game tools platform 2>/dev/null
}
found=0
detail_findings=$(includes | grep -E '"[^"]*/detail/' | awk '{
  file = $0; sub(/:.*/, "", file)
  rest = $0; sub(/^[^:]*:/, "", rest); line = rest; sub(/:.*/, "", line)
  target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
  concern = target; sub(/\/detail\/.*/, "", concern)
  if (index(file, concern "/") != 1) print file ":" line ": includes " target " from outside " concern "/"
}')
if [ -n "$detail_findings" ]; then
  echo "$detail_findings"
  found=1
fi
if [ "$found" -ne 0 ]; then
  echo "Lift what other concerns need out of detail/, or move the user into the concern."
fi

floors=$(awk '
  /^\| *floor *\| *`[^`]+` *\|/ { match($0, /`[^`]+`/); base = substr($0, RSTART + 1, RLENGTH - 2); next }
  base != "" && /^\| *[0-9]+ *\|/ {
    split($0, cell, "|"); n = cell[2] + 0; rest = cell[3]; knot = (rest ~ /`[^`]+` *\+/) ? 1 : 0
    while (match(rest, /`[^`]+`/)) {
      folder = substr(rest, RSTART + 1, RLENGTH - 2)
      print base, (folder == "." ? base : base "/" folder), n, knot
      rest = substr(rest, RSTART + RLENGTH)
    }
    next
  }
  base != "" && !/^\|/ { base = "" }
' docs/architecture.md)
if [ -z "$floors" ]; then
  echo "docs/architecture.md lists no floors."
  exit 1
fi
# A file's concern: the longest folder on a floor that holds it (detail/ is
# its concern's); a file under a library folder on no floor is reported.
floor_findings=$(includes | FLOORS="$floors" awk '
  BEGIN {
    n = split(ENVIRON["FLOORS"], rows, "\n")
    for (i = 1; i <= n; i++) { split(rows[i], f, " "); lib[f[2]] = f[1]; floor[f[2]] = f[3] + 0; knot[f[2]] = f[4]; bases[f[1]] = 1 }
  }
  function dir(path) { sub(/\/[^\/]*$/, "", path); gsub(/\/detail(\/|$)/, "/", path); sub(/\/$/, "", path); return path }
  function concern(d,    best, c) {
    best = ""
    for (c in floor) if ((d == c || index(d, c "/") == 1) && length(c) > length(best)) best = c
    return best
  }
  function inbase(d,    b) { for (b in bases) if (d == b || index(d, b "/") == 1) return b; return "" }
  {
    file = $0; sub(/:.*/, "", file)
    rest = $0; sub(/^[^:]*:/, "", rest); line = rest; sub(/:.*/, "", line)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = concern(dir(file))
    if (from == "") {
      b = inbase(dir(file))
      if (b != "" && !(dir(file) in unplaced)) { unplaced[dir(file)] = 1; print dir(file) "/: a folder of " b " on no floor" }
      next
    }
    to = concern(dir(target))
    if (to == "" || to == from || lib[to] != lib[from]) next
    if (floor[to] > floor[from] || (floor[to] == floor[from] && !knot[from]))
      print file ":" line ": includes " target " (" to ", floor " floor[to] ") from " from " (floor " floor[from] ")"
  }')
if [ -n "$floor_findings" ]; then
  echo "$floor_findings"
  echo "A concern includes only concerns on lower floors (the floors tables of docs/architecture.md):"
  echo "move what both need down, or the user up."
  found=1
fi
max_files=25
rooms=$(find engine game -type f | awk -v max="$max_files" '
  { folder = $0; sub(/\/[^\/]*$/, "", folder); count[folder]++ }
  END { for (f in count) if (count[f] > max) print f "/: " count[f] " files at its top (at most " max "); split it by concern." }' | sort)
if [ -n "$rooms" ]; then
  echo "$rooms"
  found=1
fi
if [ "$found" -ne 0 ]; then
  exit 1
fi
echo "No include reaches into another concern's detail/ or up a floor; no folder holds more than $max_files files at its top."
