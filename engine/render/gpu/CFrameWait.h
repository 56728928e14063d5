#pragma once
// Runs a script's function a given number of frames later:
// CFrameWait(frames, function). The application's frame calls frameElapsed
// once; it counts every waiting wait down and calls the function of each
// whose count runs out (0 or less), once. A waiting wait keeps its own Lua
// value alive, so a script need not keep it; fired or cancelled, it is the
// collector's again. Main thread only.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CFrameWait;
PA_LUA_CLASS(CFrameWait, g_CFrameWaitClassInfo);

class CFrameWait final : public paLuaObjectHandle {
public:
    // Waits at the head of the list, its Lua value held.
    CFrameWait(int32_t frames, paLuaFunction function);
    ~CFrameWait() override;

    // Stops waiting and lets go of the Lua value; nothing when not waiting.
    void cancel();
    // One frame for every wait that waited when it began: a wait made or
    // cancelled by a function called here is not counted in the same walk.
    static void frameElapsed();

    bool isWaiting() const { return m_linked; }
    int32_t getFramesLeft() const { return m_framesLeft; }

    PA_LUA_HANDLE_CLASS_TABLE(g_CFrameWaitClassInfo)

private:
    void link();
    void unlink();
    // Unlinks, calls the function protected, lets go of the Lua value.
    void fire();
    // Where the wait calls into Lua: the thread running now when it is of
    // the wait's state, else that state's main thread (never the coroutine
    // that made the wait, which may be suspended, dead or collected).
    lua_State* runningThread() const;

    CFrameWait* m_next = nullptr;     // lifetime: a waiting wait, which leaves the list before it ends
    CFrameWait* m_previous = nullptr; // lifetime: a waiting wait, which leaves the list before it ends
    bool m_linked = false;
    int32_t m_framesLeft;
    lua_State* m_L; // lifetime: the main thread of the wait's state, whose close ends the wait
    paLuaRef m_function;
    paLuaRef m_self; // holds the Lua value while waiting
};

extern int32_t g_CFrameWaitRegistration;
void luaRegisterCFrameWait(paLuaTableScope& scope);
