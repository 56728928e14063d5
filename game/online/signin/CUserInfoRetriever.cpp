/*
 * Supplies a task that is finished as soon as it is built, so scripts written to wait on a profile
 * request carry on at once.
 */
#include "game/online/signin/CUserInfoRetriever.h"

#include "engine/luabind/paLuaBind.h"
#include "game/online/CSystemEventManager.h"

CUserInfoRetriever::CUserInfoRetriever(CSystemEventManager*, int32_t, bool, bool, const char*) {}

// ---------------------------------------------------------------- Lua class "CUserInfoRetriever"

paLuaClassInfo g_CUserInfoRetrieverClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUserInfoRetriever, g_CUserInfoRetrieverRegistration);

namespace {
// The empty text, which scripts see as "" rather than nil.
const char* emptyUserName(const CUserInfoRetriever&) { return ""; }
} // namespace

void luaRegisterCUserInfoRetriever(paLuaTableScope& scope)
{
    // CTask is the base named in luaBeginClass below, so its registration runs first.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CSystemEventManagerRegistration);
    // The temporary instance handed to registerVtable can take null and zero arguments because the
    // constructor reads none of them.
    luaBeginClass<CUserInfoRetriever, CTask>(scope, "CUserInfoRetriever")
        .ownedConstructor<CSystemEventManager*, int32_t, bool, bool, const char*>()
        .method("getProfileIndex", &CUserInfoRetriever::getProfileIndex)
        .method("getUserName", &emptyUserName)
        .registerVtable(CUserInfoRetriever(nullptr, 0, false, false, ""));
}
