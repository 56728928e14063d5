#pragma once
// A player's record in the game-state pool "playerAnimationPool": it names
// the player's animation object (which owns channels, nodes and a network
// instance and so cannot live in a block copied byte for byte) by registry
// index and generation, and carries the wipe counter, which survives the
// record's reset. A record whose object is gone resolves to null and
// predicts the position it is given.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPlayerAnimation;

struct CPlayerAnimationRecord {
    static constexpr int32_t kFetchSize = 16;

    uint32_t index = 0;
    uint32_t generation = 0; // 0: no object
    uint8_t wipeCounter = 0;
    uint8_t reserved[7] = {};

    // The live object, or null.
    CPlayerAnimation* resolve() const;
    // The pool wipe: the counter and the object's preference advance by one
    // (wrapping at 256), then the object resets in place.
    void wipe();
    // Everything but the wipe counter back to rest (the object is let go).
    void reset()
    {
        const uint8_t counter = wipeCounter;
        *this = CPlayerAnimationRecord();
        wipeCounter = counter;
    }
    // The ground position seconds ahead: the object's root-motion prediction,
    // or current when there is none.
    vec2 predictGroundPosition(vec2 current, float seconds) const;
};

static_assert(sizeof(CPlayerAnimationRecord) == CPlayerAnimationRecord::kFetchSize, "a fetch record fills its size");

PA_LUA_VALUE_CLASS(CPlayerAnimationRecord, g_CPlayerAnimationRecordClassInfo);
// Binds CPlayerAnimationRecord.
extern int32_t g_CPlayerAnimationRecordRegistration;
void luaRegisterCPlayerAnimationRecord(paLuaTableScope& scope);
