/*
 * Lets a script hear a session's events through functions kept with the listener's own userdata.
 * registerWith adds the listener to one session at a time; the session then calls the event
 * methods, and each gives callScript a slot and a small function that pushes the argument.
 * callScript fetches the kept function and calls it. The listener stores the connector and the
 * handle id rather than the session, and looks the session up again when it leaves.
 */
#include "engine/panet/connector/CSessionEventListener.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/session/PANetSession.h"

// Callbacks go to the state's main thread, never to the thread that made the
// listener: that may be a coroutine, ended or collected by the time they come.
CSessionEventListener::CSessionEventListener(lua_State* L) : m_L(luaServedMainThread() ? luaServedMainThread() : L) {}

CSessionEventListener::~CSessionEventListener() { unregister(); }

bool CSessionEventListener::registerWith(CSessionConnector* connector, int32_t handleId)
{
    // The connector must not be null. The new session is looked up before any old registration is
    // dropped, so a failed attempt leaves the listener where it was.
    const PANetSessionCall* call = connector->findSession(handleId);
    PANetSession* session = call ? call->session : nullptr;
    if (!session)
        return false;
    if (m_registered)
        unregister();
    m_connector.reset(connector);
    m_handleId = handleId;
    session->addListener(this);
    m_registered = true;
    return true;
}

bool CSessionEventListener::unregister()
{
    if (!m_registered)
        return false;
    // The session is found again by id because it may have ended since the registration; a stored
    // session pointer could dangle by now.
    CSessionConnector* connector = m_connector.get();
    const PANetSessionCall* call = connector ? connector->findSession(m_handleId) : nullptr;
    if (call && call->session)
        call->session->removeListener(this);
    // Whatever list still holds it (its session may have gone meanwhile).
    unlinkListener();
    m_registered = false;
    return true;
}

template <class Push>
void CSessionEventListener::callScript(int32_t slot, Push push)
{
    if (!m_L)
        return;
    lua_State* L = luaThreadToCallOn(m_L);
    const paLuaCurrentState current(L);
    // Above this mark come the listener's userdata at top + 1, the kept function at top + 2, and
    // the single argument that push must add. With top at 3 these are 4, 5 and 6. The settop calls
    // drop them all, so the stack ends as it began.
    const int top = lua_gettop(L);
    // Its own value stays on the stack for the call: a script that lets the
    // listener go cannot have it collected under the walk.
    luaPushObjectPointer(L, &g_CSessionEventListenerClassInfo, this);
    // Without a userdata there is nothing that could hold a kept function, so the event is
    // dropped.
    if (!lua_isuserdata(L, top + 1)) {
        lua_settop(L, top);
        return;
    }
    luaPushKept(L, top + 1, slot);
    // A slot the script never set, or has cleared, holds no function, and the event passes without
    // a call.
    if (lua_isfunction(L, top + 2)) {
        push(L);
        paLuaFunction(L, top + 2).pcall(1, 0);
    }
    lua_settop(L, top);
}

void CSessionEventListener::onMemberJoined(PANetSession*, int32_t member)
{
    callScript(kKeptOnMemberJoined, [member](lua_State* L) { lua_pushinteger(L, member); });
}

void CSessionEventListener::onMemberLeft(PANetSession*, int32_t member)
{
    callScript(kKeptOnMemberLeft, [member](lua_State* L) { lua_pushinteger(L, member); });
}

void CSessionEventListener::onSessionControlLost(PANetSession*, int32_t reason)
{
    callScript(kKeptOnSessionControlLost, [reason](lua_State* L) {
        const paString& text = sessionControlLostReasonText(reason);
        lua_pushlstring(L, text.c_str(), size_t(text.length()));
    });
}

// ---------------------------------------------------------------- Lua class "CSessionEventListener"

paLuaClassInfo g_CSessionEventListenerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionEventListener, g_CSessionEventListenerRegistration);

namespace {

// The listener's own userdata, pushed (it is the one its script constructed).
int sessionListenerPushSelf(lua_State* L, CSessionEventListener* listener)
{
    luaPushObjectPointer(L, &g_CSessionEventListenerClassInfo, listener);
    return lua_gettop(L);
}

template <int32_t Slot>
paLuaPushed sessionListenerLuaFunction(CSessionEventListener* listener, lua_State* L)
{
    // The userdata is pushed just to reach its slot, then removed from under the result, so
    // exactly one value is left, as paLuaPushed{1} reports.
    const int self = sessionListenerPushSelf(L, listener);
    luaPushKept(L, self, Slot);
    lua_remove(L, self);
    return paLuaPushed{1};
}

template <int32_t Slot>
void sessionListenerLuaSetFunction(CSessionEventListener* listener, lua_State* L,
                                   paLuaOptional<paLuaFunction> function)
{
    const int self = sessionListenerPushSelf(L, listener);
    // Index 0 stands for no function, so an absent value clears the slot.
    luaKeepWith(L, self, Slot, function.present ? function.value.index() : 0);
    lua_settop(L, self - 1);
}

void sessionListenerLuaRegister(CSessionEventListener* listener, lua_State* L, CSessionConnector* connector,
                                CPANetSessionHandle* handle)
{
    // The id is looked up in the connector argument, while the state in the message comes from the
    // handle's own connector. A handle whose task still runs gives, for example, "session handle 3
    // has no live session (it is constructing)".
    if (!listener->registerWith(connector, handle->getId().id))
        luaL_error(L, "CSessionEventListener:register: session handle %d has no live session (it is %s)",
                   int(handle->getId().id), handle->getSessionState());
}

// Leaves the session and lets go of the three functions.
void sessionListenerLuaUnregister(CSessionEventListener* listener, lua_State* L)
{
    listener->unregister();
    // The functions are cleared here and not in the C++ unregister, which registerWith also uses
    // to change sessions: there they must survive to serve the new session. The loop relies on the
    // slot numbers being consecutive.
    const int self = sessionListenerPushSelf(L, listener);
    for (int32_t slot = CSessionEventListener::kKeptOnMemberJoined;
         slot <= CSessionEventListener::kKeptOnSessionControlLost; ++slot)
        luaKeepWith(L, self, slot, 0);
    lua_settop(L, self - 1);
}

} // namespace

void luaRegisterCSessionEventListener(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSessionConnectorRegistration);
    luaRunClassRegistration(scope, g_CPANetSessionHandleRegistration);
    using L = CSessionEventListener;
    // The script owns the listener it constructs. Once it is collected, its destructor leaves the
    // session, so a script has to keep a reference for as long as it wants events.
    luaBeginClass<CSessionEventListener>(scope, "CSessionEventListener")
        .ownedConstructor<lua_State*>()
        .method("register", &sessionListenerLuaRegister)
        .method("unregister", &sessionListenerLuaUnregister)
        .property("onMemberJoined", &sessionListenerLuaFunction<L::kKeptOnMemberJoined>,
                  &sessionListenerLuaSetFunction<L::kKeptOnMemberJoined>)
        .property("onMemberLeft", &sessionListenerLuaFunction<L::kKeptOnMemberLeft>,
                  &sessionListenerLuaSetFunction<L::kKeptOnMemberLeft>)
        .property("onSessionControlLost", &sessionListenerLuaFunction<L::kKeptOnSessionControlLost>,
                  &sessionListenerLuaSetFunction<L::kKeptOnSessionControlLost>);
}
