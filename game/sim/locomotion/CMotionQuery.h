#pragma once
// The motion-query planner: from a player's planning context, which motions
// bring him to a target position with a target facing and speed. It moves
// nobody: the motion states append motions to the caller's sequence, one
// step at a time, and the out context ends where the plan ends. At most 49
// steps; no allocation; the same query gives the same bits everywhere.
#include "game/sim/locomotion/CMotionStates.h"

#include <cstdint>
#include <optional>

// The steering toward the target that each step reads.
class CMotionApproach {
public:
    static constexpr uint32_t kFacingLocked = 1; // the body faces the facing target
    static constexpr uint32_t kArrived = 2;      // steering has stopped

    CMotionApproach(const vec2& start, const vec2& target, const vec2& fallbackFacing);

    // Writes the query's desired facing and velocity and the context's
    // distance budget for the step from p, facing f and velocity v.
    void steer(CMotionStateContext& context, CMotionQueryContext& query, const CMovementAttributes& attributes,
               const CMovementConfig& config);

    uint32_t flags = 0;
    vec2 start{0, 0};
    vec2 target{0, 0};
    vec2 direction{0, 1};
    float distance = 0.0f;
    std::optional<vec2> facingTarget;
    std::optional<float> facingDistance;
    std::optional<float> maxSpeed;
    std::optional<float> arrivalSpeed;
    std::optional<float> urgency;
};

// What a query traces when asked: each step's state after the entry tries,
// and the stop start point that step planned (when it planned one).
struct CMotionQueryTrace {
    static constexpr int32_t kMaxSteps = 49;
    int32_t steps = 0;
    uint8_t states[kMaxSteps] = {};
    bool stopPlanned[kMaxSteps] = {};
    vec2 stopStart[kMaxSteps] = {};
    bool finalStop = false;
};

// One query. The records are the caller's and must outlive the call.
struct CMotionQueryArgs {
    CMotionStateContext* out = nullptr;         // overwritten with the start first
    const CMotionStateContext* start = nullptr; // read only
    vec2 targetPosition{0, 0};
    vec2 targetFacing{0, 1};     // read only when the units have a Strafe unit
    float facingDistance = 1.0f; // likewise
    // Only its length matters: below 0.2 m/s the plan ends with a stop.
    vec2 targetVelocity{0, 0};
    std::optional<float> maxSpeed; // 6 m/s when absent
    std::optional<float> queryTime; // seconds to plan; absent: unlimited
    const CMovementAttributes* attributes = nullptr;
    const CMovementConfig* config = nullptr;
    const CMovementAnimationUnits* units = nullptr;
    const CMotionSet* motionSet = nullptr;
    const CAnimUnits* animUnits = nullptr;
    float urgency = 1.0f;
    CLocomotionSequence* sequence = nullptr;
    std::optional<CHand> hand; // absent: every hand
    float playerScale = 1.0f;
    float defaultBlendTime = 0.1f;
    CMotionQueryTrace* trace = nullptr; // null: nothing traced
};

// Plans the query into its sequence; the out context is the plan's end.
// Every record but trace must be given (a native caller's contract).
void runMotionQuery(const CMotionQueryArgs& args);

// The stop the plan ends with: the candidate and the facing it ends with.
// False when the units offer no stop motion.
bool chooseStopMotion(const CMotionStateContext& context, const CMotionStateInputs& in, const vec2& targetFacing,
                      const vec2& dir, const vec2& targetPosition, CMotionQueryEntry* candidate, vec2* facing);
