#pragma once
// A piece of work that a renderer runs in the background of a frame: it
// kicks the task while the GPU works and waits for it before Lua runs again.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CIRenderTask {
public:
    virtual ~CIRenderTask() = default;
    virtual void kick() = 0;
    virtual void wait() = 0;
};

PA_LUA_CLASS(CIRenderTask, g_CIRenderTaskClassInfo);

// Binds the class "CIRenderTask" (no methods: only native code kicks and
// waits); on the registration list, so that derived classes can run it first.
void luaRegisterCIRenderTask(paLuaTableScope& scope);
extern int32_t g_CIRenderTaskRegistration;
