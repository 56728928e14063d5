/*
 * Gives scripts a complete sub-sign-in interface whose answers are constants. The sign-in and
 * sign-out calls do nothing, and the queries ignore their arguments. The one piece of state is the
 * callback reference, which registering replaces and deregistering or destruction releases.
 */
#include "game/online/signin/CSubSignInManager.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/signin/SignInState.h"

// After two registrations only the second function is held. The result is -1 every time, so it
// says nothing about whether a function was kept.
int32_t CSubSignInManager::registerStateChangeCallback(lua_State* L, int index)
{
    m_callback.release();
    m_callback.assignFromStack(L, index);
    return -1;
}

// ---------------------------------------------------------------- Lua class "CSubSignInManager"

paLuaClassInfo g_CSubSignInManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSubSignInManager, g_CSubSignInManagerRegistration);

namespace {

bool notInProgress(const CSubSignInManager&) { return false; }
void subSignIn(CSubSignInManager&, paLuaInteger, paLuaInteger) {}
void subSignOut(CSubSignInManager&, paLuaInteger) {}
bool isSubSignedIn(const CSubSignInManager&, paLuaInteger) { return false; }
// The word is 0, which tests as signedOut, unlike the monitor's logged-off state, whose word is 1.
SignInState subState(const CSubSignInManager&, paLuaInteger) { return SignInState{}; }
UserId subUserId(const CSubSignInManager&, paLuaInteger) { return UserId{}; }
// Passes on the function's stack slot and drops the -1, so scripts get no result.
void registerCallback(CSubSignInManager& manager, lua_State* L, paLuaFunction function)
{
    manager.registerStateChangeCallback(L, function.index());
}

} // namespace

void luaRegisterCSubSignInManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_SignInStateRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginClass<CSubSignInManager>(scope, "CSubSignInManager")
        .ownedConstructor<>()
        .method("signInChangeInProgress", &notInProgress)
        .method("subSignIn", &subSignIn)
        .method("subSignOut", &subSignOut)
        .method("isSubSignedIn", &isSubSignedIn)
        .method("getState", &subState)
        .method("getUserId", &subUserId)
        .method("registerStateChangeCallback", &registerCallback)
        .method("deregisterStateChangeCallback", &CSubSignInManager::deregisterStateChangeCallback);
}
