#!/usr/bin/env bash
# Sets up, builds the release program and runs it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
if [ -x build/release/game/tervalon ]; then
  exec build/release/game/tervalon "$@"
fi
echo "Built the engine libraries. There is no program to run yet: the entry point is not written."
