#include "engine/render/gpu/CFrameWait.h"

#include "engine/luabind/paLuaBind.h"

namespace {

// The list of waiting waits, newest first.
CFrameWait* s_firstWait = nullptr;

// A walk of frameElapsed in progress: the wait it visits next. A wait that
// leaves the list moves every walk's cursor past it, so a function that
// cancels a later wait (and lets the collector take it) cannot leave a walk
// on it. Walks nest when a called function runs frameElapsed itself.
struct FrameWaitWalk {
    CFrameWait* next;
    FrameWaitWalk* outer;
};
FrameWaitWalk* s_innermostWalk = nullptr;


} // namespace

CFrameWait::CFrameWait(int32_t frames, paLuaFunction function)
    // A count below 0 fires at the next frame as 0 does; kept at 0 so that
    // counting down cannot overflow.
    : paLuaObjectHandle(this, kWeakTable), m_framesLeft(frames < 0 ? 0 : frames), m_L(luaServedMainThread()),
      m_function(function.state(), function.index())
{
    link();
    // The value is made now so that the wait can hold it; the constructor's
    // caller then pushes that same value. Held through the registry rather
    // than the strong handle table: when the state closes, the collector
    // still deletes a waiting wait, which leaves the list then.
    lua_State* caller = function.state();
    const paLuaCurrentState current(caller);
    push(caller);
    m_self.assignFromStack(caller, -1);
    lua_settop(caller, -2);
}

lua_State* CFrameWait::runningThread() const { return luaThreadToCallOn(m_L); }

CFrameWait::~CFrameWait()
{
    unlink();
    const paLuaCurrentState current(runningThread());
    m_function.release();
    m_self.release();
}

void CFrameWait::link()
{
    m_previous = nullptr;
    m_next = s_firstWait;
    if (s_firstWait)
        s_firstWait->m_previous = this;
    s_firstWait = this;
    m_linked = true;
}

void CFrameWait::unlink()
{
    if (!m_linked)
        return;
    for (FrameWaitWalk* walk = s_innermostWalk; walk; walk = walk->outer)
        if (walk->next == this)
            walk->next = m_next;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_firstWait = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
    m_linked = false;
}

void CFrameWait::cancel()
{
    if (!m_linked)
        return;
    unlink();
    const paLuaCurrentState current(runningThread());
    m_self.release();
}

void CFrameWait::fire()
{
    unlink();
    lua_State* L = runningThread();
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);
    // The stack keeps the wait's value (and the function) from the collector
    // for the call; the wait itself is not touched after it, since the
    // function may have finalised it by hand.
    m_self.push(L);
    m_self.release();
    m_function.push(L);
    paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
    lua_settop(L, top);
}

void CFrameWait::frameElapsed()
{
    FrameWaitWalk walk{s_firstWait, s_innermostWalk};
    s_innermostWalk = &walk;
    while (CFrameWait* wait = walk.next) {
        walk.next = wait->m_next;
        wait->m_framesLeft -= 1;
        if (wait->m_framesLeft <= 0)
            wait->fire();
    }
    s_innermostWalk = walk.outer;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFrameWaitClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFrameWait, g_CFrameWaitRegistration);

void luaRegisterCFrameWait(paLuaTableScope& scope)
{
    // CFrameWait(frames, function)
    luaBeginClass<CFrameWait>(scope, "CFrameWait")
        .handleConstructor<int32_t, paLuaFunction>()
        .method("cancel", &CFrameWait::cancel)
        .function("frameElapsed", &CFrameWait::frameElapsed);
}
