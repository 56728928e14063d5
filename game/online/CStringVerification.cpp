/*
 * Stores the texts native code adds and binds the check to Lua as a kind of CTask. Scripts go
 * through small adapters: their addString keeps nothing, beginValidation reaches a derived check
 * through the virtual call, and getInvalidStrings copies the rejected texts into a new table.
 */
#include "game/online/CStringVerification.h"

#include "engine/luabind/paLuaBind.h"

bool CStringVerification::addString(const paString& text)
{
    m_strings.push_back(text);
    return true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CStringVerificationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStringVerification, g_CStringVerificationRegistration);

namespace {

// Hand-written: the whitelist may be nil (no script can obtain one here).
void constructVerification(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // Taken first, while the instance is on top of the stack; the ownership mark below needs this
    // index.
    const int instance = lua_gettop(L);
    const paString name = luaCheckArgument<paString>(L, 2);
    const CStringVerificationWhitelist* whitelist =
        lua_isnoneornil(L, 3) ? nullptr : luaCheckArgument<CStringVerificationWhitelist*>(L, 3);
    const paLuaCurrentState current(L);
    ::new (storage) CStringVerification(name, whitelist);
    // Set after construction, so storage that is still raw is not marked as owned.
    luaMarkInstanceOwned(L, instance);
}

// Scripts' strings are not sent anywhere on this platform: nothing is kept.
bool verificationAddString(CStringVerification&, const char*) { return true; }
void verificationBegin(CStringVerification& v) { v.beginValidation(); }

// Builds the array itself: a new table of the rejected texts, in order.
paLuaPushed verificationInvalid(const CStringVerification& v, lua_State* L)
{
    const std::vector<paString>& invalid = v.invalidStrings();
    lua_createtable(L, int(invalid.size()), 0);
    for (size_t i = 0; i < invalid.size(); ++i) {
        lua_pushlstring(L, invalid[i].c_str(), size_t(invalid[i].length()));
        // Lua arrays start at 1, so invalid[0] lands in slot 1. The call pops the text and leaves
        // the table on top for the next round.
        lua_rawseti(L, -2, int(i) + 1);
    }
    return {1};
}

} // namespace

void luaRegisterCStringVerification(paLuaTableScope& scope)
{
    // The base class and the constructor's whitelist type are registered before the class that
    // uses them.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CStringVerificationWhitelistRegistration);
    luaBeginClass<CStringVerification, CTask>(scope, "CStringVerification")
        .ownedConstructor(constructVerification, 2)
        .method("addString", &verificationAddString)
        .method("beginValidation", &verificationBegin)
        .method("getInvalidStrings", &verificationInvalid)
        .registerVtable(CStringVerification(paString(), nullptr));
}
