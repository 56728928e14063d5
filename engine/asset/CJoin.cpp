/*
 * Lets a script wait for several pieces of work: a join counts its outstanding holds, and each
 * hold is released or cancelled once. Creating a hold raises the count and takes a reference on
 * both the join and the hold itself; releasing it undoes all three. Cancelling is a release that
 * also marks the join.
 */
#include "engine/asset/CJoin.h"

#include "engine/asset/paAssetNotifier.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

CJoin::CJoin(paAssetNotifier* notifier, const paString& identifier)
    : paLuaRefCountedHandle(this), identifier(identifier), assetNotifier(notifier), holdsWaiting(0), cancelled(false)
{
}

void CJoin::releaseHold(CHold* hold)
{
    // A released hold has a null join, so a second release, or one through the wrong join, changes
    // nothing and the count stays right.
    if (!hold || hold->join != this)
        return;
    --holdsWaiting;
    hold->join = nullptr;
    hold->identifier = paString();
    // Gives back the reference the hold took on this join. No member of the join is used after
    // this, and the hold was detached above; its own reference goes last.
    drop();
    hold->drop();
}

void CJoin::cancelHold(CHold* hold)
{
    if (!hold || hold->join != this)
        return;
    // Set before the release, which drops a reference to this join. Releasing other holds later
    // does not clear the mark.
    cancelled = true;
    releaseHold(hold);
}

CHold::CHold(CJoin* join, const char* name) : paLuaRefCountedHandle(this), join(join)
{
    paFixedString260 text;
    // A join "level" and a name "mesh" give "level->mesh".
    text.format("%s->%s", join->identifier.c_str(), name);
    identifier = paString::fromFixedString(text);
    // These three steps pair with releaseHold: the count, the reference on the join, and the
    // hold's reference on itself, which lasts until release even if the script lets go of it.
    ++join->holdsWaiting;
    join->hold();
    hold();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CJoinClassInfo;
paLuaClassInfo g_CHoldClassInfo;
int32_t g_CJoinRegistration = -1;
int32_t g_CHoldRegistration = -1;

namespace {

// CJoin(notifier, identifier)
int newJoin(lua_State* L)
{
    // Arguments start at 2 because __call passes the class table itself as the first.
    paAssetNotifier* notifier =
        static_cast<paAssetNotifier*>(luaCheckClassArgument(L, &g_CAssetNotifierClassInfo, 2));
    size_t length = 0;
    const char* text = luaL_checklstring(L, 3, &length);
    currentLuaState = L;
    CJoin* join = new CJoin(notifier, paString::fromChars(text, int32_t(length)));
    return luaPushObjectHandle(L, join);
}

// CHold(join, name)
int newHold(lua_State* L)
{
    CJoin* join = static_cast<CJoin*>(luaCheckClassArgument(L, &g_CJoinClassInfo, 2));
    const char* name = luaL_checkstring(L, 3);
    currentLuaState = L;
    CHold* hold = new CHold(join, name);
    return luaPushObjectHandle(L, hold);
}

// With the class table on top: calling it constructs.
void setConstructor(lua_State* L, lua_CFunction construct)
{
    // Both paths leave the metatable on top with the class table below it; the extra copy pushed
    // here is the one lua_setmetatable pops.
    if (!lua_getmetatable(L, -1)) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    lua_pushcfunction(L, construct);
    lua_setfield(L, -2, "__call");
    // Pops the metatable, leaving the class table on top as it was on entry.
    lua_settop(L, -2);
}

paLuaRegistration s_joinRegistration(luaRegisterCJoin, &g_CJoinRegistration);
paLuaRegistration s_holdRegistration(luaRegisterCHold, &g_CHoldRegistration);

} // namespace

void luaRegisterCJoin(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    auto join = luaBeginClass<CJoin>(scope, "CJoin");
    join.method("releaseHold", &CJoin::releaseHold)
        .method("cancelHold", &CJoin::cancelHold)
        .method("hasHoldsWaiting", &CJoin::hasHoldsWaiting)
        .readOnlyField("assetNotifier", &CJoin::assetNotifier)
        .readOnlyField("cancelled", &CJoin::cancelled)
        .readOnlyField("identifier", &CJoin::identifier)
        .readOnlyField("holdsWaiting", &CJoin::holdsWaiting);
    setConstructor(join.state(), newJoin);
}

void luaRegisterCHold(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CJoinRegistration);
    auto hold = luaBeginClass<CHold>(scope, "CHold");
    hold.readOnlyField("identifier", &CHold::identifier);
    setConstructor(hold.state(), newHold);
}
