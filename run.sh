#!/usr/bin/env bash
# Sets up, builds the release program and its game data, and runs it from its
# working folder (the packed game data in build/release/gamedata).
#   ./run.sh             the game
#   ./run.sh --over      one over computer against computer, headless: each
#                        event on stderr, over_result.txt in the working folder
#   ./run.sh --over-host the same over in lock-step with a second process over
#   ./run.sh --over-join a LAN session on this machine: the host makes the
#                        fielding side's decisions, the joiner the batting
#                        side's; each runs in a working folder of its own
#                        (build/release/over-host, over-join) and writes its
#                        over_result.txt there
set -euo pipefail
cd "$(dirname "$0")"
program=tervalon
role=""
case "${1:-}" in
  --over) program=tervalon_over; shift ;;
  --over-host | --over-join) role="${1#--over-}"; program="tervalon_over_$role"; shift ;;
esac
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
if [ -n "$role" ]; then
  # A fresh copy of the game data, and a lock folder of its own: the two
  # processes are two copies of the program on one machine.
  work="build/release/over-$role"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r build/release/gamedata/. "$work/"
  cd "$work"
  export TV_LOCK_DIR="$PWD"
  exec ../game/$program "$@"
fi
cd build/release/gamedata
exec ../game/$program "$@"
