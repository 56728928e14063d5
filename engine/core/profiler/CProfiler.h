#pragma once
// The script class "CProfiler": class functions that reach the engine's
// profiler entry points (paProfiler). It has no instances.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CProfiler {
public:
    // Asks for a timed capture.
    static void startProfiler();
    static void startNow();
    static void stopNow();
    static void pushFunction(const char* name);
    static void popFunction(const char* name);
    static int32_t getTabCount();
    // Markers of another profiler that this program does not have.
    static void pushMarker();
    static void popMarker();
};

PA_LUA_CLASS(CProfiler, g_CProfilerClassInfo);
void luaRegisterCProfiler(paLuaTableScope& scope);
