#!/usr/bin/env bash
# Optional, not part of test.sh: the digest tests (sim_digest_tests) cross-built
# for aarch64 and run under qemu-user, so that the C++ side's digests are
# checked on a second processor: the golden digests pinned in the tests, and
# the over's frames against the x86-64 build of the same tests (scripts/
# fma-check.sh's tree) as its second process.
#
# Needs g++-aarch64-linux-gnu and qemu-user, and the arm64 forms of the
# libraries the tests link (Debian multiarch: `dpkg --add-architecture arm64`,
# then libluajit-5.1-dev:arm64 liblzma-dev:arm64 libtinyxml-dev:arm64
# libcjson-dev:arm64 zlib1g-dev:arm64 libpng-dev:arm64 libqhull-dev:arm64 libgtest-dev:arm64;
# without libsdl2-dev:arm64 the platform's headless input backend is built).
# Skips (exit 77), saying what is missing, without them.
# Scripts' floating-point arithmetic is not checked here: the packaged LuaJIT
# fuses multiply-add when it compiles on arm64 (docs/architecture.md).
#
#   scripts/aarch64-check.sh [tree] [x86-64 peer program]
set -euo pipefail
cd "$(dirname "$0")/.."
tree="${1:-build/aarch64}"
peer="${2:-build/fma/tests/sim_digest_tests}"
triple=aarch64-linux-gnu
missing=()
command -v "$triple-g++" >/dev/null || missing+=("g++-$triple (the cross compiler)")
command -v qemu-aarch64 >/dev/null || missing+=("qemu-user (qemu-aarch64)")
for pc in luajit liblzma tinyxml libcjson zlib qhull_r; do
  PKG_CONFIG_LIBDIR="/usr/lib/$triple/pkgconfig:/usr/share/pkgconfig" pkg-config --exists "$pc" 2>/dev/null ||
    missing+=("$pc for arm64")
done
[ -f "/usr/lib/$triple/libgtest.a" ] || missing+=("libgtest-dev:arm64")
if [ ${#missing[@]} -gt 0 ]; then
  echo "aarch64-check: not run; missing: ${missing[*]}" >&2
  exit 77
fi

export PKG_CONFIG_LIBDIR="/usr/lib/$triple/pkgconfig:/usr/share/pkgconfig"
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=ON -DTV_DIGEST_ONLY=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++" \
  -DCMAKE_FIND_ROOT_PATH="/usr/$triple;/usr/lib/$triple" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=BOTH \
  -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-aarch64;-L;/usr/$triple" >/dev/null
cmake --build "$tree" --target sim_digest_tests -- --quiet
unset GTEST_FILTER
if [ -x "$peer" ]; then
  export TV_BALL_OVER_PEER="$(realpath "$peer")"
  echo "aarch64-check: the over's second process is $peer (x86-64)"
fi
export QEMU_LD_PREFIX="/usr/$triple"
status=0
qemu-aarch64 "$tree/tests/sim_digest_tests" >"$tree/digests.log" 2>&1 || status=$?
TV_EXTRA_NAMES=300 qemu-aarch64 "$tree/tests/sim_digest_tests" >"$tree/digests-extra-names.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  awk '/: Failure$/ { show = 1 } show { print } /^\[/ { show = 0 }' "$tree/digests.log" "$tree/digests-extra-names.log" >&2
  echo "aarch64-check: the aarch64 build's digests differ ($tree/digests.log)" >&2
  exit 1
fi
echo "aarch64-check: $(grep -E '^\[=+\] .* ran' "$tree/digests.log")"
