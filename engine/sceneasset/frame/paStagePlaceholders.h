#pragma once
// Least forms of the stages, environment objects and hooks the frame
// renderer takes, for the subsystems not built yet: each is a bound class
// scripts can construct and hand to the renderer, and implements its kind's
// frame interface by drawing nothing (a pass returns its input, a stage
// reports itself inactive). The first frame operation that
// would have drawn logs once per class that it was skipped. Each goes when
// its subsystem brings the real class, which keeps the name.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/post/CToneMapSettings.h"

#include <cstdint>

// Logs once per class that a placeholder skipped its frame work.
void logPlaceholderSkipped(const char* className, bool* logged);

class CRendererDebugger final : public IRendererDebuggerFrame {
public:
    void captureStep(const char*) override {}
    void capture(const char*, CTexture2*) override {}
};
PA_LUA_CLASS(CRendererDebugger, g_CRendererDebuggerClassInfo);
extern int32_t g_CRendererDebuggerRegistration;
void luaRegisterCRendererDebugger(paLuaTableScope& scope);
