#include "engine/core/profiler/paProfiler.h"

#include "engine/luabind/paLuaBind.h"

#include <atomic>

namespace {

paProfiler* s_profiler = nullptr;
std::atomic<bool> s_captureRequested{false};

} // namespace

paProfiler* paProfiler::handle()
{
    return s_profiler;
}

void paProfiler::update()
{
    // Without a profiler there is no frame to close.
}

void paProfiler::requestCapture()
{
    s_captureRequested.store(true, std::memory_order_relaxed);
}

bool paProfiler::isCaptureRequested()
{
    return s_captureRequested.load(std::memory_order_relaxed);
}

void paProfiler::startNow() {}

void paProfiler::stopNow() {}

void paProfiler::pushFunction(const char*, const char*) {}

void paProfiler::popFunction(const char*) {}

int32_t paProfiler::getTabCount()
{
    return -1;
}

bool areSlowLoadingChecksEnabled()
{
    return false;
}

// ---------------------------------------------------------------- Lua function "areSlowLoadingChecksEnabled"

void luaRegisterSlowLoadingChecks(paLuaTableScope& scope)
{
    luaAddFunction(scope, "areSlowLoadingChecksEnabled", &areSlowLoadingChecksEnabled);
}
