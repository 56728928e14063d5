#!/usr/bin/env bash
# Sets up, builds the release program and its game data, and runs it from its
# working folder (the packed game data in build/release/gamedata).
#   ./run.sh           the game
#   ./run.sh --over    one over computer against computer, headless: each
#                      event on stderr, over_result.txt in the working folder
set -euo pipefail
cd "$(dirname "$0")"
program=tervalon
if [ "${1:-}" = "--over" ]; then
  program=tervalon_over
  shift
fi
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
cd build/release/gamedata
exec ../game/$program "$@"
