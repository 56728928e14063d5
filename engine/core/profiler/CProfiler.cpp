/*
 * Forwards script calls to the static entry points of paProfiler and registers them as class
 * functions for Lua. No state is kept here: whether a call has an effect depends on the installed
 * profiler and on whether it is recording. A pushed section stays open until a pop or the end of
 * the capture.
 */
#include "engine/core/profiler/CProfiler.h"

#include "engine/core/profiler/paProfiler.h"
#include "engine/luabind/paLuaBind.h"

void CProfiler::startProfiler()
{
    paProfiler::requestCapture();
}

void CProfiler::startNow()
{
    paProfiler::startNow();
}

void CProfiler::stopNow()
{
    paProfiler::stopNow();
}

void CProfiler::pushFunction(const char* name)
{
    // Scripts give no source file, so the section carries the text "null" in its place.
    paProfiler::pushFunction(name, "null");
}

void CProfiler::popFunction(const char* name)
{
    paProfiler::popFunction(name);
}

int32_t CProfiler::getTabCount()
{
    return paProfiler::getTabCount();
}

void CProfiler::pushMarker() {}

void CProfiler::popMarker() {}

// ---------------------------------------------------------------- Lua class "CProfiler"

paLuaClassInfo g_CProfilerClassInfo;

void luaRegisterCProfiler(paLuaTableScope& scope)
{
    luaBeginClass<CProfiler>(scope, "CProfiler")
        .function("startProfiler", &CProfiler::startProfiler)
        .function("startNow", &CProfiler::startNow)
        .function("stopNow", &CProfiler::stopNow)
        .function("pushFunction", &CProfiler::pushFunction)
        .function("popFunction", &CProfiler::popFunction)
        .function("getTabCount", &CProfiler::getTabCount)
        .function("pushMarker", &CProfiler::pushMarker)
        .function("popMarker", &CProfiler::popMarker);
}
