#pragma once
// A fielder's three ways of taking the ball this step (a ground gather, a
// reflex, a set catch), each a CInterceptAttempt: the interception knowledge
// job refreshes them from the gather knowledge, the reflex results and the
// fielder's active intercept, and the side's arbitration marks the attempts
// that a better one rules out. A fetch record, one per fielder in an id
// pool; names are permanent-name ids.
//
// Scripts reach an attempt through a handle ("CInterceptAttempt") that keeps
// the record's userdata and finds the record again at every use, since the
// record may be a pool element, a view into a buffer or a block that moves.
//
// The interception folder: this knowledge, three CInterceptAttempts per
// fielder (gather, reflex, set catch; CInterceptionType); the set-catch
// animation's name CSetCatchName; scripts reach an attempt by a handle
// ("CInterceptAttempt") that finds its record again at each use; the jobs
// "paInterceptionKnowledge_job_" (one per fielder) and
// "paInterceptionArbitration_job_" (the side's pool, ranked with quickSort,
// whose order of the comparison's ties is part of the result) in
// paInterceptionJobs.h.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum CInterceptionType : int32_t {
    CInterceptionType_None = 0,
    CInterceptionType_Gather = 1,
    CInterceptionType_Reflex = 2,
    CInterceptionType_SetCatch = 3,
};

struct CInterceptAttempt {
    static constexpr int64_t kNoTime = -1; // the times of an empty attempt, microseconds

    vec2 interceptPosition; // ground (x, z)
    uint32_t animName = 0;  // 0: none
    uint32_t bestUnit = 0;  // gather attempts: the best unit; 0: none
    int32_t priority = 10;
    int32_t interceptType = CInterceptionType_None;
    Time interceptTime{kNoTime};
    Time timeUntilStart{kNoTime}; // reflex attempts: from the choice to the animation's start
    float distanceToIntercept = 0.0f;
    float distanceToBall = 0.0f;
    uint8_t playerId = 128;
    uint8_t interceptOnFull = 0;
    uint8_t blocked = 0; // set by the arbitration
    uint8_t inUse = 0;   // set by scripts: the fielder acts on it
    uint8_t valid = 0;
    uint8_t success = 0;
    uint8_t latePlaneHit = 0;
    uint8_t isDivePlane = 0;

    // Empty, keeping bestUnit, playerId and distanceToBall.
    void empty();
};

struct CPlayerInterceptionKnowledge {
    static constexpr int32_t kGather = 0;
    static constexpr int32_t kReflex = 1;
    static constexpr int32_t kSetCatch = 2;
    static constexpr int32_t kAttemptCount = 3;
    static const int32_t kFetchSize;

    CInterceptAttempt attempts[kAttemptCount]; // gather, reflex, set catch

    CInterceptAttempt& gather() { return attempts[kGather]; }
    CInterceptAttempt& reflex() { return attempts[kReflex]; }
    CInterceptAttempt& setCatch() { return attempts[kSetCatch]; }
    const CInterceptAttempt& gather() const { return attempts[kGather]; }
    const CInterceptAttempt& reflex() const { return attempts[kReflex]; }
    const CInterceptAttempt& setCatch() const { return attempts[kSetCatch]; }
};

static_assert(sizeof(CInterceptAttempt) == 56 && offsetof(CInterceptAttempt, interceptTime) == 24 &&
                  offsetof(CInterceptAttempt, playerId) == 48 && sizeof(CPlayerInterceptionKnowledge) == 168 &&
                  std::is_trivially_copyable_v<CPlayerInterceptionKnowledge>,
              "interception record layouts");

// What scripts hold of one attempt: its place in the record; the record is
// kept by the handle's userdata, not in these bytes, so a byte copy of a
// handle reaches nothing.
struct CInterceptAttemptRef {
    int32_t attempt = 0;
};

PA_LUA_VALUE_CLASS(CInterceptionType, g_CInterceptionTypeClassInfo);
PA_LUA_VALUE_CLASS(CInterceptAttemptRef, g_CInterceptAttemptClassInfo);
PA_LUA_VALUE_CLASS(CPlayerInterceptionKnowledge, g_CPlayerInterceptionKnowledgeClassInfo);
extern int32_t g_CPlayerInterceptionKnowledgeRegistration;
// The enum "CInterceptionType", the attempt handle "CInterceptAttempt" and
// "CPlayerInterceptionKnowledge" (getFetchSize, getInterceptions, getGather).
void luaRegisterCPlayerInterceptionKnowledge(paLuaTableScope& scope);
