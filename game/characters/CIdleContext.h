#pragma once
// Least forms of the idle records that the pool wipe returns to rest: the
// idle choice of a player, its idle animation with the object it holds (a
// guid in the game state's reference map, which whoever resets the record
// releases first), and the idle animation's channels. Plain records in
// game-state pools.
#include "engine/core/time/paTime.h"

#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CIdleContext {
    // The chosen idle's permanent name id (0 none) and when it was chosen.
    uint32_t idleName = 0;
    uint32_t reserved = 0;
    Time chosenAt{Time::kLargeNegativeTime};

    void reset() { *this = CIdleContext(); }
};

struct CIdleAnimateContext {
    // The raw guid of the idle animation's object (0 none).
    uint64_t guid = 0;
    float elapsed = 0;
    uint32_t reserved = 0;

    void reset() { *this = CIdleAnimateContext(); }
};

struct CIdleAnimateChannels {
    static constexpr int32_t kChannels = 4;
    float weights[kChannels] = {};

    void reset() { *this = CIdleAnimateChannels(); }
};

static_assert(sizeof(CIdleContext) == 16 && sizeof(CIdleAnimateContext) == 16 && sizeof(CIdleAnimateChannels) == 16,
              "idle record layouts");

PA_LUA_VALUE_CLASS(CIdleContext, g_CIdleContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateContext, g_CIdleAnimateContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateChannels, g_CIdleAnimateChannelsClassInfo);
// Binds CIdleContext, CIdleAnimateContext, CIdleAnimateChannels.
extern int32_t g_CIdleContextRegistration;
void luaRegisterCIdleContext(paLuaTableScope& scope);
