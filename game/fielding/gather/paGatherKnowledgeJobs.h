#pragma once
// The per-fielder gather knowledge jobs of a step, in order:
// "paGatherData_job_" lays out one result per unit and angle group with the
// ball's height windows; "paGatherInterception_job_" scans the windows for
// the first moment the fielder can run into the group's animations in time.
//
// "paGatherData_job_": parameter 0 the index into the fielder list, 1 the
// CPlayerGatherKnowledge pool. Inputs: 0 CRuleDict, 1 CTrainingEntity, 2 the
// fielder list, 3 the side pair of player lists, 4 CTimeKnowledge,
// 5 CBallTrajectory (its own header's size), 6 CBallKnowledge,
// 7 CFielderSelectionKnowledge, 8 the pool's header alone, 9 the fielder's
// scale's CGatherUnitJobData. Only the primary fielder, and the backup while
// he is not told to support, get results; others an empty record.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "game/fielding/capability/paTimeToReach.h"

#include <cstdint>

class CBallTrajectory;
class paKernelArgs;
struct CBoundaryConfig;
struct CGatherAngleGroup;
struct CGatherAttemptResult;
struct CGatherUnitJobData;
struct CJobBuffer;
struct CPlayerGatherKnowledge;

constexpr const char* kGatherDataJobName = "paGatherData_job_";
constexpr const char* kGatherInterceptionJobName = "paGatherInterception_job_";

// The heading of a ground direction from +z, in radians, and the turn of a
// ground vector by radians.
float gatherHeadingRadians(const vec2& f);
vec2 gatherTurn(const vec2& v, float radians);

struct gatherDataInputs {
    const CBallTrajectory* trajectory;
    const CGatherUnitJobData* units;
    Time from; // the windows' search span
    Time to;
};
// Appends one unit result per unit and one result per angle group to an
// empty record.
void layOutGatherKnowledge(const gatherDataInputs& in, CPlayerGatherKnowledge* out);

// What the interception scan reads besides the record it fills.
struct gatherInterceptionInputs {
    const CBoundaryConfig* boundary;
    const CBallTrajectory* trajectory;
    const CGatherUnitJobData* units;
    paTimeToReachPlayer player;
    Time now;
    bool dead;        // the rule "ballIsDead"
    int32_t* counter; // the time-to-reach calls
};
// Scans each result's windows for the first moment the fielder can start the
// group's animations in time; a later window that succeeds replaces an
// earlier success.
void interceptGathers(const gatherInterceptionInputs& in, CPlayerGatherKnowledge* out);
// The group's animations and weights for a ball at height h.
void chooseGatherAnimations(const CGatherUnitJobData& data, const CGatherAngleGroup& g, float h,
                            CGatherAttemptResult* r);

// The time-to-reach calls of every interception job so far (for the
// benchmarks; it never reaches a record).
int32_t gatherTimeToReachCalls();

// A unit job data argument whose lists a kernel may walk (contents).
bool gatherUnitJobDataArg(const paKernelArgs& args, const CJobBuffer& b, const char* what);
