#pragma once
// The scripts' interface to secondary sign-ins. This platform has none: no
// one is ever sub-signed-in and the state-change callback it keeps is never
// called.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CSubSignInManager {
public:
    CSubSignInManager() = default;
    CSubSignInManager(const CSubSignInManager&) = delete;
    CSubSignInManager& operator=(const CSubSignInManager&) = delete;
    ~CSubSignInManager() { m_callback.release(); }

    // Keeps a reference to the function at that stack slot, releasing any
    // kept before. The platform's registration answers -1.
    int32_t registerStateChangeCallback(lua_State* L, int index);
    void deregisterStateChangeCallback() { m_callback.release(); }
    bool hasCallback() const { return m_callback.isValid(); }

private:
    paLuaRef m_callback;
};

PA_LUA_CLASS(CSubSignInManager, g_CSubSignInManagerClassInfo);
extern int32_t g_CSubSignInManagerRegistration;
// "CSubSignInManager"(): signInChangeInProgress, subSignIn, subSignOut,
// isSubSignedIn, getState, getUserId, registerStateChangeCallback and
// deregisterStateChangeCallback.
void luaRegisterCSubSignInManager(paLuaTableScope& scope);
