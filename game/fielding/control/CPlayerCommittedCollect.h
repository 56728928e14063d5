#pragma once
// When a fielder who has committed to collecting the ball gets to it; a
// time long past while the fielder has not committed. A plain record in a
// per-player game-state pool.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

struct CPlayerCommittedCollect {
    Time interceptTime{Time::kLargeNegativeTime};
};

static_assert(sizeof(CPlayerCommittedCollect) == 8, "CPlayerCommittedCollect is 8 bytes");

PA_LUA_VALUE_CLASS(CPlayerCommittedCollect, g_CPlayerCommittedCollectClassInfo);
// Binds CPlayerCommittedCollect.
extern int32_t g_CPlayerCommittedCollectRegistration;
void luaRegisterCPlayerCommittedCollect(paLuaTableScope& scope);
