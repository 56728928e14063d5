#!/usr/bin/env bash
# Fails, naming file:line, on a C library maths call in the libraries the
# simulation step reaches: their results may differ in the last bits between
# C libraries, versions and processors, and lock-step peers and replays need
# the same bits everywhere. Those libraries call the engine's own functions
# (engine/core/math/paElementary.h: paSin, paAcos, paPow, ...) instead.
# sqrt, floor and the like are exact in IEEE arithmetic and stay allowed.
#
#   scripts/check-sim-maths.sh [source root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

folders=(engine/core/math engine/physics engine/animation
         game/sim game/players game/fielding game/movement game/characters
         game/physics game/rules game/world game/bowling game/replay game/charrender)
names='sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|sincos|exp|exp2|expm1|log|log2|log10|log1p|pow|cbrt|hypot|erf|erfc|tgamma|lgamma'
# A call: the name (f or l forms too), plain or std:: or ::, not part of a
# longer name nor a member access (x.log(), p->exp()).
call="(^|[^A-Za-z0-9_.>])(std::|::)?($names)[fl]?[[:space:]]*\\("

# One awk over every file (a process per file took seconds): comments are
# dropped first, line comments and lines inside or opening a block comment;
# the engine's own functions spell out their formulas in comments and are
# skipped whole.
hits=$(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name 'paElementary.*' -print0 | sort -z |
  xargs -0 awk -v pat="$call" '
    FNR == 1 { inblock = 0 }
    {
      line = $0
      if (inblock) { if (index(line, "*/")) { line = substr(line, index(line, "*/") + 2); inblock = 0 } else next }
      while ((s = index(line, "/*")) > 0) {
        rest = substr(line, s + 2)
        if ((e = index(rest, "*/")) > 0) line = substr(line, 1, s - 1) " " substr(rest, e + 2)
        else { line = substr(line, 1, s - 1); inblock = 1 }
      }
      sub(/\/\/.*/, "", line)
      if (line ~ pat) printf "%s:%d: %s\n", FILENAME, FNR, $0
    }')
if [ -n "$hits" ]; then
  printf '%s\n' "$hits"
  echo "C library maths in simulation code: call the engine's own (engine/core/math/paElementary.h)." >&2
  exit 1
fi
echo "simulation maths: no C library calls in ${#folders[@]} folders"
