/*
 * Chooses animation clips whose key value, speed, rate or out velocity lies closest to a wanted
 * number. A CMotionQueryList carries the state: collectNearestMotions appends to it, the filters
 * and sortAndTrimByRate shrink it in place, and the index functions return a position in it.
 * Positions go stale once a filter or the sort has run, since both move entries. Rates and
 * projected out velocities are worked out on first need and kept in the entry behind a valid flag.
 * findNearestSpeedMotion gives the answer of collecting and then choosing by speed, but without a
 * list.
 */
#include "engine/animation/motion/paMotionQuery.h"

#include "engine/core/containers/paSort.h"
#include "engine/core/math/paElementary.h"

#include <cmath>
#include <utility>

namespace {

// A count above 16 is read as 16, so the loops that use this stay inside the entries array.
int32_t queryCount(const CMotionQueryList* list)
{
    return list->count < CMotionQueryList::kCapacity ? list->count : CMotionQueryList::kCapacity;
}

// Entry 0 first; a later entry replaces the best only when strictly nearer.
template <class Value>
int32_t nearestIndex(int32_t count, float target, Value value)
{
    int32_t best = 0;
    // With one entry or none, value is not called: nothing is read from an empty list, and a lone
    // entry's rate is not worked out. As 0 is also the answer for an empty list, the caller has to
    // look at the count before using it.
    if (count < 2)
        return best;
    float bestDistance = std::fabs(value(0) - target);
    for (int32_t i = 1; i < count; ++i) {
        const float distance = std::fabs(value(i) - target);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

template <class Keep>
void filterQuery(CMotionQueryList* list, Keep keep)
{
    int32_t count = queryCount(list);
    // i stays put after a removal because the entry moved in from the end is still untested. With
    // A B C D and only A and D wanted, D replaces B and is tested at index 1, then C is dropped,
    // leaving A D.
    for (int32_t i = 0; i < count;) {
        if (keep(list->entries[i])) {
            ++i;
        } else {
            list->entries[i] = list->entries[count - 1];
            --count;
        }
    }
    list->count = count;
}

// Reads rate without looking at rateValid, so sortAndTrimByRate fills in each entry's rate before
// it sorts.
int compareByRate(const void* a, const void* b, void*)
{
    const float ra = static_cast<const CMotionQueryEntry*>(a)->rate;
    const float rb = static_cast<const CMotionQueryEntry*>(b)->rate;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void swapQueryEntries(void* a, void* b, int32_t)
{
    std::swap(*static_cast<CMotionQueryEntry*>(a), *static_cast<CMotionQueryEntry*>(b));
}

// (-sin k, cos k) of the entry's key value, as stored.
void keyDirection(const CMotionQueryEntry* entry, float* x, float* z)
{
    float s, c;
    paSinCos(float(entry->entry->keyValue), &s, &c);
    *x = -s;
    *z = c;
}

// The key value of the unit's entries nearest target (the earliest wins a
// tie); the unit has at least one entry.
float nearestKeyValue(const CAnimUnitEntry* entries, int32_t count, float target)
{
    float best = float(entries[0].keyValue);
    // The distance is a plain difference with no wrap-around, so target has to be given in the
    // same range as the stored key values.
    for (int32_t i = 1; i < count; ++i) {
        const float key = float(entries[i].keyValue);
        if (std::fabs(key - target) < std::fabs(best - target))
            best = key;
    }
    return best;
}

} // namespace

void collectNearestMotions(const CAnimUnits* units, const CAnimUnit* unit, const CMotionSet* motionSet, float scale,
                           float target, CMotionQueryList* list)
{
    (void)units;
    const int32_t entries = unit->getEntryCount();
    if (entries <= 0)
        return;
    const float best = nearestKeyValue(unit->getEntries(), entries, target);
    // The limit is for the whole list, not for this call: entries already present count towards
    // it.
    const int32_t capacity = list->capacity < CMotionQueryList::kCapacity ? list->capacity
                                                                          : CMotionQueryList::kCapacity;
    for (int32_t i = 0; i < entries && list->count < capacity; ++i) {
        const CAnimUnitEntry& entry = unit->getEntry(i);
        // Exact comparison works here because best is itself one of these key values after the
        // same conversion to float.
        if (float(entry.keyValue) != best)
            continue;
        // An entry whose clip has no motion record here cannot be chosen.
        const CAnimationMotion* motion = motionSet->getMotion(entry.motionIndex);
        if (!motion)
            continue;
        // The two zeros at the end mark both cached projections as not yet computed. The list
        // keeps the addresses of the unit's entry and of the motion record, so both must outlive
        // it.
        list->entries[list->count++] = {&entry, motion, 0, scale, 0.0f, 0.0f, 0.0f, 0, 0};
    }
}

bool findNearestSpeedMotion(const CAnimUnit* unit, const CMotionSet* motionSet, float target, float match,
                            const CAnimUnitEntry** entry, const CAnimationMotion** motion)
{
    const int32_t count = unit->getEntryCount();
    if (count <= 0)
        return false;
    // The entries collectNearestMotions would list, in its order and up to
    // its capacity, each compared as it comes instead of stored first.
    const CAnimUnitEntry* entries = unit->getEntries();
    const float key = nearestKeyValue(entries, count, target);
    // Counts the entries a list would have held, losers included, so the search stops at the same
    // sixteenth entry. Zero also marks the first candidate, which is taken without a look at
    // bestDistance. When it stays zero, *entry and *motion are left untouched.
    int32_t listed = 0;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < count && listed < CMotionQueryList::kCapacity; ++i) {
        const CAnimUnitEntry& e = entries[i];
        if (float(e.keyValue) != key)
            continue;
        const CAnimationMotion* m = motionSet->getMotion(e.motionIndex);
        if (!m)
            continue;
        const float distance = std::fabs(e.getSpeed() - match);
        if (listed == 0 || distance < bestDistance) {
            *entry = &e;
            *motion = m;
            bestDistance = distance;
        }
        ++listed;
    }
    return listed > 0;
}

float computeProjectedOutVelocity(CMotionQueryEntry* entry)
{
    float x, z;
    keyDirection(entry, &x, &z);
    const CAnimationMotion* m = entry->motion;
    // Dot product of the scaled out velocity with the key direction. A key value of 0 gives the
    // direction (0, 1), so only outVelocityZ times the scale remains.
    entry->projectedOutVelocity = m->outVelocityX * entry->scale * x + m->outVelocityZ * entry->scale * z;
    entry->outVelocityValid = 1;
    return entry->projectedOutVelocity;
}

float computeFacingRelativeRate(CMotionQueryEntry* entry)
{
    float x, z;
    keyDirection(entry, &x, &z);
    const CAnimationMotion* m = entry->motion;
    entry->projectedEndMovement = m->endMovementX * entry->scale * x + m->endMovementZ * entry->scale * z;
    // The divisor is the clip's length at 30 frames to one unit of time: 90 frames make 3, so a
    // projected movement of 6 gives a rate of 2.
    entry->rate = entry->projectedEndMovement / (float(m->frames) * 0.033333335f);
    entry->rateValid = 1;
    return entry->rate;
}

float getFacingRelativeRate(CMotionQueryEntry* entry)
{
    // A valid rate is not refreshed, so code that changes the entry's scale or motion afterwards
    // must clear rateValid.
    return entry->rateValid ? entry->rate : computeFacingRelativeRate(entry);
}

int32_t findNearestRateIndex(CMotionQueryList* list, float target)
{
    return nearestIndex(queryCount(list), target, [list](int32_t i) { return getFacingRelativeRate(&list->entries[i]); });
}

int32_t findNearestSpeedIndex(const CMotionQueryList* list, float target)
{
    return nearestIndex(queryCount(list), target, [list](int32_t i) { return list->entries[i].entry->getSpeed(); });
}

int32_t findClosestMotionIndex(const CMotionQueryList* list, float target)
{
    return nearestIndex(queryCount(list), target, [list](int32_t i) { return list->entries[i].entry->value; });
}

int32_t findNearestOutVelocityIndex(CMotionQueryList* list, float target)
{
    return nearestIndex(queryCount(list), target, [list](int32_t i) {
        CMotionQueryEntry* e = &list->entries[i];
        return e->outVelocityValid ? e->projectedOutVelocity : computeProjectedOutVelocity(e);
    });
}

void filterMotionsByTagA(CMotionQueryList* list, int32_t value)
{
    filterQuery(list, [value](const CMotionQueryEntry& e) { return e.entry->tagA == value; });
}

void filterMotionsByTagB(CMotionQueryList* list, int32_t value)
{
    filterQuery(list, [value](const CMotionQueryEntry& e) { return e.entry->tagB == value; });
}

void filterMotionsByMotionFlags(CMotionQueryList* list, const CMotionSet* motionSet, int32_t value)
{
    (void)motionSet;
    if (value == 2)
        return;
    // Bits above the lowest two play no part: flags of 5 give 1 and match value 1. A value outside
    // 0 to 3 matches nothing and empties the list.
    filterQuery(list, [value](const CMotionQueryEntry& e) { return (e.motion->flags & 3) == value; });
}

void sortAndTrimByRate(CMotionQueryList* list, float low, float high)
{
    const int32_t count = queryCount(list);
    if (count <= 0) {
        list->count = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        getFacingRelativeRate(&list->entries[i]);
    quickSort(list->entries, count, int32_t(sizeof(CMotionQueryEntry)), &compareByRate, &swapQueryEntries, nullptr);
    // Both positions refer to the sorted order, so they are looked up after the sort. With rates
    // 1, 2, 4, 7, low 2 and high 5, i1 is 1 and i2 is 2; rates 2 and 4 move to the front and the
    // count becomes 2.
    const int32_t i1 = findNearestRateIndex(list, low);
    const int32_t i2 = findNearestRateIndex(list, high);
    if (i2 >= i1 && i1 > 0)
        for (int32_t i = i1; i <= i2; ++i)
            list->entries[i - i1] = list->entries[i];
    const int32_t kept = i2 - i1 + 1;
    list->count = kept > 0 ? kept : 0;
}
