/*
 * Counts outstanding work for Lua scripts: making a CHold raises the join's holdsWaiting and takes
 * one reference on the join and one on the hold itself, and releaseHold undoes all three.
 * cancelHold also sets a flag that stays set. The join calls nobody when its count reaches 0;
 * scripts read hasHoldsWaiting and the fields.
 */
#include "engine/asset/base/detail/CJoin.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

CJoin::CJoin(paAssetNotifier* notifier, const paString& identifier)
    : paLuaRefCountedHandle(this), identifier(identifier), assetNotifier(notifier), holdsWaiting(0), cancelled(false)
{
}

void CJoin::releaseHold(CHold* hold)
{
    if (!hold || hold->join != this)
        return;
    --holdsWaiting;
    // Clearing join makes a second release or cancel of the same hold return at the first test, so
    // the count and the references are given back once.
    hold->join = nullptr;
    hold->identifier = paString();
    // This may give up the join's last reference, so no member of the join is used after it.
    drop();
    hold->drop();
}

void CJoin::cancelHold(CHold* hold)
{
    if (!hold || hold->join != this)
        return;
    cancelled = true;
    releaseHold(hold);
}

CHold::CHold(CJoin* join, const char* name) : paLuaRefCountedHandle(this), join(join)
{
    paFixedString260 text;
    text.format("%s->%s", join->identifier.c_str(), name);
    identifier = paString::fromFixedString(text);
    ++join->holdsWaiting;
    join->hold();
    hold();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CJoinClassInfo;
paLuaClassInfo g_CHoldClassInfo;
PA_LUA_REGISTRATION(luaRegisterCJoin, g_CJoinRegistration);
PA_LUA_REGISTRATION(luaRegisterCHold, g_CHoldRegistration);

void luaRegisterCJoin(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    // CJoin(notifier, identifier)
    luaBeginClass<CJoin>(scope, "CJoin")
        .handleConstructor<paAssetNotifier*, paString>()
        .method("releaseHold", &CJoin::releaseHold)
        .method("cancelHold", &CJoin::cancelHold)
        .method("hasHoldsWaiting", &CJoin::hasHoldsWaiting)
        .readOnlyField("assetNotifier", &CJoin::assetNotifier)
        .readOnlyField("cancelled", &CJoin::cancelled)
        .readOnlyField("identifier", &CJoin::identifier)
        .readOnlyField("holdsWaiting", &CJoin::holdsWaiting);
}

void luaRegisterCHold(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CJoinRegistration);
    // CHold(join, name)
    luaBeginClass<CHold>(scope, "CHold")
        .handleConstructor<CJoin*, const char*>()
        .readOnlyField("identifier", &CHold::identifier);
}
