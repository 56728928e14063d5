#pragma once
// The motion states of the locomotion planner: each state has an entry check
// and a plan that chooses motion candidates and appends them to a sequence,
// advancing the planner's context. The table of states is fixed at compile
// time. Nothing here allocates: candidate lists live on the stack.
#include "engine/animation/clips/CHand.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/time/paTime.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/locomotion/CLocomotionSequence.h"

#include <cstdint>
#include <optional>

class CAnimUnits;
class CMotionSet;
struct CMovementAttributes;

// One query's steering results and settings, which every state reads.
struct CMotionQueryContext {
    CMovementAnimationUnits units;
    Time startTime{0};
    vec2 desiredFacing{0, 1};
    vec2 desiredVelocity{0, 0};
    // Always the largest float: the Adjust units are never chosen.
    float distanceToTarget = 3.4028235e38f;
    float playerScale = 1.0f;
    float defaultBlendTime = 0.0f;
    float urgency = 1.0f;
    CHand hand = CHand_None;
};

// What the checks and plans read besides the context they advance.
struct CMotionStateInputs {
    const CMotionQueryContext* query;
    const CMovementAttributes* attributes;
    const CMovementConfig* config;
    const CMotionSet* motions;
    const CAnimUnits* animUnits;
};

using CMotionStateCheck = bool (*)(CMotionStateContext& context, const CMotionStateInputs& in);
using CMotionStatePlan = void (*)(CMotionStateContext& context, const CMotionStateInputs& in,
                                  CLocomotionSequence& sequence);

struct CMotionStateHandler {
    CMotionStateEnum value;
    const char* name;
    CMotionStateCheck check; // null: the state is never entered through the table
    CMotionStatePlan plan;   // null: the state plans nothing
};

// The entry for a state value; the Invalid entry for a value outside the enum.
const CMotionStateHandler& motionStateHandler(int32_t state);

// Sets the context's state and runs its check: true keeps whatever state the
// check left (it may have redirected); false restores the previous state.
bool tryEnterMotionState(CMotionStateContext& context, CMotionStateEnum state, const CMotionStateInputs& in);

// The anim unit a movement unit names, or null when it names none the set has.
const CAnimUnit* motionUnitOf(const CAnimUnitRef& ref, const CAnimUnits* animUnits);

// Collects the unit's motions whose key is nearest the angle, scaled by the
// query's player scale (an absent unit gives an empty list).
void collectMotionsNear(const CMotionStateInputs& in, const CAnimUnitRef& ref, float angle, CMotionQueryList* list);

// Appends one candidate through the sequence. A motion whose play rates are
// not above zero, or that would carry the context's clock past the largest
// time a script may name, is not appended: the context stays.
struct CMotionAppend {
    std::optional<float> duration;
    int32_t mode = CLocomotionMotionRequest::kFollowPhase;
    std::optional<float> blendTime;
    std::optional<float> startFraction;
    std::optional<vec2> facing;
    vec2 direction{0, 1};
    std::optional<float> endSpeed;
    float startPlayRate = 1.0f;
    float endPlayRate = 1.0f;
    CMotionStateEnum state = kMotionState_None;
};
const CLocomotionAnimation* appendCandidate(CMotionStateContext& context, const CMotionStateInputs& in,
                                            CLocomotionSequence& sequence, const CMotionQueryEntry& candidate,
                                            const CMotionAppend& append);

// The speed change from a to b along t: acceleration or deceleration through
// the candidates by rate, then a cruise over the rest of the distance budget.
void planSpeedChange(CMotionStateContext& context, const CMotionStateInputs& in, CLocomotionSequence& sequence,
                     CMotionQueryList* list, float a, float b, const vec2& t, float acceleration,
                     float deceleration, CMotionStateEnum state);
