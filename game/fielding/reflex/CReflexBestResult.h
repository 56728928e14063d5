#pragma once
// A fielder's chosen reflex: the plane of the best blend, its success and
// times, and his place in the side's reflex order (rank 0 goes for it). The
// selection job fills it, the sort job ranks it; a fetch record of its own
// size, kept one per fielder in an id pool.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CReflexBestResult {
    uint32_t name = 0; // permanent-name id of the chosen plane; 0 none
    int16_t rank = 0;
    uint8_t success = 0;
    uint8_t reserved0 = 0;
    Time interceptTime;
    Time timeUntilStart; // negative once the start has passed
    uint8_t latePlaneHit = 0;
    uint8_t reserved1[7] = {};

    static const int32_t kFetchSize;
};
static_assert(sizeof(CReflexBestResult) == 32, "a best reflex result is 32 bytes");

PA_LUA_VALUE_CLASS(CReflexBestResult, g_CReflexBestResultClassInfo);
// "CReflexBestResult" (a value class): getFetchSize; read only: name (nil
// for none), success, latePlaneHit, rank.
extern int32_t g_CReflexBestResultRegistration;
void luaRegisterCReflexBestResult(paLuaTableScope& scope);
