#pragma once
// The holder of a script's richer rule state: a Lua table kept alive in a
// game state's reference map under `guid` (zero when none is held). An
// 8-byte plain record, so it lives in the game state and copies with it.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

class CGameEntityManager;

struct CRuleStateContext {
    CGuid guid;

    // Releases the state's reference under a non-zero guid and zeroes it.
    void clearRuleState(CGameEntityManager& state);
};

static_assert(sizeof(CRuleStateContext) == 8, "CRuleStateContext is 8 bytes");

PA_LUA_VALUE_CLASS(CRuleStateContext, g_CRuleStateContextClassInfo);
extern int32_t g_CRuleStateContextRegistration;
// "CRuleStateContext": guid, setRuleState(guid, table, state),
// getRuleState(state) (no result when nothing is held, or when the state no
// longer holds the guid), clearRuleState(state).
void luaRegisterCRuleStateContext(paLuaTableScope& scope);
