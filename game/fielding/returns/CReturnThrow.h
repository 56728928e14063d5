#pragma once
// Where a fielder holding the ball returns it: the eight throws (to a stump
// guard or at the stumps, urgent or not, at either end) with when each
// arrives, what it would achieve against the running batters, sorted best
// first. The scripts pick from the sorted result.
//
// The returns folder: the throw speeds CThrowConfig with CThrowTarget,
// CThrowUrgency, getThrowGroundSpeed and the knowledge jobs' throw time
// getReturnThrowTime; the throw animations CThrowData, the catalogue
// CThrowAnimList and the list value CThrowAnimationList that scripts filter
// and sort (the draw's seed source setThrowAnimationSeedSource); this choice
// with CReturnThrowResult and getSortedThrowResults (judged against
// CTeamRunningKnowledge; equal throws keep their layout order); the score
// prediction CScorePredictionKnowledge, CCleanHitInfo and the jobs
// "paScorePrediction_job_" and "paBallReturnKnowledge_job_"
// (paReturnPredictionJobs.h).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/input/CReturnThrowInputHelper.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "game/players/running/CStump.h"

#include <cstdint>

struct CBoundaryConfig;
struct CTeamRunningKnowledge;

enum CReturnThrowType : int32_t {
    kReturnThrowType_None = 0,
    kReturnThrowType_Instant = 1,
    kReturnThrowType_Held = 2,
    kReturnThrowTypeCount = 3,
};

// Best first.
enum CThrowOutcome : int32_t {
    kThrowOutcome_PotentialOut = 0,
    kThrowOutcome_RunsPrevented = 1,
    kThrowOutcome_RunningDiscouraged = 2,
    kThrowOutcome_BallReturned = 3,
    kThrowOutcomeCount = 4,
};

// Preferred first; any other target and urgency ranks after these (4).
enum CThrowPreference : int32_t {
    kThrowPreference_NonUrgentStumpGuard = 0,
    kThrowPreference_UrgentStumpGuard = 1,
    kThrowPreference_NonUrgentStumps = 2,
    kThrowPreference_UrgentStumps = 3,
    kThrowPreferenceCount = 4,
};

struct CReturnThrow {
    static constexpr int32_t kFetchSize = 36;

    int32_t returnThrowTarget = kReturnThrowTarget_None; // CReturnThrowTarget
    int32_t pitchEnd = kStump_None;                      // CStump
    int32_t throwTarget = kThrowTarget_Person;           // CThrowTarget
    int32_t throwUrgency = kThrowUrgency_Low;            // CThrowUrgency
    float arrivalTime = 0.0f;                            // seconds from the throw, +3 when not urgent
    int32_t outcome = kThrowOutcome_PotentialOut;        // CThrowOutcome
    // Negative when the ball beats the batter; 0 when he is not in danger.
    float timeRemainingInRunAfterOutcome = 0.0f;
    float throwSpeed = 0.0f; // ground speed, m/s
    float distance = 0.0f;   // to the stumps at that end, m

    int32_t preference() const;
};

static_assert(sizeof(CReturnThrow) == CReturnThrow::kFetchSize, "return throw layout");

struct CReturnThrowResult {
    static constexpr int32_t kThrowCount = 8;
    static constexpr int32_t kFetchSize = 8 + kThrowCount * CReturnThrow::kFetchSize;

    CKnowledgeList<CReturnThrow, kThrowCount> throws;

    CReturnThrowResult() { throws.setCapacity(); }

    // Each returns a copy; on an empty result an empty throw (target None);
    // when no entry matches, the last entry.
    CReturnThrow getBestThrow() const;
    CReturnThrow getBestThrowToStump(int32_t pitchEnd) const;
    CReturnThrow getBestThrowToTarget(int32_t returnThrowTarget) const;
    CReturnThrow getBestUrgentThrow() const;
    CReturnThrow getBestNonUrgentThrow() const;
};

static_assert(sizeof(CReturnThrowResult) == CReturnThrowResult::kFetchSize, "return throw result layout");

// Lays out the eight throws from a ground point for a side whose striker's
// stumps stand at z = strikerEnd * pitchLength / 2 (strikerEnd +1 or -1),
// judges them against the batters' running and sorts them: outcome, then
// preference, then the larger margin; throws equal in all three keep the
// order they were laid out in. The result must be empty: false, and the
// result unchanged, otherwise.
bool getSortedThrowResults(const CThrowConfig& config, const CBoundaryConfig& boundary,
                           const CTeamRunningKnowledge& running, int32_t strikerEnd, vec2 position, float speedFactor,
                           CReturnThrowResult* result);
CReturnThrow getBestThrowOption(const CThrowConfig& config, const CBoundaryConfig& boundary,
                                const CTeamRunningKnowledge& running, int32_t strikerEnd, vec2 position,
                                float speedFactor);

PA_LUA_VALUE_CLASS(CReturnThrowType, g_CReturnThrowTypeClassInfo);
PA_LUA_VALUE_CLASS(CThrowOutcome, g_CThrowOutcomeClassInfo);
PA_LUA_VALUE_CLASS(CThrowPreference, g_CThrowPreferenceClassInfo);
PA_LUA_VALUE_CLASS(CReturnThrow, g_CReturnThrowClassInfo);
PA_LUA_VALUE_CLASS(CReturnThrowResult, g_CReturnThrowResultClassInfo);
extern int32_t g_CReturnThrowRegistration;
// The enums "CReturnThrowType", "CThrowOutcome", "CThrowPreference", the
// value "CReturnThrow" (read-only), "CReturnThrowResult" with its getters,
// and the functions "getSortedThrowResults" (a result that is not empty is a
// Lua error) and "getBestThrowOption".
void luaRegisterCReturnThrow(paLuaTableScope& scope);
