#pragma once
// Queries over animation units and motion sets: collect the entries of a
// unit whose key value is nearest a wanted value, filter them, and pick the
// one whose rate, speed, value or out velocity best fits. The list is the
// caller's storage (locomotion, fielding); it holds at most 16 entries.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"

#include <cstdint>

struct CMotionQueryEntry {
    const CAnimUnitEntry* entry;
    const CAnimationMotion* motion;
    int32_t zero;
    float scale;
    float projectedOutVelocity; // cached
    float projectedEndMovement; // cached with the rate
    float rate;                 // cached
    uint8_t outVelocityValid;
    uint8_t rateValid;
};

struct CMotionQueryList {
    static constexpr int32_t kCapacity = 16;
    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t unused[2] = {};
    CMotionQueryEntry entries[kCapacity];
};

// Appends every entry of the unit whose key value is the one nearest target
// (the earliest wins a tie), with its motion record and the scale. An entry
// without a motion record in this set is passed over; the list stops at its
// capacity (at most 16).
void collectNearestMotions(const CAnimUnits* units, const CAnimUnit* unit, const CMotionSet* motionSet, float scale,
                           float target, CMotionQueryList* list);

// What findNearestSpeedIndex picks (nearest match) of the list
// collectNearestMotions makes for target, found without the list; false
// when the list would be empty.
bool findNearestSpeedMotion(const CAnimUnit* unit, const CMotionSet* motionSet, float target, float match,
                            const CAnimUnitEntry** entry, const CAnimationMotion** motion);

// The projections onto the direction of the entry's key value k, taken as
// stored: (-sin k, cos k). Each is computed once and cached.
float computeProjectedOutVelocity(CMotionQueryEntry* entry);
float computeFacingRelativeRate(CMotionQueryEntry* entry);
float getFacingRelativeRate(CMotionQueryEntry* entry);

// The index of the entry whose value is nearest target (the earliest wins a
// tie; 0 for a list of fewer than two).
int32_t findNearestRateIndex(CMotionQueryList* list, float target);
int32_t findNearestSpeedIndex(const CMotionQueryList* list, float target);
int32_t findClosestMotionIndex(const CMotionQueryList* list, float target);
int32_t findNearestOutVelocityIndex(CMotionQueryList* list, float target);

// Keep the entries whose tested value equals value; the last entry takes a
// removed one's place, so order is not kept. Motion flags are bits 0-1, and
// value 2 keeps everything.
void filterMotionsByTagA(CMotionQueryList* list, int32_t value);
void filterMotionsByTagB(CMotionQueryList* list, int32_t value);
void filterMotionsByMotionFlags(CMotionQueryList* list, const CMotionSet* motionSet, int32_t value);

// Sorts by rate, ascending, and keeps the entries from the one nearest low to
// the one nearest high; none when the high one comes first.
void sortAndTrimByRate(CMotionQueryList* list, float low, float high);
