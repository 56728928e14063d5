#!/usr/bin/env bash
# The determinism check: the simulation built by gcc -O3 for a processor with
# fused multiply-add (-march=x86-64-v3) must compute the same bits as every
# other build. Fails when
#   - any object of the tree holds a fused multiply-add instruction (the
#     determinism flags did not reach it, or a compiler ignores them);
#   - a digest test fails in this build: the delivery's golden digest, the
#     over's frame digests against a second process, the lock-step pairs;
#     or fails when run again after interning unrelated names first;
#   - the headless over's program of this build, 30 seeded overs through
#     tools/over_stats, leaves the bands 30 overs can show (runs per over 4
#     to 12, wickets per over at most 0.8, dot balls at most 60%, a four).
# With a peer program (by default build/test's game_rules_tests, clang and the
# sanitizers, when it is built) the over's second process is that program, so
# the over must give the same bytes from gcc and from clang.
#
#   scripts/fma-check.sh [tree] [peer program]
set -euo pipefail
cd "$(dirname "$0")/.."
tree="${1:-build/fma}"
peer="${2:-}"
if [ -z "$peer" ] && [ -x build/test/tests/game_rules_tests ]; then
  peer=build/test/tests/game_rules_tests
fi
if [ -n "$peer" ] && [ ! -x "$peer" ]; then
  echo "fma-check: no peer program $peer" >&2
  exit 1
fi
march=-march=x86-64-v3
# The whole program runs here, whatever test.sh's ThreadSanitizer stage chose.
unset GTEST_FILTER

# No precompiled header: one program gains nothing from it, and gcc refuses
# the shared one anyway (SDL's flags define _REENTRANT for the programs only).
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=ON -DTV_DIGEST_ONLY=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS="$march" -DCMAKE_CXX_FLAGS="$march" >/dev/null
# With the program, the simulation's libraries it does not link, for the scan.
cmake --build "$tree" --target sim_digest_tests game_bowling game_replay tervalon_over game_data -- --quiet

failed=0
ran="the tests did not run: this processor cannot run $march code"
if /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v3 (supported'; then
  if [ -n "$peer" ]; then
    export TV_BALL_OVER_PEER="$(realpath "$peer")"
    echo "fma-check: the over's second process is $peer"
  fi
  # The whole over too (disabled in the default run for the sanitizers' sake).
  if ! "$tree/tests/sim_digest_tests" --gtest_also_run_disabled_tests >"$tree/digests.log" 2>&1; then
    # Each failure's message, up to the test's result line.
    awk '/: Failure$/ { show = 1 } show { print } /^\[/ { show = 0 }' "$tree/digests.log" >&2
    echo "fma-check: the simulation's results differ in the $march build ($tree/digests.log)" >&2
    failed=1
  fi
  ran="$(grep -E '^\[=+\] .* ran' "$tree/digests.log")"
  # Again after unrelated names interned in a scrambled order (the over's
  # first delivery only): name ids are the texts' own, so every digest must
  # stay the same.
  if ! TV_EXTRA_NAMES=300 "$tree/tests/sim_digest_tests" >"$tree/digests-extra-names.log" 2>&1; then
    awk '/: Failure$/ { show = 1 } show { print } /^\[/ { show = 0 }' "$tree/digests-extra-names.log" >&2
    echo "fma-check: the digests differ after unrelated names were interned ($tree/digests-extra-names.log)" >&2
    failed=1
  fi
  # The release over's figures: a short run of seeds, several at a time.
  if ! "$tree/tools/over_stats" --seeds 30 --jobs "$(nproc)" --check --svg "$tree/over_stats" \
      >"$tree/over_stats.log" 2>&1; then
    cat "$tree/over_stats.log" >&2
    echo "fma-check: the headless over's figures left their bands ($tree/over_stats.log)" >&2
    failed=1
  fi
fi

# Every object built, the libraries' unity batches among them: how many fused
# instructions each function holds.
fused="$(find "$tree" -name '*.o' -print0 | sort -z | xargs -0 -r objdump -d --no-show-raw-insn |
  awk -v tree="$tree/" '/file format/ { object = substr($1, length(tree) + 1, length($1) - length(tree) - 1) }
       /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3) }
       $2 ~ /^vfn?m(add|sub)/ { print object, fn }' | c++filt | sort | uniq -c | sort -rn)"
if [ -n "$fused" ]; then
  echo "fma-check: fused multiply-add instructions in $tree (count, object, function):" >&2
  head -n 30 <<<"$fused" >&2
  echo "fma-check: $(awk '{ n += $1 } END { print n }' <<<"$fused") in $(wc -l <<<"$fused") functions" >&2
  failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "fma-check: no fused multiply-add; $ran"
