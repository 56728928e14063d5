#!/usr/bin/env bash
# Installs the packages the build needs that are missing. Quiet and quick when
# everything is already present; runs apt-get update at most once.
# With --bench it also installs the peers the benchmark programs compare with
# (never needed by the program or the tests).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld clang libclang-rt-14-dev pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit-5.1-dev liblzma-dev
  libtinyxml-dev libcjson-dev zlib1g-dev libqhull-dev
  libsdl2-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(libmimalloc-dev libabsl-dev libtbb-dev libprotobuf-dev libbullet-dev libboost-dev libglm-dev
             libtinyxml2-dev libeigen3-dev libogre-1.12-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
