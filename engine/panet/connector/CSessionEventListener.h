#pragma once
// The script's session listener: it forwards a session's member joins and
// departures (the member id) and the loss of the session (the reason's text)
// to the Lua functions set on it, calling each through the Lua host's
// protected call. Scripts construct it, set onMemberJoined, onMemberLeft and
// onSessionControlLost, and register it with a session through a handle.
// It listens to one session at a time; destroying it takes it off.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/session/PANetSessionListener.h"

#include <cstdint>

class CSessionConnector;
class CPANetSessionHandle;

class CSessionEventListener final : public PANetSessionListener {
public:
    // The functions live in the slots of its userdata's environment.
    enum Kept : int32_t { kKeptOnMemberJoined = 1, kKeptOnMemberLeft = 2, kKeptOnSessionControlLost = 3 };

    // L: the state whose functions it calls (null: it calls none).
    explicit CSessionEventListener(lua_State* L);
    // Leaves the session it listens to.
    ~CSessionEventListener() override;

    void onMemberJoined(PANetSession* session, int32_t member) override;
    void onMemberLeft(PANetSession* session, int32_t member) override;
    void onSessionControlLost(PANetSession* session, int32_t reason) override;
    void onListenerMessage(const void*, int32_t, int32_t) override {}

    // Listens to the handle's live session (false, nothing changed, when it
    // has none), leaving any session it listened to before.
    bool registerWith(CSessionConnector* connector, int32_t handleId);
    // Leaves the session it listens to; false when it was not registered.
    bool unregister();
    bool isRegistered() const { return m_registered; }
    int32_t handleId() const { return m_handleId; }

private:
    // Calls the kept function, if any, with the value push leaves on the stack.
    template <class Push>
    void callScript(int32_t slot, Push push);

    lua_State* m_L; // lifetime: the listener lives in a userdata of this state
    int32_t m_handleId = -1;
    bool m_registered = false;
    paLuaWatched<CSessionConnector> m_connector;
};

PA_LUA_CLASS(CSessionEventListener, g_CSessionEventListenerClassInfo);
extern int32_t g_CSessionEventListenerRegistration;
// "CSessionEventListener": CSessionEventListener(), register (connector,
// handle), unregister, properties onMemberJoined, onMemberLeft and
// onSessionControlLost (a function or nil).
void luaRegisterCSessionEventListener(paLuaTableScope& scope);
