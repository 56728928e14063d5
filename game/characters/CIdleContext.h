#pragma once
// Least forms of the idle records that the pool wipe returns to rest: the
// idle choice of a player, its idle animation with the object it holds (a
// guid in the game state's reference map, which whoever resets the record
// releases first), and the idle animation's channels. Plain records in
// game-state pools.
#include "engine/core/math/paVector.h"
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
    // Where the idle holds the player (the movement's idling state, or an
    // idle sequence); when set, a new idle command's pose offset.
    vec2 idleTargetPosition{};
    bool hasIdleTargetPosition = false;
    uint8_t spare[7] = {};

    void reset() { *this = CIdleAnimateChannels(); }
};

// Whether a player should idle and from which idle group (a permanent name
// id, 0 none): written by the movement's idling state and the idle
// sequences, read by the idle selection.
struct CIdleSelectionContext {
    uint32_t idleGroupName = 0;
    bool shouldIdle = false;
    uint8_t spare[3] = {};

    void clear() { *this = CIdleSelectionContext(); }
};

static_assert(sizeof(CIdleContext) == 16 && sizeof(CIdleAnimateContext) == 16 && sizeof(CIdleAnimateChannels) == 32 &&
                  sizeof(CIdleSelectionContext) == 8,
              "idle record layouts");

PA_LUA_VALUE_CLASS(CIdleContext, g_CIdleContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateContext, g_CIdleAnimateContextClassInfo);
PA_LUA_VALUE_CLASS(CIdleAnimateChannels, g_CIdleAnimateChannelsClassInfo);
PA_LUA_VALUE_CLASS(CIdleSelectionContext, g_CIdleSelectionContextClassInfo);
// Binds CIdleContext, CIdleAnimateContext, CIdleAnimateChannels, CIdleSelectionContext.
extern int32_t g_CIdleContextRegistration;
void luaRegisterCIdleContext(paLuaTableScope& scope);
