#pragma once
// Least form of the player's animation record that the pool wipe resets: a
// wipe counter that survives its reset, so a wiped animation is told apart
// from the one before. A plain record in a game-state pool.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPlayerAnimationRecord {
    uint8_t wipeCounter = 0;
    uint8_t reserved[3] = {};
    float blendTime = 0;
    uint32_t currentAnimation = 0;
    uint32_t reserved2 = 0;

    // Everything but the wipe counter back to rest.
    void reset()
    {
        const uint8_t counter = wipeCounter;
        *this = CPlayerAnimationRecord();
        wipeCounter = counter;
    }
};

static_assert(sizeof(CPlayerAnimationRecord) == 16, "animation record layout");

PA_LUA_VALUE_CLASS(CPlayerAnimationRecord, g_CPlayerAnimationRecordClassInfo);
// Binds CPlayerAnimationRecord.
extern int32_t g_CPlayerAnimationRecordRegistration;
void luaRegisterCPlayerAnimationRecord(paLuaTableScope& scope);
