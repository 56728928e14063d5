/*
 * Records Lua calls and returns as sections of a paProfiler for a limited number of frames. A
 * start request saves the state's current hook and measures what a hook costs; the next frame step
 * then starts the recording and installs the profiling hook. From there each hook event opens or
 * closes a section, until a frame step or a script call stops the capture and puts the saved hook
 * back. The script functions, the static frame step and the hook all find the profiler through
 * s_instance, so it must be installed before any of them can act.
 */
#include "engine/core/profiler/paLuaHookProfiler.h"

#include "engine/core/profiler/paProfiler.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <lua.hpp>

namespace {

paLuaHookProfiler* s_instance = nullptr;

// Calls an empty function 100000 times: the run the hook's cost is measured on.
const char* const kMeasureChunk = "function lprofT_mesure_function()\n"
                                  "  local function f() end\n"
                                  "  for i = 1, 100000 do f() end\n"
                                  "end\n"
                                  "lprofT_mesure_function()\n"
                                  "lprofT_mesure_function = nil\n";

constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET;

void emptyHook(lua_State*, lua_Debug*) {}

} // namespace

paLuaHookProfiler::paLuaHookProfiler(paProfiler* profiler, Clock clock, uint64_t overheadOffset)
    : m_profiler(profiler), m_clock(clock ? clock : &readPerformanceCounter), m_overheadOffset(overheadOffset)
{
}

paLuaHookProfiler::~paLuaHookProfiler()
{
    // A running capture has replaced the state's hook, so the saved one must go back before this
    // object disappears.
    if (m_running)
        restoreHook();
    if (s_instance == this)
        s_instance = nullptr;
}

paLuaHookProfiler* paLuaHookProfiler::instance() { return s_instance; }

void paLuaHookProfiler::setInstance(paLuaHookProfiler* profiler) { s_instance = profiler; }

void paLuaHookProfiler::update()
{
    if (s_instance)
        s_instance->frameStep();
}

void paLuaHookProfiler::start(lua_State* L, int32_t frames)
{
    if (m_running)
        return;
    // A coroutine that asked may be gone by the frame step: hook the main thread.
    lua_State* main = luaServedMainThread();
    m_L = main ? main : L;
    // The saved hook, mask and count are what measureOverhead and restoreHook put back, so they
    // are read before the first lua_sethook.
    m_previousHook = lua_gethook(m_L);
    m_previousMask = lua_gethookmask(m_L);
    m_previousCount = lua_gethookcount(m_L);
    m_framesToCapture = frames + 1;
    m_skip = 0;
    m_startPending = true;
    measureOverhead();
}

void paLuaHookProfiler::measureOverhead()
{
    auto run = [&]() -> uint64_t {
        const uint64_t begin = m_clock();
        // A failed load or call leaves its error message on the stack; popping it keeps the stack
        // balanced for the host.
        if (luaL_loadstring(m_L, kMeasureChunk) != 0 || lua_pcall(m_L, 0, 0, 0) != 0)
            lua_pop(m_L, 1);
        const uint64_t spent = m_clock() - begin;
        return spent > m_overheadOffset ? spent - m_overheadOffset : 0;
    };
    lua_sethook(m_L, nullptr, 0, 0);
    // The first run is thrown away so that one-time costs do not count in the baseline.
    run();
    const uint64_t baseline = run();
    lua_sethook(m_L, &emptyHook, kHookMask, 0);
    const uint64_t hooked = run();
    lua_sethook(m_L, nullptr, 0, 0);
    // Each of the 100000 calls fires the hook twice, on call and on return: 40000000 extra ticks
    // give 200 per event. A hooked run that is no slower gives 0 instead of wrapping round.
    m_overhead = hooked > baseline ? (hooked - baseline) / 100000 / 2 : 0;
    // The state's own hook stays until the capture starts.
    lua_sethook(m_L, m_previousHook, m_previousMask, m_previousCount);
}

void paLuaHookProfiler::restoreHook()
{
    if (m_L)
        lua_sethook(m_L, m_previousHook, m_previousMask, m_previousCount);
}

void paLuaHookProfiler::frameStep()
{
    if (m_startPending) {
        // The profiler must be recording before the hook goes in, since openSection ignores calls
        // until then.
        if (m_profiler && !m_profiler->isRecording())
            m_profiler->start();
        lua_sethook(m_L, &paLuaHookProfiler::hook, kHookMask, 0);
        m_running = true;
        m_newFrame = true;
        m_startPending = false;
        m_frame = 1;
        return;
    }
    if (!m_running)
        return;
    if (m_frame == m_framesToCapture)
        stop();
    ++m_frame;
    m_newFrame = false;
}

void paLuaHookProfiler::stop()
{
    if (!m_running)
        return;
    if (m_profiler && m_profiler->isRecording())
        m_profiler->stop();
    restoreHook();
    m_running = false;
}

void paLuaHookProfiler::hook(lua_State* L, lua_Debug* ar)
{
    // A Lua hook receives no user pointer, so the profiler is looked up through the static
    // instance.
    paLuaHookProfiler* self = s_instance;
    if (!self || !self->m_running || !self->m_profiler)
        return;
    if (self->m_skip > 0) {
        --self->m_skip;
        return;
    }
    // "n" fills in the name and "S" the source and the defining line; the name may be null, which
    // the calls below replace with empty text.
    if (!lua_getinfo(L, "nS", ar))
        return;
    const bool isCall = ar->event == LUA_HOOKCALL;
    // Calling a function named stopProfiler opens no section; the event goes on to closeSection
    // and ends the caller's section instead.
    const bool isStop = ar->name && std::strcmp(ar->name, "stopProfiler") == 0;
    if (isCall && !isStop) {
        self->m_profiler->openSection(ar->source ? ar->source : "", ar->name ? ar->name : "", ar->linedefined,
                                      self->m_clock(), self->m_newFrame);
        return;
    }
    // The correction is kept with the section and taken off its duration only when the dump is
    // written.
    self->m_profiler->closeSection(self->m_clock(), self->m_overheadOffset + self->m_overhead);
}

// ---------------------------------------------------------------- Lua functions of the hook profiler

namespace {

void startProfiler(lua_State* L, paLuaRange<1, (1 << 30), "the frame count is from 1 to 2^30"> frames)
{
    // The range check caps the count at 2^30, so the cast and the one that start adds both fit in
    // 32 bits.
    if (s_instance)
        s_instance->start(L, int32_t(frames.value));
}

void stopProfiler()
{
    if (s_instance)
        s_instance->stop();
}

bool isProfilerRunning() { return s_instance && s_instance->isRunning(); }

void startLLProfiler() {}
void stopLLProfiler() {}
void enableLLProfiler() {}
void disableLLProfiler() {}
bool isLLProfilerRunning() { return false; }

} // namespace

void luaRegisterLuaHookProfiler(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(startProfiler),    PA_LUA_FUNCTION(stopProfiler),     PA_LUA_FUNCTION(isProfilerRunning),
        PA_LUA_FUNCTION(startLLProfiler),  PA_LUA_FUNCTION(stopLLProfiler),   PA_LUA_FUNCTION(enableLLProfiler),
        PA_LUA_FUNCTION(disableLLProfiler), PA_LUA_FUNCTION(isLLProfilerRunning),
    };
    luaAddFunctions(scope, functions);
}
