/*
 * Turns the scripts' flat list of gather animations into a record for one player scale, where each
 * unit has a run of attempts and a map of angle groups, and offers that record to jobs and Lua.
 * The job's shape check covers buffer sizes; its contents check covers the maps, the library's
 * limits and the room left. The kernel then copies the held record to the output and builds into
 * it. The build's array writes test no bounds themselves, so they rest on those checks.
 */
#include "game/fielding/gather/CGatherUnitJobData.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cstdio>

const int32_t CGatherUnitJobData::kFetchSize = int32_t(sizeof(CGatherUnitJobData));

// Truncates toward zero: 45.2 and 45.9 share key 45, -45.9 gives -45, and anything between -1 and
// 1 gives 0. The pass through int16_t keeps keys within 16 bits, so none can equal kGatherNoAngle.
// checkGatherLibrary and formGroups both use this key, so their counts per angle agree.
int32_t gatherAngleKey(float rotationAngle)
{
    return int32_t(int16_t(int32_t(rotationAngle)));
}

// animName is declared before animUName and so is initialised first; swapping the declarations
// would copy an id not yet set.
CGatherAnimationJobData::CGatherAnimationJobData()
    : animName(paPermanentNames::idOf("Uninitialised")), animUName(animName)
{
}

// The pointer leads into this record's own map, so it must not be kept across a build, which
// empties the units. Null when the name has no unit.
const CGatherUnitEntry* CGatherUnitJobData::findUnit(uint32_t name) const
{
    const CGatherUnitEntrySlot* slot = units.find(name);
    return slot ? &slot->entry : nullptr;
}

// The outer map is checked before the loop walks it to reach the inner maps. Counts are left to
// fits(), so a record can pass here and still hold runs beyond its attempts.
bool CGatherUnitJobData::mapsAreSound() const
{
    if (!units.isSound())
        return false;
    for (const CGatherUnitEntrySlot& slot : units)
        if (!slot.entry.angleGroups.isSound())
            return false;
    return true;
}

bool CGatherUnitJobData::fits() const
{
    if (attemptCount < 0 || attemptCount > kGatherMaxAttempts || !mapsAreSound())
        return false;
    for (const CGatherUnitEntrySlot& slot : units) {
        const CGatherUnitEntry& e = slot.entry;
        // The int16_t fields are added as int, so the sum cannot wrap. With 70 attempts held, a
        // run starting at 60 may have 10 attempts; 11 would end at 71 and fail.
        if (e.firstAttempt < 0 || e.attemptCount < 0 || e.firstAttempt + e.attemptCount > attemptCount)
            return false;
        for (const CGatherAngleGroup& g : e.angleGroups)
            if (g.animNameCount < 0 || g.animNameCount > kGatherMaxGroupAnimations)
                return false;
    }
    return true;
}

namespace {

// The inner maps go first because they are reached by walking the outer one. attemptCount is left
// alone, which is why a build adds after the attempts already held.
void clearUnits(CGatherUnitEntries* units)
{
    for (CGatherUnitEntrySlot& slot : *units)
        slot.entry.angleGroups.clear();
    units->clear();
}

// Relies on a unit's animations being adjacent, since an entry stores just a start and a count.
// With 40 attempts held, a first unit of 3 animations gets places 40 to 42 and the next unit
// starts at 43. data->scale must be set beforehand.
void appendAttempts(const CGatherAnimationJobData* animations, int32_t count, const CGatherUnitsMap& settings,
                    CGatherUnitJobData* data)
{
    for (int32_t i = 0; i < count; ++i) {
        const CGatherAnimationJobData& a = animations[i];
        bool found = false;
        const int32_t index = data->units.insert(a.animUName, &found);
        CGatherUnitEntry& entry = data->units.slotAt(index).entry;
        if (!found) {
            // The slot's name lies outside the entry, so this reset keeps the map's key while
            // clearing the count and groups.
            entry = CGatherUnitEntry();
            entry.firstAttempt = int16_t(data->attemptCount);
            // The settings are copied, so later changes to the units map show after the next
            // build. A unit missing from the map keeps zeros.
            const CGatherUnitSlot* unit = settings.find(a.animUName);
            if (unit)
                entry.settings = unit->unit;
        }
        CGatherAttempt& t = data->attempts[data->attemptCount++];
        // Clears whatever the place held before; celebrateBranchFrame, which has no source in the
        // animation, stays 0.
        t = CGatherAttempt();
        // unitIndex counts within the unit, animationId within the list. With 40 attempts held,
        // the list's fifth animation, second of its unit, gets unitIndex 1, animationId 4 and
        // place 44.
        t.unitIndex = uint16_t(entry.attemptCount++);
        t.animationId = i;
        t.animName = a.animName;
        t.inSpeed = a.inSpeed;
        t.originFacing = a.originFacing;
        t.rotationAngle = a.rotationAngle;
        t.restrictBallAngle = a.restrictBallAngle;
        t.restrictBallAngleSet = a.restrictBallAngleSet;
        // A hand of -1 is stored as 65535.
        t.hand = uint16_t(uint32_t(a.hand) & 0xFFFFu);
        t.eventFrame = a.eventFrame;
        t.throwBranchFrame = a.throwBranchFrame;
        t.turnBranchFrame = a.turnBranchFrame;
        // Of the copied values just this position is scaled: a height of 1.5 at scale 1.2 becomes
        // 1.8.
        t.interceptPosition = vec3(a.jointPosition.x * data->scale, a.jointPosition.y * data->scale,
                                   a.jointPosition.z * data->scale);
    }
}

// Searches the unit's own run, so the same name in another unit is not matched. If a name occurs
// twice in the run, the earlier attempt answers for both.
const CGatherAttempt* firstAttemptNamed(const CGatherUnitJobData& data, const CGatherUnitEntry& entry, uint32_t name)
{
    for (int32_t i = 0; i < entry.attemptCount; ++i) {
        const CGatherAttempt& t = data.attempts[entry.firstAttempt + i];
        if (t.animName == name)
            return &t;
    }
    return nullptr;
}

// Works in two passes per unit, because the heights need the finished name lists. Attempts with
// key 0 stay in the unit's run but join no group.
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
                // The reset above put kGatherNoAngle in the key field, so the key must be written
                // back for the slot to match its angle.
                g.angle = angle;
            }
            // Stays within the three names because checkGatherLibrary has limited each angle
            // beforehand.
            g.animNames[g.animNameCount++] = t.animName;
        }
        for (CGatherAngleGroup& g : entry.angleGroups) {
            // These extremes let the first height replace both. A group gets its first name when
            // it is created, so the loop below runs at least once. Heights 0.4, 0.5 and 1.0 give a
            // middle of 0.7, halfway between the extremes rather than their average.
            float lo = 3.4028235e38f;
            float hi = -3.4028235e38f;
            for (int32_t n = 0; n < g.animNameCount; ++n) {
                // Not null here: the group's names came from this same run in the first pass.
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

// The order matters: old runs are dropped, attempts fill the new ones, and the groups read the
// scaled heights. Attempts from earlier builds keep their places but belong to no unit.
// attemptCount plus animationCount must not exceed kGatherMaxAttempts.
void buildGatherUnitJobData(const CGatherAnimationJobData* animations, int32_t animationCount,
                            const CGatherUnitsMap& units, CGatherUnitJobData* data)
{
    clearUnits(&data->units);
    appendAttempts(animations, animationCount, units, data);
    formGroups(data);
}

// Walks the list as the build would, without writing a record, and stops at the first misfit.
// Units need no count of their own, as each must be in the units map, whose capacity equals that
// of the record's map. Room after attempts already held is judged by unitJobContents.
bool checkGatherLibrary(const CGatherAnimationJobData* animations, int32_t animationCount,
                        const CGatherUnitsMap& units, char* message, int32_t messageSize)
{
    // This also bounds seen[], which takes at most one entry per animation.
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
        // For units run, run, dive, run, the second run matches the latest entry, dive opens a new
        // one, and the last run is found further back and refused.
        if (seenCount == 0 || seen[seenCount - 1] != a.animUName) {
            for (int32_t s = 0; s < seenCount; ++s)
                if (seen[s] == a.animUName) {
                    snprintf(message, size_t(messageSize),
                             "gather animation '%s' of unit '%s' does not follow the unit's other animations", anim,
                             unit);
                    return false;
                }
            seen[seenCount++] = a.animUName;
            // The angle limits apply per unit, so a new run starts its tally afresh.
            angleCount = 0;
        }
        const int32_t angle = gatherAngleKey(a.rotationAngle);
        if (angle == 0)
            continue;
        int32_t g = 0;
        while (g < angleCount && angles[g] != angle)
            ++g;
        if (g == angleCount) {
            // Tested before the write: a tenth angle is taken, an eleventh refused.
            if (angleCount == kGatherMaxAngleGroups) {
                snprintf(message, size_t(messageSize), "gather unit '%s' has more than %d angles (at '%s')", unit,
                         kGatherMaxAngleGroups, anim);
                return false;
            }
            angles[angleCount] = angle;
            perAngle[angleCount++] = 0;
        }
        // Animations at 30.1, 30.5 and 30.9 fill key 30, so one at 30.7 is refused, while -30.7
        // counts under -30.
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

// The casts in unitJobContents and the kernel depend on these sizes. An empty list may come
// without data. At 64 bytes each, 640 bytes are ten animations, 650 leave a remainder and are
// refused, and 4480 are the most.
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
    // Both maps are tested before use: checkGatherLibrary looks names up in this one, and the
    // kernel walks the record's maps to empty them.
    if (!units.isSound())
        return a.fault()->set("%s: the units map's words are not those of a units map", a.jobName());
    if (!data.mapsAreSound()) // the job empties its units, whatever they held
        return a.fault()->set("%s: the unit job data's maps are not those of its record", a.jobName());
    char message[160];
    if (!checkGatherLibrary(animations, count, units, message, int32_t(sizeof(message))))
        return a.fault()->set("%s: %s", a.jobName(), message);
    // count is at most 70 here, so the subtraction cannot go negative. With 20 animations, 50 held
    // attempts pass and 51 do not.
    if (data.attemptCount < 0 || data.attemptCount > kGatherMaxAttempts - count)
        return a.fault()->set("%s: the unit job data holds %d attempts, no room for %d more", a.jobName(),
                              data.attemptCount, count);
    return true;
}

void unitJobKernel(const paKernelArgs& a)
{
    // The copy must come first: the build reads scale and attemptCount from the output record and
    // appends after the attempts it holds.
    paKernelArgs::copyOver(a.in(2), a.out(0));
    const CJobBuffer& list = a.in(0);
    buildGatherUnitJobData(static_cast<const CGatherAnimationJobData*>(list.data),
                           list.size / int32_t(sizeof(CGatherAnimationJobData)),
                           *static_cast<const CGatherUnitsMap*>(a.in(1).data),
                           static_cast<CGatherUnitJobData*>(a.out(0).data));
}

paJobType g_gatherUnitJobType = paKernelJobType<unitJobShape, unitJobContents, unitJobKernel>(kUnitJobName);

} // namespace

const paJobType& gatherUnitJobType()
{
    return g_gatherUnitJobType;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CGatherRotationMethodClassInfo;
paLuaClassInfo g_CGatherStateClassInfo;
paLuaClassInfo g_CGatherAttemptClassInfo;
paLuaClassInfo g_CGatherUnitJobDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherUnitJobData, g_CGatherUnitJobDataRegistration);

namespace {

// A name's position is its enumerator's value, so the order must follow CGatherRotationMethod. The
// registration passes the length 3 by hand.
const char* const kRotationMethodNames[] = {"RotateNone", "RotateToBallDirectionReverse", "RotateToPlayerFacing"};
const char* const kGatherStateNames[kGatherStateCount] = {"Catching", "Chasing",  "Approaching", "Intercepting",
                                                          "Standing", "Waiting", "Boundary"};

// Presence comes from the flag, not the number, so a limit of 0 degrees differs from no limit.
paLuaOptional<float> attemptRestrictBallAngle(const CGatherAttempt& t)
{
    return {t.restrictBallAngle, t.restrictBallAngleSet != 0};
}
void setAttemptRestrictBallAngle(CGatherAttempt& t, paLuaOptional<float> angle)
{
    t.restrictBallAngle = angle.present ? angle.value : 0.0f;
    t.restrictBallAngleSet = angle.present ? 1 : 0;
}
paLuaOptional<const char*> attemptName(const CGatherAttempt& t)
{
    return {paPermanentNames::textOf(t.animName), t.animName != 0};
}
void setAttemptName(CGatherAttempt& t, lua_State* L, paLuaOptional<const char*> name)
{
    t.animName = name.present ? paPermanentNames::luaIdOf(L, name.value) : 0;
}

// Expects the table on top of the stack. The pushed value moves it to -2, and lua_setfield pops
// the value, leaving the table on top again.
void setGatherUnitNumber(lua_State* L, const char* key, float value)
{
    lua_pushnumber(L, lua_Number(value));
    lua_setfield(L, -2, key);
}
void setGatherUnitFlag(lua_State* L, const char* key, uint8_t value)
{
    lua_pushboolean(L, value != 0);
    lua_setfield(L, -2, key);
}

// A new table per unit; an attempt's name shows once (the unit's last attempt
// of that name).
paLuaPushed unitJobDataUnits(const CGatherUnitJobData& data, lua_State* L)
{
    // luaL_error does not return, so the loops below run with counts that fit their arrays.
    if (!data.fits())
        luaL_error(L, "CGatherUnitJobData:getUnits: the record holds a count beyond its lists");
    lua_createtable(L, 0, data.units.getCount());
    for (const CGatherUnitEntrySlot& slot : data.units) {
        const CGatherUnitEntry& e = slot.entry;
        const CGatherAnimationUnitJobData& u = e.settings;
        // Nine fields: four numbers, the rotation method, three flags and the attempts. Priorities
        // and requiredInputs are not among them.
        lua_createtable(L, 0, 9);
        setGatherUnitNumber(L, "minBallSpeed", u.minBallSpeed);
        setGatherUnitNumber(L, "minimumDistanceFromAStump", u.minimumDistanceFromAStump);
        setGatherUnitNumber(L, "maximumDistanceFromTargetStump", u.maximumDistanceFromTargetStump);
        setGatherUnitNumber(L, "maximumDistanceToStart", u.maximumDistanceToStart);
        luaPushEnumerator(L, &g_CGatherRotationMethodClassInfo, &u.rotationMethod);
        lua_setfield(L, -2, "rotationMethod");
        setGatherUnitFlag(L, "disallowIfBatsmenSafe", u.disallowIfBatsmenSafe);
        setGatherUnitFlag(L, "disallowIfBallDead", u.disallowIfBallDead);
        setGatherUnitFlag(L, "isDive", u.isDive);
        lua_createtable(L, 0, e.attemptCount);
        for (int32_t i = 0; i < e.attemptCount; ++i) {
            const CGatherAttempt& t = data.attempts[e.firstAttempt + i];
            lua_pushstring(L, paPermanentNames::textOf(t.animName));
            g_CGatherAttemptClassInfo.push(L, &g_CGatherAttemptClassInfo, &t);
            lua_rawset(L, -3);
        }
        lua_setfield(L, -2, "attempts");
        // Storing the attempts left the unit's table on top; this moves it into the outer table,
        // which alone remains to be returned.
        lua_setfield(L, -2, paPermanentNames::textOf(slot.name));
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCGatherUnitJobData(paLuaTableScope& scope)
{
    luaAddEnum(scope.state(), &g_CGatherRotationMethodClassInfo, "CGatherRotationMethod", kRotationMethodNames, 3);
    luaAddEnum(scope.state(), &g_CGatherStateClassInfo, "CGatherState", kGatherStateNames, kGatherStateCount);
    using A = CGatherAttempt;
    luaBeginValueClass<A>(scope, "CGatherAttempt")
        .defaultConstructed()
        .field("interceptPosition", &A::interceptPosition)
        .field("originFacing", &A::originFacing)
        .field("rotationAngle", &A::rotationAngle)
        .property("restrictBallAngle", &attemptRestrictBallAngle, &setAttemptRestrictBallAngle)
        .field("inSpeed", &A::inSpeed)
        .field("eventFrame", &A::eventFrame)
        .field("throwBranchFrame", &A::throwBranchFrame)
        .field("turnBranchFrame", &A::turnBranchFrame)
        .field("celebrateBranchFrame", &A::celebrateBranchFrame)
        .field("animationId", &A::animationId)
        .field("hand", &A::hand)
        .field("unitIndex", &A::unitIndex)
        .property("animName", &attemptName, &setAttemptName)
        .assignment("copy");
    // Scripts can write scale, but the build reads it, so it must be set before the job runs; a
    // later change does not move attempts already built.
    luaBeginClass<CGatherUnitJobData>(scope, "CGatherUnitJobData")
        .field("scale", &CGatherUnitJobData::scale)
        .method("getUnits", &unitJobDataUnits)
        .fetchSize();
}
