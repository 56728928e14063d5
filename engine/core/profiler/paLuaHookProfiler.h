#pragma once
// The Lua hook profiler: for a number of frames, every Lua function call and
// return becomes a section of the engine profiler, each closed section
// corrected by the measured cost of the hook itself. The program makes no
// instance; without one its script functions do nothing and
// isProfilerRunning answers false. One instance at most (setInstance); it
// must go before the Lua state it profiles closes.
#include <cstdint>

struct lua_State;
struct lua_Debug;
class paProfiler;
class paLuaTableScope;

class paLuaHookProfiler {
public:
    using Clock = uint64_t (*)();

    // profiler: the engine profiler sections go to; clock: the counter
    // (null: the performance counter).
    explicit paLuaHookProfiler(paProfiler* profiler, Clock clock = nullptr, uint64_t overheadOffset = 0);
    ~paLuaHookProfiler();
    paLuaHookProfiler(const paLuaHookProfiler&) = delete;
    paLuaHookProfiler& operator=(const paLuaHookProfiler&) = delete;

    static paLuaHookProfiler* instance();
    static void setInstance(paLuaHookProfiler* profiler);
    // The installed instance's frame step (nothing without one).
    static void update();

    // Asks for frames frames from the next frame step, on the state's main
    // thread; measures the hook's cost first.
    void start(lua_State* L, int32_t frames);
    void frameStep();
    void stop();
    bool isRunning() const { return m_running; }
    bool isStartPending() const { return m_startPending; }
    uint64_t hookOverhead() const { return m_overhead; }

private:
    static void hook(lua_State* L, lua_Debug* ar);
    void measureOverhead();
    void restoreHook();

    paProfiler* m_profiler;
    Clock m_clock;
    lua_State* m_L = nullptr;
    void (*m_previousHook)(lua_State*, lua_Debug*) = nullptr;
    int m_previousMask = 0;
    int m_previousCount = 0;
    int32_t m_framesToCapture = 0;
    int32_t m_frame = 0;
    bool m_startPending = false;
    bool m_running = false;
    bool m_newFrame = false;
    int32_t m_skip = 0;
    uint64_t m_overhead = 0;
    uint64_t m_overheadOffset;
};

// startProfiler, stopProfiler, isProfilerRunning, and the low-level
// profiler's functions (startLLProfiler, stopLLProfiler, enableLLProfiler,
// disableLLProfiler: nothing; isLLProfilerRunning: false).
void luaRegisterLuaHookProfiler(paLuaTableScope& scope);
