#!/usr/bin/env bash
# Sets up, builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test program through ctest, each whole and in shuffled order;
# then runs the threaded tests under ThreadSanitizer in build/tsan.
# Both trees build with clang, which compiles instrumented code about twice
# as fast as gcc; the release program (run.sh) builds with the default compiler.
#
#   ./test.sh          the default run: within ten minutes on two cores
#   ./test.sh --all    also the tests labelled "slow" (tests/slow_tests.txt and
#                      the over's two-process runs) in both trees, and the
#                      determinism stage; CI runs this (.ci/run)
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
labels=(-LE slow)
[ "$all" -eq 1 ] && labels=()
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "${labels[@]}" "$@"

# ThreadSanitizer over the suites that run threads (tests/threaded_suites.txt):
# its own tree builds only the test files that define them and the test
# programs (tv_test_programs, not the game's programs and tools no test runs),
# and each program runs with those suites as its filter.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_TSAN=ON -DTV_TESTS=ON "${compilers[@]}" >/dev/null
cmake --build build/tsan --target tv_test_programs -- --quiet
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if ! ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" "${labels[@]}" >build/tsan/ctest.log 2>&1; then
  cat build/tsan/ctest.log
  exit 1
fi
echo "ThreadSanitizer: $(grep -E 'tests passed' build/tsan/ctest.log)"

# Determinism (--all): the simulation built by gcc -O3 for a processor with
# fused multiply-add gives the golden digests, and the over's two processes
# (this build and build/test's clang one) agree; that release build's
# headless over, 30 seeds through tools/over_stats, stays in the bands 30
# overs can show (scripts/fma-check.sh).
if [ "$all" -eq 1 ]; then
  ./scripts/fma-check.sh build/fma build/test/tests/game_rules_tests
fi
