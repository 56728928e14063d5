#pragma once
// Joins and holds: scripts count outstanding work under a name. A hold is
// made on a join and keeps it (and itself) alive until it is released or
// cancelled; the join lives while scripts or holds refer to it.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"

class paAssetNotifier;
class CJoin;
class CHold;
PA_LUA_CLASS(CJoin, g_CJoinClassInfo);
PA_LUA_CLASS(CHold, g_CHoldClassInfo);

class CJoin : public paLuaRefCountedHandle {
public:
    CJoin(paAssetNotifier* notifier, const paString& identifier);

    // holdsWaiting -= 1; the hold lets go of the join and of itself. A hold
    // that is not this join's (or was released already) is left alone.
    void releaseHold(CHold* hold);
    // cancelled = true, then as releaseHold.
    void cancelHold(CHold* hold);
    bool hasHoldsWaiting() const { return holdsWaiting > 0; }

    PA_LUA_HANDLE_CLASS_TABLE(g_CJoinClassInfo)

    paString identifier;
    paAssetNotifier* assetNotifier;
    int32_t holdsWaiting;
    bool cancelled;
};

class CHold : public paLuaRefCountedHandle {
public:
    // identifier = "<join's identifier>-><name>"; the join's holdsWaiting += 1.
    CHold(CJoin* join, const char* name);

    PA_LUA_HANDLE_CLASS_TABLE(g_CHoldClassInfo)

    CJoin* join;
    paString identifier;
};

extern int32_t g_CJoinRegistration;
extern int32_t g_CHoldRegistration;
void luaRegisterCJoin(paLuaTableScope& scope);
void luaRegisterCHold(paLuaTableScope& scope);
