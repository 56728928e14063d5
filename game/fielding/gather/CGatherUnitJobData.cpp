#include "game/fielding/gather/CGatherUnitJobData.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/text/paPermanentNames.h"

#include <cstdio>

const int32_t CGatherUnitJobData::kFetchSize = int32_t(sizeof(CGatherUnitJobData));

int32_t gatherAngleKey(float rotationAngle)
{
    return int32_t(int16_t(int32_t(rotationAngle)));
}

CGatherAnimationJobData::CGatherAnimationJobData()
    : animName(paPermanentNames::idOf("Uninitialised")), animUName(animName)
{
}

const CGatherUnitEntry* CGatherUnitJobData::findUnit(uint32_t name) const
{
    const CGatherUnitEntrySlot* slot = units.find(name);
    return slot ? &slot->entry : nullptr;
}

namespace {

void clearUnits(CGatherUnitEntries* units)
{
    for (CGatherUnitEntrySlot& slot : *units)
        slot.entry.angleGroups.clear();
    units->clear();
}

void appendAttempts(const CGatherAnimationJobData* animations, int32_t count, const CGatherUnitsMap& settings,
                    CGatherUnitJobData* data)
{
    for (int32_t i = 0; i < count; ++i) {
        const CGatherAnimationJobData& a = animations[i];
        bool found = false;
        const int32_t index = data->units.insert(a.animUName, &found);
        CGatherUnitEntry& entry = data->units.slotAt(index).entry;
        if (!found) {
            entry = CGatherUnitEntry();
            entry.firstAttempt = int16_t(data->attemptCount);
            const CGatherUnitSlot* unit = settings.find(a.animUName);
            if (unit)
                entry.settings = unit->unit;
        }
        CGatherAttempt& t = data->attempts[data->attemptCount++];
        t = CGatherAttempt();
        t.unitIndex = uint16_t(entry.attemptCount++);
        t.animationId = i;
        t.animName = a.animName;
        t.inSpeed = a.inSpeed;
        t.originFacing = a.originFacing;
        t.rotationAngle = a.rotationAngle;
        t.restrictBallAngle = a.restrictBallAngle;
        t.restrictBallAngleSet = a.restrictBallAngleSet;
        t.hand = uint16_t(uint32_t(a.hand) & 0xFFFFu);
        t.eventFrame = a.eventFrame;
        t.throwBranchFrame = a.throwBranchFrame;
        t.turnBranchFrame = a.turnBranchFrame;
        t.interceptPosition = vec3(a.jointPosition.x * data->scale, a.jointPosition.y * data->scale,
                                   a.jointPosition.z * data->scale);
    }
}

const CGatherAttempt* firstAttemptNamed(const CGatherUnitJobData& data, const CGatherUnitEntry& entry, uint32_t name)
{
    for (int32_t i = 0; i < entry.attemptCount; ++i) {
        const CGatherAttempt& t = data.attempts[entry.firstAttempt + i];
        if (t.animName == name)
            return &t;
    }
    return nullptr;
}

void formGroups(CGatherUnitJobData* data)
{
    for (CGatherUnitEntrySlot& slot : data->units) {
        CGatherUnitEntry& entry = slot.entry;
        for (int32_t i = 0; i < entry.attemptCount; ++i) {
            const CGatherAttempt& t = data->attempts[entry.firstAttempt + i];
            const int32_t angle = gatherAngleKey(t.rotationAngle);
            if (angle == 0)
                continue;
            bool found = false;
            CGatherAngleGroup& g = entry.angleGroups.slotAt(entry.angleGroups.insert(angle, &found));
            if (!found) {
                g = CGatherAngleGroup();
                g.angle = angle;
            }
            g.animNames[g.animNameCount++] = t.animName;
        }
        for (CGatherAngleGroup& g : entry.angleGroups) {
            float lo = 3.4028235e38f;
            float hi = -3.4028235e38f;
            for (int32_t n = 0; n < g.animNameCount; ++n) {
                const CGatherAttempt* t = firstAttemptNamed(*data, entry, g.animNames[n]);
                const float h = t->interceptPosition.y;
                lo = h < lo ? h : lo;
                hi = h > hi ? h : hi;
            }
            g.minHeight = lo;
            g.maxHeight = hi;
            g.midHeight = (lo + hi) / 2.0f;
        }
    }
}

} // namespace

void buildGatherUnitJobData(const CGatherAnimationJobData* animations, int32_t animationCount,
                            const CGatherUnitsMap& units, CGatherUnitJobData* data)
{
    clearUnits(&data->units);
    appendAttempts(animations, animationCount, units, data);
    formGroups(data);
}

bool checkGatherLibrary(const CGatherAnimationJobData* animations, int32_t animationCount,
                        const CGatherUnitsMap& units, char* message, int32_t messageSize)
{
    if (animationCount > kGatherMaxAttempts) {
        snprintf(message, size_t(messageSize), "%d gather animations where at most %d fit", animationCount,
                 kGatherMaxAttempts);
        return false;
    }
    // A unit's animations form one run: a unit seen before, other than the
    // previous animation's, has been left already.
    uint32_t seen[kGatherMaxAttempts];
    int32_t seenCount = 0;
    int32_t angles[kGatherMaxAngleGroups];
    int32_t perAngle[kGatherMaxAngleGroups];
    int32_t angleCount = 0;
    for (int32_t i = 0; i < animationCount; ++i) {
        const CGatherAnimationJobData& a = animations[i];
        const char* unit = paPermanentNames::textOf(a.animUName);
        const char* anim = paPermanentNames::textOf(a.animName);
        if (!units.find(a.animUName)) {
            snprintf(message, size_t(messageSize), "gather animation '%s' names no unit ('%s')", anim, unit);
            return false;
        }
        if (seenCount == 0 || seen[seenCount - 1] != a.animUName) {
            for (int32_t s = 0; s < seenCount; ++s)
                if (seen[s] == a.animUName) {
                    snprintf(message, size_t(messageSize),
                             "gather animation '%s' of unit '%s' does not follow the unit's other animations", anim,
                             unit);
                    return false;
                }
            seen[seenCount++] = a.animUName;
            angleCount = 0;
        }
        const int32_t angle = gatherAngleKey(a.rotationAngle);
        if (angle == 0)
            continue;
        int32_t g = 0;
        while (g < angleCount && angles[g] != angle)
            ++g;
        if (g == angleCount) {
            if (angleCount == kGatherMaxAngleGroups) {
                snprintf(message, size_t(messageSize), "gather unit '%s' has more than %d angles (at '%s')", unit,
                         kGatherMaxAngleGroups, anim);
                return false;
            }
            angles[angleCount] = angle;
            perAngle[angleCount++] = 0;
        }
        if (++perAngle[g] > kGatherMaxGroupAnimations) {
            snprintf(message, size_t(messageSize), "gather unit '%s' has more than %d animations at %d degrees (at '%s')",
                     unit, kGatherMaxGroupAnimations, angle, anim);
            return false;
        }
    }
    return true;
}

namespace {

const char* const kUnitJobName = "paGatherUnitJobData_job_";

bool unitJobShape(const paKernelArgs& a)
{
    if (!a.counts(3, 1))
        return false;
    const CJobBuffer& list = a.in(0);
    constexpr int32_t kSize = int32_t(sizeof(CGatherAnimationJobData));
    if ((list.size != 0 && !list.data) || list.size < 0 || list.size % kSize != 0 ||
        list.size > kGatherMaxAttempts * kSize)
        return a.fault()->set("%s: the animation list has %d bytes, not a whole number of %d-byte animations up to %d",
                              a.jobName(), list.size, kSize, kGatherMaxAttempts);
    return a.record(a.in(1), int32_t(sizeof(CGatherUnitsMap)), "the units map") &&
           a.record(a.in(2), CGatherUnitJobData::kFetchSize, "the unit job data") &&
           a.record(a.out(0), CGatherUnitJobData::kFetchSize, "the unit job data") &&
           a.copyStep(a.in(2), a.out(0), "the unit job data");
}

// The scripts may change the library after the push: a library beyond the
// record's limits, or attempts that would not fit after those held, leave
// the record as it was.
bool unitJobContents(const paKernelArgs& a)
{
    const CJobBuffer& list = a.in(0);
    const int32_t count = list.size / int32_t(sizeof(CGatherAnimationJobData));
    const auto* animations = static_cast<const CGatherAnimationJobData*>(list.data);
    const auto& units = *static_cast<const CGatherUnitsMap*>(a.in(1).data);
    const auto& data = *static_cast<const CGatherUnitJobData*>(a.in(2).data);
    char message[160];
    if (!checkGatherLibrary(animations, count, units, message, int32_t(sizeof(message))))
        return a.fault()->set("%s: %s", a.jobName(), message);
    if (data.attemptCount < 0 || data.attemptCount > kGatherMaxAttempts - count)
        return a.fault()->set("%s: the unit job data holds %d attempts, no room for %d more", a.jobName(),
                              data.attemptCount, count);
    return true;
}

void unitJobKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    if (!a.begin(&unitJobShape, &unitJobContents))
        return;
    paKernelArgs::copyOver(a.in(2), a.out(0));
    const CJobBuffer& list = a.in(0);
    buildGatherUnitJobData(static_cast<const CGatherAnimationJobData*>(list.data),
                           list.size / int32_t(sizeof(CGatherAnimationJobData)),
                           *static_cast<const CGatherUnitsMap*>(a.in(1).data),
                           static_cast<CGatherUnitJobData*>(a.out(0).data));
}

paJobType g_gatherUnitJobType(&unitJobKernel, kUnitJobName, &paKernelJobCheck<unitJobShape, unitJobContents>);

} // namespace

const paJobType& gatherUnitJobType()
{
    return g_gatherUnitJobType;
}
