#!/usr/bin/env bash
# Sets up, builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test program through ctest, each whole and in shuffled order;
# with --all, then the threaded tests under ThreadSanitizer in build/tsan.
# Both trees build with clang, which compiles instrumented code about twice
# as fast as gcc; the release program (run.sh) builds with the default compiler.
#
#   ./test.sh          the default run (build/test): within ten minutes on two cores
#   ./test.sh --all    also the tests labelled "slow" (tests/slow_tests.txt and
#                      the over's two-process runs), the ThreadSanitizer stage
#                      and the determinism stage; CI runs this (.ci/run)
# Other arguments go to the first ctest.
set -euo pipefail
cd "$(dirname "$0")"
all=0
if [ "${1:-}" = "--all" ]; then
  all=1
  shift
fi
./scripts/deps.sh
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_SANITIZE=ON -DTV_TESTS=ON "${compilers[@]}" >/dev/null
cmake --build build/test
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ "$all" -eq 0 ]; then
  ctest --test-dir build/test --output-on-failure -j "$(nproc)" -LE slow "$@"
  exit 0
fi
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"

# ThreadSanitizer over the suites that run threads (tests/threaded_suites.txt):
# its own tree builds only the test files that define them and the test
# programs (tv_test_programs, not the game's programs and tools no test runs),
# and each program runs with those suites as its filter.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_TSAN=ON -DTV_TESTS=ON "${compilers[@]}" >/dev/null
cmake --build build/tsan --target tv_test_programs -- --quiet
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if ! ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" >build/tsan/ctest.log 2>&1; then
  cat build/tsan/ctest.log
  exit 1
fi
echo "ThreadSanitizer: $(grep -E 'tests passed' build/tsan/ctest.log)"

# Determinism: the simulation built by gcc -O3 for a processor with
# fused multiply-add gives the golden digests, and the over's two processes
# (this build and build/test's clang one) agree; that release build's
# headless over, 30 seeds through tools/over_stats, stays in the bands 30
# overs can show (scripts/fma-check.sh).
./scripts/fma-check.sh build/fma build/test/tests/game_rules_tests
