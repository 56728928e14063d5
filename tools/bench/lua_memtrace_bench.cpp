// The Lua allocator with the memory instruments off, after they were removed,
// and installed: a script that makes tables and strings, and the allocation
// function called directly. Off and after-removal should read the same: the
// state's own allocator is back and nothing else stands in its path.
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/host/CLuaAllocationCounter.h"
#include "engine/luabind/host/CLuaMemoryTracer.h"
#include "engine/luabind/host/paLuaHost.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace {

enum Mode { kOff, kAfterRemove, kCounter, kTracer };

const char* const kScript = "local t = {} for i = 1, 1000 do t[i] = {i, tostring(i)} end";

paHeap* luaHeap()
{
    paHeap* heap = CMemory::findHeap("lua");
    return heap ? heap : paCreateHeap("lua", 0);
}

// A state over the "lua" heap with the instrument of the mode installed.
class Bench {
public:
    explicit Bench(Mode mode) : m_mode(mode)
    {
        L = lua_newstate(luaAllocate, luaHeap());
        luaL_openlibs(L);
        if (mode == kAfterRemove) {
            m_tracer.install(L);
            m_tracer.remove(L);
        }
        restart();
    }
    ~Bench()
    {
        m_tracer.remove(L);
        m_counter.remove(L);
        lua_close(L);
    }
    // Installing again frees what the last rounds recorded.
    void restart()
    {
        if (m_mode == kCounter)
            m_counter.install(L);
        if (m_mode == kTracer)
            m_tracer.install(L);
    }

    lua_State* L;

private:
    Mode m_mode;
    CLuaMemoryTracer m_tracer;
    CLuaAllocationCounter m_counter;
};

void scriptAllocation(benchmark::State& state, Mode mode)
{
    Bench bench(mode);
    luaL_loadstring(bench.L, kScript);
    const int chunk = luaL_ref(bench.L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(bench.L, LUA_REGISTRYINDEX, chunk);
        lua_call(bench.L, 0, 0);
        lua_gc(bench.L, LUA_GCCOLLECT, 0);
        state.PauseTiming();
        bench.restart();
        state.ResumeTiming();
    }
}

void allocatorCall(benchmark::State& state, Mode mode)
{
    Bench bench(mode);
    void* userData = nullptr;
    const lua_Alloc allocate = lua_getallocf(bench.L, &userData);
    int rounds = 0;
    for (auto _ : state) {
        void* block = allocate(userData, nullptr, 0, 64);
        benchmark::DoNotOptimize(block);
        allocate(userData, block, 64, 0);
        if (++rounds == 100000) {
            state.PauseTiming();
            bench.restart();
            rounds = 0;
            state.ResumeTiming();
        }
    }
}

BENCHMARK_CAPTURE(scriptAllocation, off, kOff);
BENCHMARK_CAPTURE(scriptAllocation, after_remove, kAfterRemove);
BENCHMARK_CAPTURE(scriptAllocation, counter, kCounter);
BENCHMARK_CAPTURE(scriptAllocation, tracer, kTracer);
BENCHMARK_CAPTURE(allocatorCall, off, kOff);
BENCHMARK_CAPTURE(allocatorCall, after_remove, kAfterRemove);
BENCHMARK_CAPTURE(allocatorCall, counter, kCounter);
BENCHMARK_CAPTURE(allocatorCall, tracer, kTracer);

} // namespace

BENCHMARK_MAIN();
