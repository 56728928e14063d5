#pragma once
// A fielder's gather opportunities for one step: per unit of the library, one
// result per angle group (where and when the group's animations could take
// the ball), the unit's chosen result and the fielder's best unit. Built each
// step by the gather data and interception jobs and ranked by the gather
// selection; a fetch record, one per fielder, names as permanent-name ids.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

struct CGatherTimeWindow {
    int32_t start = 0; // microseconds after windowBase
    int32_t end = 0;
};

// One angle group's opportunity for one fielder.
struct CGatherAttemptResult {
    static constexpr int32_t kMaxWindows = 6;
    static constexpr uint8_t kNoState = 255;

    Time windowBase;
    CGatherTimeWindow timeWindows[kMaxWindows];
    int32_t windowCount = 0;
    int32_t windowCapacity = kMaxWindows;
    Time startTime;     // when the animation must start
    Time interceptTime; // when the hand meets the ball
    CGuid disposalId;
    vec2 animStartPosition;
    vec2 animStartDirection;
    vec2 gatherOffset;
    vec2 ballInterceptionVelocity;
    vec2 interceptionPosition;
    float rotationAngle = 0.0f;
    float restrictBallAngle = 0.0f;
    uint8_t restrictBallAngleSet = 0;
    uint8_t canGoFor = 0;
    uint8_t canReach = 0;
    uint8_t closeEnoughToStart = 0;
    uint8_t valid = 0;
    uint8_t animationCount = 0;
    uint8_t priority = 0;
    uint8_t gatherState = 0;
    uint32_t animations[2] = {};
    float animationWeights[2] = {};
    uint32_t resultName = 0;
    float distanceToAnimationStartPosition = 3.4028235e38f;
    float angleError = 3.4028235e38f;
    float timeToSpare = 0.0f;
    float cost = 3.4028235e38f;
    float inSpeed = 0.0f;
    int16_t groupKey = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(CGatherAttemptResult) == 192, "a gather result is 192 bytes");

// One unit's results for one fielder.
struct CGatherUnitResult {
    static constexpr int32_t kMaxResults = 10;
    CGatherAttemptResult results[kMaxResults];
    int32_t resultCount = 0;
    int32_t resultCapacity = kMaxResults;
    CGatherAttemptResult attemptResult; // the unit's chosen result
    uint8_t bestPriority = 255;
    uint8_t reserved[3] = {};
    uint32_t name = 0;
};

struct alignas(16) CPlayerGatherKnowledge {
    static constexpr int32_t kMaxUnits = 11;
    CGatherUnitResult units[kMaxUnits];
    int32_t unitCount = 0;
    int32_t unitCapacity = kMaxUnits;
    CGatherAttemptResult bestAttemptResult;
    uint32_t bestUnit = 0; // 0: none
    static const int32_t kFetchSize;

    void reset() { *this = CPlayerGatherKnowledge(); }
    const CGatherUnitResult* findUnit(uint32_t name) const;
};

// a before b: reachable first, then the lower priority, then the lower cost.
bool gatherResultBefore(const CGatherAttemptResult& a, const CGatherAttemptResult& b);

// A gather knowledge argument whose lists a kernel may walk: every count
// within its capacity (contents).
class paKernelArgs;
struct CJobBuffer;
bool gatherKnowledgeArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);

PA_LUA_VALUE_CLASS(CGatherAttemptResult, g_CGatherAttemptResultClassInfo);
PA_LUA_VALUE_CLASS(CGatherUnitResult, g_CGatherUnitResultClassInfo);
PA_LUA_VALUE_CLASS(CPlayerGatherKnowledge, g_CPlayerGatherKnowledgeClassInfo);
extern int32_t g_CPlayerGatherKnowledgeRegistration;
// Binds "CGatherAttemptResult" (read-only properties, animations as {name =
// weight}, getTimeWindows as {start Time = end Time}), "CGatherUnitResult"
// (name, getResults from index 0, getAttemptResult: a copy while valid, else
// nil) and "CPlayerGatherKnowledge" (getFetchSize, getUnits by name,
// getUnitResult, bestUnit). Scripts get copies throughout.
void luaRegisterCPlayerGatherKnowledge(paLuaTableScope& scope);
