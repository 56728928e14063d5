#pragma once
// The gather library as the per-fielder gather jobs read it: the scripts'
// units and animations (CGatherAnimationUnitJobData, CGatherAnimationJobData)
// and, per player scale, the units' attempts and angle groups
// (CGatherUnitJobData) that "paGatherUnitJobData_job_" builds at start-up.
// Every record here is plain bytes with names as permanent-name ids, so that
// it can be bound whole as a job buffer.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

// How an animation is turned before it is played.
enum CGatherRotationMethod : int32_t {
    RotateNone = 0,
    RotateToBallDirectionReverse = 1,
    RotateToPlayerFacing = 2,
};

// A fielder's situation towards a gather; indexes a unit's priorities.
enum CGatherState : int32_t {
    GatherCatching = 0,
    GatherChasing = 1,
    GatherApproaching = 2,
    GatherIntercepting = 3,
    GatherStanding = 4,
    GatherWaiting = 5,
    GatherBoundary = 6,
};
constexpr int32_t kGatherStateCount = 7;

// 32-bit permanent-name ids as map keys; 0 (no name) marks a free slot.
using paGatherNameKey = paNameIdKey;


// One unit's settings, filled by the scripts. A new unit is all zero.
struct CGatherAnimationUnitJobData {
    float minBallSpeed = 0.0f;
    float minimumDistanceFromAStump = 0.0f;
    float maximumDistanceFromTargetStump = 0.0f; // for the scripts
    float maximumDistanceToStart = 0.0f;
    int32_t rotationMethod = RotateNone;
    int8_t priorities[kGatherStateCount] = {}; // lower is better; 10 or more: not allowed
    uint8_t disallowIfBatsmenSafe = 0;          // for the scripts
    uint8_t disallowIfBallDead = 0;
    uint8_t isDive = 0;
    uint16_t reserved = 0;
    uint32_t requiredInputs = 0; // fielding input bits
};
static_assert(sizeof(CGatherAnimationUnitJobData) == 36, "the unit settings are 36 bytes");

struct CGatherUnitSlot {
    uint32_t name = 0;
    CGatherAnimationUnitJobData unit;
};
constexpr int32_t kGatherMaxUnits = 11;
using CGatherUnitsMap = paInlineHashMap<CGatherUnitSlot, kGatherMaxUnits, paGatherNameKey>;
static_assert(CGatherUnitsMap::kSlotCount == 14, "the units map has 14 slots");

// One gather animation as the scripts sampled it (scale 1).
struct CGatherAnimationJobData {
    vec3 jointPosition;   // the gathering joint at the event frame
    vec3 originFacing;
    float rotationAngle = 0.0f;     // degrees
    float restrictBallAngle = 0.0f; // degrees, when restrictBallAngleSet
    float inSpeed = 0.0f;
    uint32_t animName;  // permanent-name ids; "Uninitialised" when new
    uint32_t animUName;
    int32_t hand = -1;
    uint8_t eventFrame = 0; // frames at 30 per second
    uint8_t throwBranchFrame = 0;
    uint8_t turnBranchFrame = 0;
    uint8_t endFrame = 0;
    uint8_t restrictBallAngleSet = 0;
    uint8_t reserved[3] = {};
    CGatherAnimationJobData();
};
static_assert(sizeof(CGatherAnimationJobData) == 64, "an animation is 64 bytes");

// One animation placed in a unit, scaled to the record's player.
struct CGatherAttempt {
    vec3 interceptPosition;
    vec3 originFacing;
    float rotationAngle = 0.0f;
    float restrictBallAngle = 0.0f;
    float inSpeed = 0.0f;
    uint8_t restrictBallAngleSet = 0;
    uint8_t eventFrame = 0;
    uint8_t throwBranchFrame = 0;
    uint8_t turnBranchFrame = 0;
    uint8_t celebrateBranchFrame = 0;
    uint8_t reserved[3] = {};
    int32_t animationId = -1;
    uint16_t hand = 0;
    uint16_t unitIndex = 0;
    uint32_t animName = 0;
};
static_assert(sizeof(CGatherAttempt) == 64, "an attempt is 64 bytes");

// The animations of a unit whose angles truncate to one whole degree.
struct CGatherAngleGroup {
    int32_t angle = kGatherNoAngle; // the key; never 0
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    float midHeight = 0.0f;
    uint32_t animNames[3] = {};
    int32_t animNameCount = 0;
    static constexpr int32_t kGatherNoAngle = INT32_MIN;
};
constexpr int32_t kGatherMaxAngleGroups = 10;
constexpr int32_t kGatherMaxGroupAnimations = 3;
using CGatherAngleGroups = paInlineHashMap<CGatherAngleGroup, kGatherMaxAngleGroups>;
static_assert(CGatherAngleGroups::kSlotCount == 13, "a unit's angle groups have 13 slots");

struct CGatherUnitEntry {
    CGatherAngleGroups angleGroups{CGatherAngleGroup::kGatherNoAngle};
    int16_t firstAttempt = 0;
    int16_t attemptCount = 0;
    CGatherAnimationUnitJobData settings;
};

struct CGatherUnitEntrySlot {
    uint32_t name = 0;
    CGatherUnitEntry entry;
};
using CGatherUnitEntries = paInlineHashMap<CGatherUnitEntrySlot, kGatherMaxUnits, paGatherNameKey>;

constexpr int32_t kGatherMaxAttempts = 70;

// The library for one player scale; a fetch record of its own size.
struct alignas(16) CGatherUnitJobData {
    CGatherUnitEntries units;
    int32_t attemptCount = 0;
    int32_t attemptCapacity = kGatherMaxAttempts;
    CGatherAttempt attempts[kGatherMaxAttempts];
    float scale = 0.0f;

    static const int32_t kFetchSize;
    const CGatherUnitEntry* findUnit(uint32_t name) const;
};

// Builds a scale's record from the animation list and the units map (the
// unit job's work): empties the units, appends one attempt per animation
// after those held, then forms the angle groups and their heights. The
// library's limits hold (checkGatherLibrary).
void buildGatherUnitJobData(const CGatherAnimationJobData* animations, int32_t animationCount,
                            const CGatherUnitsMap& units, CGatherUnitJobData* data);

// Whether the library fits the per-scale record: every animation names a
// unit, a unit's animations follow each other, at most 70 animations, 10
// whole-degree angles per unit and 3 animations per angle. False with the
// fault (naming the unit or animation) written to message.
bool checkGatherLibrary(const CGatherAnimationJobData* animations, int32_t animationCount,
                        const CGatherUnitsMap& units, char* message, int32_t messageSize);

// "paGatherUnitJobData_job_": parameter word 0 is the caller's (unused);
// inputs the animation list (count x its record's size), the units map whole
// and a CGatherUnitJobData; the output that record (the same buffer, or one
// apart that input 2 is copied over first).
class paJobType;
const paJobType& gatherUnitJobType();

// The whole degrees of an angle group (truncated toward zero); 0 is no group.
int32_t gatherAngleKey(float rotationAngle);
