#pragma once
// A GPU task that scripts make: CLuaGpuTask(cost, execute [, cancel]). Its
// execute runs the script's function; while queued the task holds its Lua
// object, so the collector cannot take it. Once dequeued it drops both
// functions: queuing it again runs nothing.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/gpu/CGpuTask.h"

#include <cstdint>

class CLuaGpuTask;
template <class T>
struct paLuaOptional;
PA_LUA_CLASS(CLuaGpuTask, g_CLuaGpuTaskClassInfo);

class CLuaGpuTask : public paLuaRefCountedHandle, public CGpuTask {
public:
    CLuaGpuTask(float cost, paLuaFunction execute, paLuaOptional<paLuaFunction> cancel);
    ~CLuaGpuTask() override;

    // Calls the execute function, protected, with the renderer (nil while
    // the renderer interface is not bound); errors go to the Lua host.
    void execute(CRenderInterface* renderer) override;
    void onCancelled() override;
    void onQueued(CAppGpuTaskService* service) override;
    void onDequeued(CAppGpuTaskService* service) override;

    int32_t getQueueCount() const { return m_queueCount; }
    bool holdsFunctions() const { return m_execute.isValid(); }

    PA_LUA_HANDLE_CLASS_TABLE(g_CLuaGpuTaskClassInfo)

private:
    void callProtected(const paLuaRef& function, bool withRenderer);
    void dropFunctions();

    lua_State* m_L;
    int32_t m_queueCount = 0;
    paLuaRef m_execute;
    paLuaRef m_cancel;
};

extern int32_t g_CLuaGpuTaskRegistration;
void luaRegisterCLuaGpuTask(paLuaTableScope& scope);
