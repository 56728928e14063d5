#!/usr/bin/env bash
# Sets up, builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test program through ctest, each whole and in shuffled order;
# then runs the threaded tests under ThreadSanitizer in build/tsan.
# Both trees build with clang, which compiles instrumented code about twice
# as fast as gcc; the release program (run.sh) builds with the default compiler.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_SANITIZE=ON -DTV_TESTS=ON "${compilers[@]}" >/dev/null
cmake --build build/test
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"

# ThreadSanitizer over the suites that run threads: the job system, threads and
# events, wait sets, the blob pipeline, memory packs, the asset manager, the
# Lua GC task, sockets and the debugger host, the application's start-up and
# shutdown, the texture stream, the stress test, the sync bandwidth channel,
# the memory system and the string pool. Its own tree builds only their
# programs. Death tests fork and stay out.
tsan_targets=(platform_tests engine_core_threaded_tests engine_panet_threaded_tests engine_asset_tests engine_luadebugger_tests game_app_tests)
tsan_suites=(PlatformThread PlatformEvent PlatformWaitSet Thread Event JobManager JobManagerTest
  JobManagerStress JobRecord JobRing JobType BlobReader BlobFolder BlobSet BlobSetCorruptPart
  BlobLoader BlobPartB BlobDamagedEntry BlobEntries BlobPackageCorpus BlobDecompressionJob LuaGcTask
  MemFileSystem MemFileSystemChunks MemPack
  AssetManager TextureStream PlatformSocket DebuggerTransport DebuggerProtocol DebuggerBreakpoints DebuggerStepping
  DebuggerErrors DebuggerFraming DebuggerLocals DebuggerSnippetsInFrame DebuggerLaunch DebuggerLaunchScripts Process
  AppInit Shutdown NativeServices CreateFileSystemsApp MainLoopAppTest ScriptMountsRetail StressTest BandwidthChannel
  InitThread InitForceExit FirstState FrameTick ShutdownOrder MemorySystemStress StringPool)
# Each suite by name, and its parameterised instances ("Prefix/Suite.Case/0").
GTEST_FILTER=""
for suite in "${tsan_suites[@]}"; do GTEST_FILTER+="$suite.*:*/$suite.*:"; done
export GTEST_FILTER="${GTEST_FILTER%:}"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_TSAN=ON -DTV_TESTS=ON "${compilers[@]}" >/dev/null
cmake --build build/tsan --target "${tsan_targets[@]}" -- --quiet
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
tsan_programs="^($(IFS='|'; echo "${tsan_targets[*]}"))\$"
if ! ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" -R "$tsan_programs" >build/tsan/ctest.log 2>&1; then
  cat build/tsan/ctest.log
  exit 1
fi
echo "ThreadSanitizer: $(grep -E 'tests passed' build/tsan/ctest.log)"
