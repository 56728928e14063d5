#pragma once
// The delivery in progress: who bowls to whom, the delivery's identity and
// times, what the bowler chose (line, length, release point, speed, spin,
// swing, seam), what the physics predicted, and the calls made on it
// (no-ball, wide, free hit). A 320-byte fetch record without pointers: it
// lives in game-state memory, is cloned and hashed with it, and the bowling
// stage's scripts fill it field by field. The integer codes have their
// meanings in the scripts.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/records/CRecordOptional.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct alignas(16) CBowlingEntity {
    static constexpr int32_t kFetchSize = 320;
    static constexpr int32_t kNameSize = 16; // texts of at most 15 bytes

    CGuid bowlGuid;
    Time earliestAllowedBowlingTime;
    Time releaseTime;
    Time strikerLatestPossibleHitTime;
    char footPlacement[kNameSize] = {};
    char lineName[kNameSize] = {};
    char lengthName[kNameSize] = {};
    char releasePointName[kNameSize] = {};
    quat initialVelocityRotationQuat; // zero until cleared to the identity
    vec3 footPlantPosition;
    vec3 bouncePosition;
    vec3 angularVelocity;
    vec3 predictedStumpPositionWithDeviation;
    vec3 predictedStumpPositionWithoutDeviation;
    vec3 bowlTarget;
    vec2 startPosition; // ground (x, z)
    Time spinLastModified;
    CRecordOptional<float> seamOrientation;
    int32_t bowlingPhase = 0;
    int32_t bowlingZone = 0;
    int32_t spinDirection = 0;
    int32_t bowlingType = 0;
    int32_t bowlingSubType = 0;
    int32_t secondarySpin = 0;
    int32_t spinInput = 0;
    float bowlingLine = 0.0f;
    float bowlingSpeed = 0.0f;
    float spinPower = 0.0f;
    float finalSpinPower = 0.0f;
    float bowlQuality = 0.0f;
    float edgeQuality = 0.0f;
    float swingDirectionValue = 0.0f;
    float seamDirectionValue = 0.0f;
    float initialSpeed = 0.0f;
    uint8_t bowlerId = 128; // 128: none
    uint8_t strikerId = 128;
    uint8_t freeHitStrikerId = 128;
    uint8_t footPlanted = 0;
    uint8_t bowlQualityAnalysed = 0;
    uint8_t noBallBowled = 0;
    uint8_t actuallyNoBalled = 0;
    uint8_t jumpMade = 0;
    uint8_t frontFootNoBall = 0;
    uint8_t bouncerNoBall = 0;
    uint8_t bounceTwiceNoBall = 0;
    uint8_t wideBowled = 0;
    uint8_t side1BlockingBowler = 0;
    uint8_t side2BlockingBowler = 0;
    uint8_t wasPoorRelease = 0;
    uint8_t isSlowerBall = 0;
    uint8_t ballShined = 0;
    uint8_t freeHitActive = 0;
    uint8_t invalidFieldSelected = 0;
    uint8_t failedToBowl = 0;
    uint8_t hasBowledBall = 0;
    uint8_t bowlCouldHitStumps = 0;
    uint8_t physicsHittingStumpsWithDeviation = 0;
    uint8_t physicsHittingStumpsWithoutDeviation = 0;

    // Every byte zero (the ids too: scripts that clear set them after), then
    // the release point "InvalidString" and the identity rotation.
    void clear();
};

static_assert(sizeof(CBowlingEntity) == CBowlingEntity::kFetchSize && alignof(CBowlingEntity) == 16 &&
                  std::is_trivially_copyable_v<CBowlingEntity>,
              "bowling entity layout");
static_assert(offsetof(CBowlingEntity, earliestAllowedBowlingTime) == 8 &&
                  offsetof(CBowlingEntity, releaseTime) == 16 &&
                  offsetof(CBowlingEntity, strikerLatestPossibleHitTime) == 24 &&
                  offsetof(CBowlingEntity, footPlacement) == 32 && offsetof(CBowlingEntity, lineName) == 48 &&
                  offsetof(CBowlingEntity, lengthName) == 64 && offsetof(CBowlingEntity, releasePointName) == 80 &&
                  offsetof(CBowlingEntity, initialVelocityRotationQuat) == 96 &&
                  offsetof(CBowlingEntity, footPlantPosition) == 112 &&
                  offsetof(CBowlingEntity, bouncePosition) == 128 &&
                  offsetof(CBowlingEntity, angularVelocity) == 144 &&
                  offsetof(CBowlingEntity, predictedStumpPositionWithDeviation) == 160 &&
                  offsetof(CBowlingEntity, predictedStumpPositionWithoutDeviation) == 176 &&
                  offsetof(CBowlingEntity, bowlTarget) == 192 && offsetof(CBowlingEntity, startPosition) == 208 &&
                  offsetof(CBowlingEntity, spinLastModified) == 216 &&
                  offsetof(CBowlingEntity, seamOrientation) == 224 &&
                  offsetof(CBowlingEntity, bowlingPhase) == 232 && offsetof(CBowlingEntity, bowlingZone) == 236 &&
                  offsetof(CBowlingEntity, spinDirection) == 240 && offsetof(CBowlingEntity, bowlingType) == 244 &&
                  offsetof(CBowlingEntity, bowlingSubType) == 248 && offsetof(CBowlingEntity, secondarySpin) == 252 &&
                  offsetof(CBowlingEntity, spinInput) == 256 && offsetof(CBowlingEntity, bowlingLine) == 260 &&
                  offsetof(CBowlingEntity, bowlingSpeed) == 264 && offsetof(CBowlingEntity, spinPower) == 268 &&
                  offsetof(CBowlingEntity, finalSpinPower) == 272 && offsetof(CBowlingEntity, bowlQuality) == 276 &&
                  offsetof(CBowlingEntity, edgeQuality) == 280 &&
                  offsetof(CBowlingEntity, swingDirectionValue) == 284 &&
                  offsetof(CBowlingEntity, seamDirectionValue) == 288 &&
                  offsetof(CBowlingEntity, initialSpeed) == 292 && offsetof(CBowlingEntity, bowlerId) == 296 &&
                  offsetof(CBowlingEntity, strikerId) == 297 && offsetof(CBowlingEntity, freeHitStrikerId) == 298 &&
                  offsetof(CBowlingEntity, footPlanted) == 299 &&
                  offsetof(CBowlingEntity, bowlQualityAnalysed) == 300 &&
                  offsetof(CBowlingEntity, noBallBowled) == 301 && offsetof(CBowlingEntity, wideBowled) == 307 &&
                  offsetof(CBowlingEntity, freeHitActive) == 313 && offsetof(CBowlingEntity, hasBowledBall) == 316 &&
                  offsetof(CBowlingEntity, physicsHittingStumpsWithoutDeviation) == 319,
              "bowling entity offsets");

PA_LUA_VALUE_CLASS(CBowlingEntity, g_CBowlingEntityClassInfo);
extern int32_t g_CBowlingEntityRegistration;
// "CBowlingEntity()" (16-byte aligned storage): every field a property,
// copy(other), clear() and CBowlingEntity.getFetchSize().
void luaRegisterCBowlingEntity(paLuaTableScope& scope);
