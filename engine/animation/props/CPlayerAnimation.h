#pragma once
// Least forms of the animation core's per-player records that the pool
// wipe resets: the player's animation (a wipe counter that survives its
// reset, so a wiped animation is told apart from the one before), the action
// sequence with its three queues of actions (raw guids of objects in the
// game state's reference map, which whoever resets the record releases
// first) and the sequence's state. Plain records in game-state pools.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPlayerAnimation {
    uint8_t wipeCounter = 0;
    uint8_t reserved[3] = {};
    float blendTime = 0;
    uint32_t currentAnimation = 0;
    uint32_t reserved2 = 0;

    // Everything but the wipe counter back to rest.
    void reset()
    {
        const uint8_t counter = wipeCounter;
        *this = CPlayerAnimation();
        wipeCounter = counter;
    }
};

struct CActionSequence {
    static constexpr int32_t kQueues = 3;
    static constexpr int32_t kQueueCapacity = 4;

    struct Queue {
        int32_t count = 0;
        uint32_t reserved = 0;
        uint64_t actions[kQueueCapacity] = {};
    };
    Queue queues[kQueues];

    // Empties every queue (the caller released the actions).
    void reset() { *this = CActionSequence(); }
};

struct CSequenceState {
    uint16_t step = 0;
    uint8_t phase = 0;
    uint8_t reserved = 0;

    void reset()
    {
        step = 0;
        phase = 0;
    }
};

static_assert(sizeof(CPlayerAnimation) == 16 && sizeof(CSequenceState) == 4 && sizeof(CActionSequence) == 120,
              "animation record layouts");

PA_LUA_VALUE_CLASS(CPlayerAnimation, g_CPlayerAnimationClassInfo);
PA_LUA_VALUE_CLASS(CActionSequence, g_CActionSequenceClassInfo);
PA_LUA_VALUE_CLASS(CSequenceState, g_CSequenceStateClassInfo);
// Binds CPlayerAnimation, CActionSequence, CSequenceState.
extern int32_t g_CPlayerAnimationRegistration;
void luaRegisterCPlayerAnimation(paLuaTableScope& scope);
