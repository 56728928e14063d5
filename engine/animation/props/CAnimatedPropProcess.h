#pragma once
// Advances every prop of a pool to the simulation time. The pool's records
// are CAnimatedPropHandle values; a handle whose prop is gone, and an id
// without a record, are skipped.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaHeld.h"

class CIdList;
class CIdManager;
class CIdPool;
class CIdPoolBase;

class CAnimatedPropProcess {
public:
    // The manager's type is required; it is not kept.
    explicit CAnimatedPropProcess(CIdManager*) {}

    // Each listed id's prop, in list order, updated to time.
    static void update(const CIdPool* pool, const CIdList& list, Time time);

    paLuaHeld<CIdPoolBase> animatedPropPool;
};

PA_LUA_CLASS(CAnimatedPropProcess, g_CAnimatedPropProcessClassInfo);
extern int32_t g_CAnimatedPropProcessRegistration;
void luaRegisterCAnimatedPropProcess(paLuaTableScope& scope);
