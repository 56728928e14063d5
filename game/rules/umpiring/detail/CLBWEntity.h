#pragma once
// The facts of the delivery in play on which a leg-before-wicket decision
// rests (bounce, pad strike, bat or gloves first, shot offered, the
// striker's hand) and two predictions of where the ball would have met the
// stumps: on the worn pitch with its cracks, and on an uncracked one. The
// scripts fill it and decide; the record answers which prediction applies
// and whether its hit lies in the umpire's-call margins. An 88-byte plain
// record (fetch size 96) kept in the game state; positions sit in 16-byte
// slots, and bytes 83-87 are reserved and zero.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CRange;

struct CLBWEntity {
    static constexpr int32_t kFetchSize = 96;

    vec3 bouncePosition;
    vec3 hitPadPosition;
    vec3 predictedStumpHitPositionWithCracks;    // x across from middle stump, y height
    vec3 predictedStumpHitPositionWithoutCracks;
    Time collisionTime;
    bool batsmanAttemptedShot = false;
    bool ballBounced = false; // before the first collision with the batter
    bool hitBatBeforePads = false;
    bool hitPads = false;
    bool hitGloves = false;
    bool shotPlayed = false;
    bool firstCollisionRecorded = false;
    bool predictionMade = false;
    bool physicsHittingStumpsWithCracks = false;
    bool physicsHittingStumpsWithoutCracks = false;
    bool batsmanIsRightHanded = false;
    uint8_t reserved[5] = {};

    void reset() { *this = CLBWEntity(); }
    // The prediction with cracks, unless the ball struck the batter on the
    // full (first collision recorded, no bounce before it): it never met the
    // cracks. Its hitting flag goes to `hitting`.
    const vec3& getPredictedStumpHitPosition(bool* hitting) const;
    // Both bounds inclusive, offsets by magnitude; both false when the
    // applicable prediction misses the stumps.
    void isInUmpiresCallArea(const CRange& heightRange, const CRange& lineRange, bool* inHeight, bool* inLine) const;
};

static_assert(sizeof(CLBWEntity) == 88 && offsetof(CLBWEntity, collisionTime) == 64 &&
                  offsetof(CLBWEntity, batsmanIsRightHanded) == 82 && std::is_trivially_copyable_v<CLBWEntity>,
              "the LBW record is 88 bytes that jobs read by layout");
static_assert(CLBWEntity::kFetchSize == (sizeof(CLBWEntity) + 15) / 16 * 16, "fetch size is the size rounded up to 16");

PA_LUA_CLASS(CLBWEntity, g_CLBWEntityClassInfo);
extern int32_t g_CLBWEntityRegistration;
// "CLBWEntity" (constructible): getFetchSize, copy, reset, every field as a
// property, getPredictedStumpHitPosition and isInUmpiresCallArea.
void luaRegisterCLBWEntity(paLuaTableScope& scope);
