#pragma once
// The on-screen profiler: named sections of one frame, timed by the
// performance counter and listed as text the next frame. One process-wide
// instance or none; the program makes none, and then the class functions do
// nothing and isEnabled answers false. Switching on or off takes effect at
// the next frame step.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class CTextManager;
class CRenderInterface;

class COnscreenProfiler {
public:
    using Clock = uint64_t (*)();

    struct Record {
        std::string name;
        int32_t depth;
        double startMs;
        double durationMs;
    };

    // clock and frequency: the counter (null: the performance counter).
    explicit COnscreenProfiler(Clock clock = nullptr, uint64_t frequency = 0);
    COnscreenProfiler(const COnscreenProfiler&) = delete;
    COnscreenProfiler& operator=(const COnscreenProfiler&) = delete;

    static COnscreenProfiler* instance();
    static void setInstance(COnscreenProfiler* profiler);
    // The installed instance's frame step (nothing without one).
    static void update();

    void frameStep();
    void push(const char* name);
    void pop();
    void addToTextManager(CTextManager* text) const;
    bool isActive() const { return m_active; }
    bool isRequested() const { return m_requested; }
    void setRequested(bool on) { m_requested = on; }
    const std::vector<Record>& shown() const { return m_shown; }

    // The line of a record: depth spaces, then "<name> < 1/2ms" under half a
    // millisecond, else "<name> <ms rounded up> ms".
    static std::string lineOf(const Record& record);

    // ---- the class functions scripts call ------------------------------------------
    static void setEnabled(bool on);
    static bool isEnabled();
    static void pushSection(const char* name);
    static void popSection();
    static void addToTextManagerLua(CTextManager* text);
    static void drawLines(CRenderInterface* renderInterface);

private:
    struct Open {
        std::string name;
        uint64_t start;
    };
    double milliseconds(uint64_t ticks) const;

    Clock m_clock;
    uint64_t m_frequency;
    std::vector<Open> m_open;
    std::vector<Record> m_current;
    std::vector<Record> m_shown;
    uint64_t m_frameStart = 0;
    bool m_active = false;
    bool m_requested = false;
};

PA_LUA_CLASS(COnscreenProfiler, g_COnscreenProfilerClassInfo);
extern int32_t g_COnscreenProfilerRegistration;
void luaRegisterCOnscreenProfiler(paLuaTableScope& scope);
