#pragma once
// The gather selection: names each valid result's situation (CGatherState),
// turns the unit's priorities, the ball-dead rule, the catch case and a
// person's required inputs into a priority, prices the result in seconds,
// and chooses each unit's best result and the fielder's best unit.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

struct CBoundaryConfig;
struct CFieldingInputEntity;
struct CGatherAttemptResult;
struct CGatherUnitEntry;
struct CGatherUnitJobData;
struct CPlayerGatherKnowledge;

constexpr const char* kGatherSelectionJobName = "paGatherSelection_job_";

// What the selection reads besides the records it ranks.
struct paGatherSelectionInputs {
    const CBoundaryConfig* boundary;
    const CFieldingInputEntity* inputs; // the fielder's side's
    const CGatherUnitJobData* units;
    Time now;
    Time nextBounce;   // the ball's next bounce, or the trajectory's head time
    vec2 position;     // the fielder's ground position
    vec2 velocity;     // and ground velocity
    bool gamer;        // a person controls the fielder
    bool dead;         // the rule "ballIsDead"
    bool offBat;       // the disposal came off the bat
    bool hasBounced;
    bool runsDesired;  // the batters want runs
};

// The situation of a result at I with the ball's ground velocity B.
int32_t classifyGatherState(const paGatherSelectionInputs& in, const vec2& interception, const vec2& ballVelocity);
// The priority of a unit's result in a state; 10 or more disallows it.
uint8_t gatherUnitPriority(const CGatherUnitEntry& unit, int32_t state, const paGatherSelectionInputs& in,
                           bool onTheFull);
// Ranks the record's results: gatherState, priority, cost and canReach per
// result, each unit's bestPriority and attemptResult, and the best unit.
void selectGather(const paGatherSelectionInputs& in, CPlayerGatherKnowledge* knowledge);
