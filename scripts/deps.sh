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
  libtinyxml-dev libcjson-dev zlib1g-dev libpng-dev libqhull-dev
  libsdl2-dev
  # libcurl for real HTTPS (TV_HTTP=curl); it brings libssl-dev, which the
  # loopback HTTPS test's server uses too.
  libcurl4-openssl-dev libssl-dev
  libfreetype-dev fonts-dejavu-core
  # stb_image reads the thumbnail test's saved TGA back, a decoder apart from ours.
  libstb-dev
  # glslang-tools: glslang-dev's CMake package names its validator program,
  # and find_package fails without it.
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 glslang-dev glslang-tools libspirv-cross-c-shared-dev
)
# With --window it also installs the virtual X server and the X tools the
# window test reads the screen back with (the program needs neither).
if [ "${1:-}" = "--window" ]; then
  packages+=(xvfb x11-apps)
fi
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

# Another package manager may be at work (a fresh machine's automatic
# updates, a second set-up): we wait for its locks, up to ten minutes,
# instead of failing at once, and say why nothing happens meanwhile.
# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout) but not for the
# package lists' lock, so the wait for both is ours and the option covers a
# lock taken in between.
lock_seconds=600
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
# The first of the lock files another process holds, or nothing. dpkg and
# apt take POSIX locks, which /proc/locks lists as major:minor:inode.
held_lock() {
  local file dev id
  for file in "${lock_files[@]}"; do
    dev=$(stat -c %D "$file" 2>/dev/null) || continue
    dev=$((16#$dev))
    id=$(printf "%02x:%02x:%s" $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
         "$(stat -c %i "$file")")
    if awk -v id="$id" '$(NF - 2) == id { found = 1 } END { exit !found }' /proc/locks 2>/dev/null; then
      echo "$file"
      return
    fi
  done
}
apt_get() {
  local file end=$((SECONDS + lock_seconds))
  file=$(held_lock)
  if [ -n "$file" ]; then
    echo "Another package manager holds $file: waiting for it (at most $((lock_seconds / 60)) minutes)"
    while [ -n "$(held_lock)" ] && [ "$SECONDS" -lt "$end" ]; do sleep 1; done
  fi
  $sudo apt-get -o DPkg::Lock::Timeout="$lock_seconds" "$@"
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
