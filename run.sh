#!/usr/bin/env bash
# Sets up, builds the release program and its game data, and runs it from its
# working folder (the packed game data in build/release/gamedata).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
cd build/release/gamedata
exec ../game/tervalon "$@"
