/*
 * Holds the library of gather units and animations, builds per-scale records from it on jobs, and
 * binds both to Lua. Scripts fill the library, then begin starts one job per scale key, update
 * samples one animation's footprint per call, and end waits for the jobs. The jobs read the
 * library in place, so m_building bars changes between begin and end. The C++ methods stop the
 * program on misuse; the Lua wrappers test the same conditions first and raise script errors
 * instead. Script handles carry a name or index plus a generation, which are looked up again at
 * each use.
 */
#include "game/fielding/gather/CGatherService.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "game/fielding/input/EFieldingInput.h"
#include "game/players/field/CBoundaryConfig.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

struct GroundedPoints {
    vec2 points[CGatherService::kMaxGroundedPoints];
    int32_t count = 0;
};

// The callback that sampleJoints gets, with a GroundedPoints as its context. A point counts as
// grounded when its height y is below 0.15; it is then flattened to (x, z). Once 2048 points are
// held, further ones are dropped without a sign, so the array cannot overrun.
void collectGrounded(void* context, const vec3& p)
{
    auto* list = static_cast<GroundedPoints*>(context);
    if (p.y < CGatherService::kGroundedHeight && list->count < CGatherService::kMaxGroundedPoints)
        list->points[list->count++] = vec2(p.x, p.z);
}

} // namespace

// With no points the outline stays empty; otherwise it always has 36 entries, and one input point
// may fill several of them. A single point gives a radius of 0, so all 36 probes fall on it and
// the outline is 36 copies of that point.
void buildGatherFootprint(const vec2* points, int32_t n, CGatherGroundedFootprint* out)
{
    out->count = 0;
    if (n <= 0)
        return;
    vec2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        centre = centre + points[i];
    centre = vec2(centre.x / float(n), centre.y / float(n));
    float radius = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float d = distance2(points[i], centre);
        radius = d > radius ? d : radius;
    }
    for (int32_t k = 0; k < CGatherGroundedFootprint::kCapacity; ++k) {
        // k runs from 0 to 35, so the probes stand at 0, 10 and so on to 350 degrees, and none
        // repeats the first.
        const vec2 probe = centre + rotateByAngle2(vec2(radius, 0.0f), float(10 * k));
        int32_t best = 0;
        float bestDistance = distance2(points[0], probe);
        for (int32_t i = 1; i < n; ++i) {
            const float d = distance2(points[i], probe);
            // The strict comparison keeps the lowest index on a tie, so the same points in the
            // same order give the same outline.
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        out->points[out->count++] = points[best];
    }
}

CGatherService::CGatherService(CJobManager* jobs) : m_jobManager(jobs) {}

CGatherService::~CGatherService()
{
    // The jobs hold raw pointers to the scale records, so they must be waited for before
    // releaseScales frees what they write to.
    endCreateAnimUnitData();
    releaseScales();
}

void CGatherService::releaseScales()
{
    // Scripts may still hold pointers to these records. Each is forgotten while its address is
    // still valid, before the release below.
    for (const auto& slot : m_scales)
        luaForgetObjectPointer(&g_CGatherUnitJobDataClassInfo, slot.record); // a script's record is dead
    m_scales.releaseAll();
}

void CGatherService::initialise()
{
    // The jobs read the units, the animations and the scale records that this method empties.
    if (m_building)
        paFatal("CGatherService: initialise while the unit jobs run");
    m_units.clear();
    m_animations.clear();
    releaseScales();
    m_joints.clear();
    // Handles made before this point carry the old number, so unitOf and animationOf refuse them
    // even if the same name or index is filled again.
    ++m_generation;
}

bool CGatherService::hasUnitRoom(uint32_t name) const
{
    // A name already in the library has room even when the library is full, because
    // createAnimationUnit reuses its slot.
    return m_units.find(name) || m_units.getCount() < kGatherMaxUnits;
}

CGatherAnimationUnitJobData* CGatherService::createAnimationUnit(uint32_t name)
{
    if (m_building)
        paFatal("CGatherService: a unit created while the unit jobs run");
    bool found = false;
    CGatherUnitSlot& slot = m_units.slotAt(m_units.insert(name, &found)); // a 12th name stops here
    // The slot may be one that an earlier call filled, so it is reset here in both cases. Fields
    // set under the same name before do not carry over.
    slot.unit = CGatherAnimationUnitJobData();
    return &slot.unit;
}

CGatherAnimationUnitJobData* CGatherService::findUnit(uint32_t name) const
{
    CGatherUnitSlot* slot = m_units.find(name);
    return slot ? &slot->unit : nullptr;
}

int32_t CGatherService::createAnimation()
{
    if (m_building)
        paFatal("CGatherService: an animation created while the unit jobs run");
    // Adding an animation can move the whole array, so a pointer from an earlier call may dangle
    // afterwards. That is why callers get an index.
    CGatherAnimationJobData* a = m_animations.pushBack();
    *a = CGatherAnimationJobData();
    return m_animations.getCount() - 1;
}

CGatherAnimationJobData* CGatherService::getAnimation(int32_t index) const
{
    // The pointer holds only until the next createAnimation or initialise; keep the index instead.
    return index >= 0 && index < m_animations.getCount() ? &m_animations[index] : nullptr;
}

// Changes nothing, so the Lua wrapper can call it to get the fault as text before
// beginCreateAnimUnitData, which treats the same fault as fatal.
bool CGatherService::checkBegin(const float* scales, int32_t scaleCount, char* message, int32_t messageSize,
                                int32_t* keyCount) const
{
    if (m_building) {
        snprintf(message, size_t(messageSize), "the gather unit jobs of an earlier build still run");
        return false;
    }
    if (!checkGatherLibrary(m_animations.getData(), m_animations.getCount(), m_units, message, messageSize))
        return false;
    // Only keys not yet held count against the limit of 34: with 30 held, four new ones pass and
    // five are refused, while any number of repeats cost nothing.
    const int32_t added = m_scales.countNew(scales, scaleCount);
    if (m_scales.getCount() + added > kMaxScales) {
        snprintf(message, size_t(messageSize), "more than %d gather scales", kMaxScales);
        return false;
    }
    // The sum covers the records of earlier builds too, since a new build runs a job for every
    // record held, not just for the scales passed in.
    if (keyCount)
        *keyCount = m_scales.getCount() + added;
    return true;
}

// The order matters: check, reserve all job records, and only then touch the scale records, the
// jobs and the tables. A shortage of job records therefore returns false with the service as it
// was.
bool CGatherService::beginCreateAnimUnitData(const float* scales, int32_t scaleCount, paJobWord jobParameter,
                                             const uint32_t* jointNames, const int32_t* jointValues,
                                             int32_t jointCount)
{
    char message[200];
    int32_t keys = 0;
    if (!checkBegin(scales, scaleCount, message, int32_t(sizeof(message)), &keys))
        paFatal("CGatherService: %s", message);
    // Every unit job's record first, so that a build short of them changes nothing.
    CJob* records[kMaxScales];
    int32_t taken = 0;
    // Stops at the first refusal, so records[0] to records[taken - 1] are the ones held, and
    // exactly those are given back when there are too few.
    while (taken < keys && (records[taken] = m_jobManager->tryCreateJob()) != nullptr)
        ++taken;
    if (taken < keys) {
        for (int32_t i = 0; i < taken; ++i)
            m_jobManager->deleteJob(records[i]);
        return false;
    }
    for (int32_t i = 0; i < scaleCount; ++i) {
        bool made = false;
        CGatherUnitJobData* data = m_scales.acquire(scales[i], &made);
        // Scales that share a key share a record, and the first one's value stays. With a key of
        // scale x 10000, 1.00001 and 1.00002 both fall on 10000, so the second finds the record
        // already made.
        if (made)
            data->scale = scales[i];
    }
    // A second build starts every record afresh (keeping its scale), so that
    // the attempts are not appended after the first build's.
    for (const auto& slot : m_scales)
        slot.record->attemptCount = 0;
    // Set before the first job is pushed. From here initialise, createAnimationUnit and
    // createAnimation stop the program until endCreateAnimUnitData clears it.
    m_building = true;
    const int32_t listBytes = m_animations.getCount() * int32_t(sizeof(CGatherAnimationJobData));
    int32_t used = 0;
    for (const auto& slot : m_scales) {
        // The number of records held now equals keys, the number of jobs reserved above, so each
        // slot gets a job of its own and none is left over.
        CJob* job = records[used++];
        job->setTypeWithParam(&gatherUnitJobType(), jobParameter);
        // The job gets the address of the array itself, not a snapshot, which is why the list may
        // not grow or be emptied while the job runs.
        job->addInput(m_animations.getData(), listBytes);
        job->addInput(&m_units, int32_t(sizeof(m_units)));
        // The record is input as well as output: the job needs the scale and the zeroed attempt
        // count stored in it, and writes its results back to the same place.
        job->addInput(slot.record, CGatherUnitJobData::kFetchSize);
        job->addOutput(slot.record, CGatherUnitJobData::kFetchSize);
        m_jobManager->getDefaultJobQueue(1)->pushJob(job, 0);
        // Kept so that endCreateAnimUnitData can wait for the job and return its record.
        m_jobs[m_jobCount++] = job;
    }
    for (int32_t i = 0; i < jointCount; ++i) {
        bool found = false;
        JointSlot& slot = m_joints.slotAt(m_joints.insertIntKey(jointNames[i], &found));
        // A joint name that is already held takes the new value. Names from earlier builds stay in
        // the table, and are sampled again, until initialise clears it.
        slot.value = jointValues[i];
    }
    // Footprints of earlier builds are still in the table, so room is made for them as well as for
    // one per animation.
    m_footprints.resizeIntKeys(m_footprints.getCount() + m_animations.getCount() + 1);
    // Each build samples the footprints again from the first animation.
    m_nextAnimation = 0;
    return true;
}

// Meant to be called repeatedly until it returns true, which spreads the sampling over several
// calls. With three animations the calls return false, false, true; a fourth returns true at once
// without sampling.
bool CGatherService::updateCreateAnimUnitData(const CJointSampler& sampler)
{
    const int32_t count = m_animations.getCount();
    if (m_nextAnimation >= count)
        return true;
    const CGatherAnimationJobData& a = m_animations[m_nextAnimation];
    paGrowArray<uint32_t> joints(-1, m_joints.getCount());
    for (const JointSlot& slot : m_joints)
        *joints.pushBack() = slot.name;
    auto* grounded = new GroundedPoints(); // 16 KB: off the stack
    // The sampled frames run from the event frame to the end frame, and collectGrounded fills the
    // list during this call, so the list can be deleted below.
    sampler.sampleJoints(m_jobManager, a.animName, a.eventFrame, a.endFrame, joints.getData(), joints.getCount(),
                         &collectGrounded, grounded);
    bool found = false;
    // Footprints are keyed by animation name, so two library entries with the same animName share
    // one slot and the later entry's frames decide the outline.
    FootprintSlot& slot = m_footprints.slotAt(m_footprints.insertIntKey(a.animName, &found));
    buildGatherFootprint(grounded->points, grounded->count, &slot.footprint);
    delete grounded;
    ++m_nextAnimation;
    return m_nextAnimation == count;
}

// Does nothing harmful when no job is in flight, so the destructor can call it at any time. It
// leaves m_nextAnimation alone: finishing the jobs does not finish or restart the footprints.
void CGatherService::endCreateAnimUnitData()
{
    for (int32_t i = 0; i < m_jobCount; ++i)
        m_jobManager->deleteJob(m_jobs[i]); // waits for the job first
    m_jobCount = 0;
    // Cleared only after the last job has been waited for, since this opens the library to changes
    // again.
    m_building = false;
}

CGatherUnitJobData* CGatherService::getAnimUnitData(float scale) const
{
    // While a build runs, a job may still be writing this record. C++ callers must wait for
    // endCreateAnimUnitData themselves; the Lua wrapper checks it for them.
    return m_scales.find(scale);
}

const CGatherGroundedFootprint* CGatherService::getFootprint(uint32_t animName) const
{
    // The pointer leads into the table, which the next beginCreateAnimUnitData resizes, so it
    // should be used at once and not stored.
    FootprintSlot* slot = m_footprints.find(animName);
    return slot ? &slot->footprint : nullptr;
}

bool CGatherService::willGatherOutOfBounds(const vec2& position, const vec2& direction, const uint32_t* names,
                                           int32_t nameCount, const CBoundaryConfig& boundary) const
{
    // The angle is measured from the +y axis: a direction of (0, 1) gives 0 degrees and leaves the
    // footprint as it was sampled. The length of direction does not matter.
    const float heading = paAtan2(-direction.x, direction.y) * kRadiansToDegrees;
    for (int32_t n = 0; n < nameCount; ++n) {
        const CGatherGroundedFootprint* f = getFootprint(names[n]);
        if (!f)
            continue;
        for (int32_t i = 0; i < f->count; ++i) {
            const vec2 p = position + rotateByAngle2(f->points[i], heading);
            // One point outside settles the answer, so the rest are skipped. Only the outline's
            // points are tested, not the lines between them.
            if (!boundary.boundaryLine.containsPoint(p))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CGatherGroundedFootprintClassInfo;
paLuaClassInfo g_CGatherUnitRefClassInfo;
paLuaClassInfo g_CGatherAnimationRefClassInfo;
paLuaClassInfo g_CGatherServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherService, g_CGatherServiceRegistration);

namespace {

using GatherUnit = CGatherAnimationUnitJobData;
using GatherAnimation = CGatherAnimationJobData;
// Used both to register the handle classes and in their error messages, so scripts see one name in
// both.
const char* const kGatherUnitClass = "CGatherAnimationUnitJobData";
const char* const kGatherAnimationClass = "CGatherAnimationJobData";

// The service the handle's userdata at `index` keeps: a copy of a handle's
// bytes keeps none, and a service that ended is no longer live.
CGatherService& refService(lua_State* L, int index, const char* what)
{
    // Reads back the service that pushGatherRef attached to the userdata with luaKeepWith; the
    // slot number must agree in both places.
    luaPushKept(L, index, 1);
    void* service = lua_isuserdata(L, -1) ? luaToClassInstance(L, &g_CGatherServiceClassInfo, -1) : nullptr;
    if (!service)
        luaL_error(L, "this %s holds no live CGatherService (a copy of a handle, or its service ended)", what);
    // Pops the pushed service. The pointer stays good, because the handle on the stack still keeps
    // the service alive.
    lua_settop(L, -2);
    return *static_cast<CGatherService*>(service);
}

// Raises a Lua error where the service's own methods would stop the program, so wrappers that
// change the library call it first.
void checkLibraryChangeable(lua_State* L, const CGatherService& service, const char* what)
{
    if (service.isBuilding())
        luaL_error(L, "%s: the gather library cannot change while its unit jobs run (until endCreateAnimUnitData)",
                   what);
}

// The handle's record (self is argument 1); a Lua error once the library
// was initialised again or no longer holds it.
GatherUnit& unitOf(const CGatherUnitRef& ref, lua_State* L)
{
    CGatherService& service = refService(L, 1, kGatherUnitClass);
    // The generation is compared before the lookup, because a unit of the same name may have been
    // created since initialise, and an old handle must not reach it.
    GatherUnit* unit = ref.generation == service.libraryGeneration() ? service.findUnit(ref.name) : nullptr;
    if (!unit)
        luaL_error(L, "the gather unit '%s' is no longer in its service's library", paPermanentNames::textOf(ref.name));
    return *unit;
}
GatherUnit& changeableUnitOf(const CGatherUnitRef& ref, lua_State* L)
{
    // The handle is resolved first, so a stale one is reported as such even during a build. Reads
    // go through unitOf alone and stay allowed while the jobs run.
    GatherUnit& unit = unitOf(ref, L);
    checkLibraryChangeable(L, refService(L, 1, kGatherUnitClass), kGatherUnitClass);
    return unit;
}
GatherAnimation& animationOf(const CGatherAnimationRef& ref, lua_State* L)
{
    CGatherService& service = refService(L, 1, kGatherAnimationClass);
    // Indices start again at 0 after initialise. A handle for index 0 made in generation 0 fails
    // once the count is 1, even though a new animation 0 may exist by then.
    GatherAnimation* a = ref.generation == service.libraryGeneration() ? service.getAnimation(ref.index) : nullptr;
    if (!a)
        luaL_error(L, "gather animation %d is no longer in its service's library", int(ref.index));
    return *a;
}
GatherAnimation& changeableAnimationOf(const CGatherAnimationRef& ref, lua_State* L)
{
    GatherAnimation& a = animationOf(ref, L);
    checkLibraryChangeable(L, refService(L, 1, kGatherAnimationClass), kGatherAnimationClass);
    return a;
}

// The type of unit.*M is an lvalue reference; stripping it lets the setters take their value by
// copy.
template <class T>
using GatherMember = std::remove_cv_t<std::remove_reference_t<T>>;

// The auto return type drops the reference, so the caller gets a copy and no reference into the
// unit map outlives the call.
template <auto M>
auto unitGet(const CGatherUnitRef& ref, lua_State* L)
{
    return unitOf(ref, L).*M;
}
template <auto M>
void unitSet(CGatherUnitRef& ref, GatherMember<decltype(std::declval<GatherUnit&>().*M)> value, lua_State* L)
{
    changeableUnitOf(ref, L).*M = value;
}
template <uint8_t GatherUnit::*M>
bool unitFlag(const CGatherUnitRef& ref, lua_State* L)
{
    return unitOf(ref, L).*M != 0;
}
// Stores exactly 1 or 0, while unitFlag reads any non-zero byte as true.
template <uint8_t GatherUnit::*M>
void setUnitFlag(CGatherUnitRef& ref, bool value, lua_State* L)
{
    changeableUnitOf(ref, L).*M = value ? 1 : 0;
}
paLuaOptional<CGatherRotationMethod> unitRotation(const CGatherUnitRef& ref, lua_State* L)
{
    const int32_t method = unitOf(ref, L).rotationMethod;
    // The record holds a plain integer, so a value outside RotateNone to RotateToPlayerFacing is
    // passed on as absent, not as an enumerator that does not exist.
    return {CGatherRotationMethod(method), method >= RotateNone && method <= RotateToPlayerFacing};
}
void setUnitRotation(CGatherUnitRef& ref, CGatherRotationMethod method, lua_State* L)
{
    changeableUnitOf(ref, L).rotationMethod = method;
}
paLuaPushed unitInputs(const CGatherUnitRef& ref, lua_State* L)
{
    luaPushFieldingInputs(L, unitOf(ref, L).requiredInputs);
    return paLuaPushed{1};
}
// Adds the inputs set true; the table is read raw, so no script code runs.
void addUnitInputs(CGatherUnitRef& ref, paLuaTable inputs, lua_State* L)
{
    GatherUnit& unit = changeableUnitOf(ref, L);
    // The current inputs are passed in and added to, so assigning this property twice accumulates.
    // Only creating the unit again under its name, or initialise, starts it from nothing.
    unit.requiredInputs = luaAddFieldingInputs(L, inputs.index(), unit.requiredInputs);
}
paLuaPushed unitPriorities(const CGatherUnitRef& ref, lua_State* L)
{
    const GatherUnit& unit = unitOf(ref, L);
    lua_createtable(L, 0, kGatherStateCount);
    for (int32_t s = 0; s < kGatherStateCount; ++s) {
        // rawset takes the key and value from the top of the stack and leaves the table there, so
        // the table is the one value returned at the end.
        luaPushEnumerator(L, &g_CGatherStateClassInfo, &s);
        lua_pushinteger(L, unit.priorities[s]);
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}
// Each state the table names (raw reads) gets its value; every value is
// checked before any is stored.
void setUnitPriorities(CGatherUnitRef& ref, paLuaTable priorities, lua_State* L)
{
    GatherUnit& unit = changeableUnitOf(ref, L);
    int8_t read[kGatherStateCount];
    // Starts from the current priorities, so states the table leaves out keep theirs. Errors below
    // leave this local copy behind and the unit untouched.
    memcpy(read, unit.priorities, sizeof read);
    for (int32_t s = 0; s < kGatherStateCount; ++s) {
        luaPushEnumerator(L, &g_CGatherStateClassInfo, &s);
        lua_rawget(L, priorities.index());
        if (!lua_isnil(L, -1)) {
            // 1000 lies outside the range, so a value that is no number fails the same test.
            // Written as a negated range, the test also catches NaN.
            const lua_Number p = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 1000.0;
            if (!(p >= -128.0 && p < 128.0))
                luaL_error(L, "%s: a priority is a number from -128 to 127 (state %d)", kGatherUnitClass, int(s));
            // The fraction is cut off towards zero: 3.7 becomes 3, -1.5 becomes -1, and 127.9
            // passes the test above as 127.
            read[s] = int8_t(int32_t(p));
        }
        lua_settop(L, -2);
    }
    memcpy(unit.priorities, read, sizeof read);
}

template <auto M>
auto animationGet(const CGatherAnimationRef& ref, lua_State* L)
{
    return animationOf(ref, L).*M;
}
template <auto M>
void animationSet(CGatherAnimationRef& ref, GatherMember<decltype(std::declval<GatherAnimation&>().*M)> value,
                  lua_State* L)
{
    changeableAnimationOf(ref, L).*M = value;
}
template <uint8_t GatherAnimation::*M>
int32_t animationFrame(const CGatherAnimationRef& ref, lua_State* L)
{
    return animationOf(ref, L).*M;
}
template <uint8_t GatherAnimation::*M>
void setAnimationFrame(CGatherAnimationRef& ref, paLuaRange<0, 255, "a frame is 0 to 255"> frame, lua_State* L)
{
    // The parameter type has already limited the frame to 0 to 255. Without that, the cast would
    // wrap and 256 would be stored as 0.
    changeableAnimationOf(ref, L).*M = uint8_t(frame.value);
}
template <uint32_t GatherAnimation::*M>
const char* animationName(const CGatherAnimationRef& ref, lua_State* L)
{
    return paPermanentNames::textOf(animationOf(ref, L).*M);
}
template <uint32_t GatherAnimation::*M>
void setAnimationName(CGatherAnimationRef& ref, const char* name, lua_State* L)
{
    changeableAnimationOf(ref, L).*M = paPermanentNames::luaIdOf(L, name);
}
paLuaOptional<float> animationRestrictBallAngle(const CGatherAnimationRef& ref, lua_State* L)
{
    const GatherAnimation& a = animationOf(ref, L);
    // A separate flag marks whether the angle is set, because 0 is itself a valid angle and could
    // not also mean "no restriction".
    return {a.restrictBallAngle, a.restrictBallAngleSet != 0};
}
void setAnimationRestrictBallAngle(CGatherAnimationRef& ref, paLuaOptional<float> angle, lua_State* L)
{
    GatherAnimation& a = changeableAnimationOf(ref, L);
    // An absent value clears the angle along with the flag, so no old angle stays in the record.
    a.restrictBallAngle = angle.present ? angle.value : 0.0f;
    a.restrictBallAngleSet = angle.present ? 1 : 0;
}

// A handle whose userdata keeps the service (argument 1) alive.
template <class Ref>
void pushGatherRef(lua_State* L, paLuaClassInfo* info, const Ref& ref)
{
    // Callers must have the service at stack index 1, as the service methods below do with self.
    // Without the link made on the next line, refService would find no service for the handle.
    info->push(L, info, &ref);
    luaKeepWith(L, -1, 1, 1);
}

void serviceInitialise(CGatherService& service, lua_State* L)
{
    checkLibraryChangeable(L, service, "CGatherService:initialise");
    service.initialise();
}
paLuaPushed serviceCreateUnit(CGatherService& service, lua_State* L, const char* name)
{
    checkLibraryChangeable(L, service, "CGatherService:createAnimationUnit");
    const uint32_t id = paPermanentNames::luaIdOf(L, name);
    // An id of 0 is refused along with a full library. Testing here keeps createAnimationUnit from
    // reaching its fatal stop on one name too many.
    if (id == 0 || !service.hasUnitRoom(id))
        luaL_error(L, "CGatherService:createAnimationUnit: no room for gather unit '%s' (at most %d units)", name,
                   kGatherMaxUnits);
    service.createAnimationUnit(id);
    // Creating a name again resets the unit but keeps name and generation, so older handles of
    // that name stay valid and see the reset unit.
    pushGatherRef(L, &g_CGatherUnitRefClassInfo, CGatherUnitRef{id, service.libraryGeneration()});
    return paLuaPushed{1};
}
// The index (from 0) and the animation's handle.
paLuaPushed serviceCreateAnimation(CGatherService& service, lua_State* L)
{
    checkLibraryChangeable(L, service, "CGatherService:createAnimation");
    // The service's createAnimation has no limit of its own, so the script's limit is enforced
    // here.
    if (service.getAnimationCount() >= kGatherMaxAttempts)
        luaL_error(L, "CGatherService:createAnimation: at most %d gather animations fit", kGatherMaxAttempts);
    const int32_t index = service.createAnimation();
    lua_pushinteger(L, index);
    pushGatherRef(L, &g_CGatherAnimationRefClassInfo, CGatherAnimationRef{index, service.libraryGeneration()});
    return paLuaPushed{2};
}
paLuaPushed serviceGetAnimation(CGatherService& service, lua_State* L, paLuaInteger index)
{
    // The range is tested on the value as it came from Lua, before the cast to int32_t below, so a
    // large number cannot be cut down to a valid index.
    if (index.value < 0 || index.value >= service.getAnimationCount())
        luaL_error(L, "CGatherService:getAnimation: no gather animation %f (0 to %d were made)",
                   double(index.value), int(service.getAnimationCount() - 1));
    pushGatherRef(L, &g_CGatherAnimationRefClassInfo,
                  CGatherAnimationRef{int32_t(index.value), service.libraryGeneration()});
    return paLuaPushed{1};
}

// A scale whose key (scale x 10000) is a 32-bit integer.
bool gatherScaleFits(float scale)
{
    // 214748 x 10000 is 2147480000, which still fits, while 214749 x 10000 would exceed
    // 2147483647. NaN fails both comparisons.
    return scale > -214748.0f && scale < 214748.0f;
}

// (scalePool, jobParameter, joints): the pool's 4-byte scale records in pool
// order; the joint names in sorted order, so that every machine samples
// them alike.
// A sampler that cannot sample now (a pose without a live player
// animation) is the script's error, not an empty footprint.
bool serviceUpdate(CGatherService& service, lua_State* L, const CJointSampler& sampler)
{
    // Asked before the service is called, so a failed call does not move on to the next animation
    // and the script can try again.
    if (const char* reason = sampler.getUnavailableReason())
        luaL_error(L, "CGatherService.updateCreateAnimUnitData: the sampler cannot sample: %s", reason);
    return service.updateCreateAnimUnitData(sampler);
}

// Does all the checks that can raise an error before starting the build: the scales, the library,
// the free job records and the joints. The build itself then has only a shortage of job records
// left to fail on.
void serviceBegin(CGatherService& service, lua_State* L, CIdPoolBase* pool, paLuaInteger jobParameter,
                  paLuaTable joints)
{
    const char* const what = "CGatherService:beginCreateAnimUnitData";
    checkLibraryChangeable(L, service, what);
    const auto* scalePool = static_cast<const CIdPool*>(pool);
    luaCheckIdPoolRoom(L, 2, scalePool, int32_t(sizeof(float)));
    float scales[128];
    const int32_t scaleCount = scalePool->count;
    for (int32_t i = 0; i < scaleCount; ++i) {
        // Pool elements are raw bytes, so the float is copied out instead of being read through a
        // cast pointer.
        memcpy(&scales[i], scalePool->elementAt(i), sizeof(float));
        if (!gatherScaleFits(scales[i]))
            luaL_error(L, "%s: scale %f has no scale key", what, double(scales[i]));
    }
    char message[200];
    int32_t keys = 0;
    // The same check that beginCreateAnimUnitData makes. Run here, it turns what would be a fatal
    // stop into a script error with the same text.
    if (!service.checkBegin(scales, scaleCount, message, int32_t(sizeof message), &keys))
        luaL_error(L, "%s: %s", what, message);
    if (service.jobManager()->getFreeJobCount() < keys)
        luaL_error(L, "%s: %d unit jobs, but the job manager has %d free", what, int(keys),
                   int(service.jobManager()->getFreeJobCount()));
    const char* badType = nullptr;
    const int32_t jointCount = luaPushSortedKeys(L, joints.index(), &badType);
    if (jointCount == kLuaKeysBadType)
        luaL_error(L, "%s: a joint name is a string, not a %s", what, badType);
    const int keysIndex = lua_gettop(L);
    // Every joint is checked before anything is kept (a Lua error skips
    // destructors); the reads are raw, so no script code runs between.
    for (int32_t i = 1; i <= jointCount; ++i) {
        lua_rawgeti(L, keysIndex, i);
        // lua_type is used because lua_isstring also accepts numbers, and a numeric key would then
        // pass as a joint name.
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "%s: a joint name is a string, not a number", what);
        lua_rawget(L, joints.index());
        // 3e10 is beyond 32 bits, so a missing or non-numeric value fails the range test below
        // together with numbers that are too large, and NaN.
        const lua_Number v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 3e10;
        if (!(v >= -2147483648.0 && v <= 2147483647.0))
            luaL_error(L, "%s: joint %d of the sorted names needs a 32-bit number", what, int(i));
        lua_settop(L, -2);
    }
    bool started = false;
    {
        paGrowArray<uint32_t> names(-1, jointCount);
        paGrowArray<int32_t> values(-1, jointCount);
        for (int32_t i = 1; i <= jointCount; ++i) {
            lua_rawgeti(L, keysIndex, i);
            size_t length = 0;
            // The length is passed on with the text, so a name with a zero byte inside is not cut
            // short.
            const char* name = lua_tolstring(L, -1, &length);
            *names.pushBack() = paPermanentNames::luaIdOf(L, name, int32_t(length));
            lua_rawget(L, joints.index());
            *values.pushBack() = int32_t(lua_tonumber(L, -1));
            lua_settop(L, -2);
        }
        // Drops the sorted key list. The names and values are in the C++ arrays by now, so the
        // build needs nothing from the Lua stack.
        lua_settop(L, keysIndex - 1);
        started = service.beginCreateAnimUnitData(scales, scaleCount, paJobWord(jobParameter.value),
                                                  names.getData(), values.getData(), jointCount);
    } // the arrays go before a Lua error, which skips destructors
    // Another thread may take records between the count above and the build.
    if (!started)
        luaL_error(L, "%s: no free job record for %d unit jobs", what, int(keys));
}

// Scales without a record, and those with no key, answer nil; a record's
// userdata keeps the service alive (initialise still ends it).
paLuaPushed serviceUnitData(CGatherService& service, lua_State* L, float scale)
{
    if (service.isBuilding())
        luaL_error(L, "CGatherService:getAnimUnitData: the unit jobs still write the records (until "
                      "endCreateAnimUnitData)");
    // Tested before the lookup, because the service's lookup builds the key without checking that
    // the scale fits.
    CGatherUnitJobData* data = gatherScaleFits(scale) ? service.getAnimUnitData(scale) : nullptr;
    luaPushObjectPointer(L, &g_CGatherUnitJobDataClassInfo, data);
    if (data)
        luaKeepOwnerAlive(L, 1);
    return paLuaPushed{1};
}

// The names' table is walked raw (its order cannot change the answer);
// names never interned have no footprint.
bool serviceOutOfBounds(CGatherService& service, lua_State* L, vec2 position, vec2 direction, paLuaTable names,
                        const CBoundaryConfig& boundary)
{
    bool out = false;
    lua_pushnil(L);
    // The footprint names are the table's keys; the values are dropped unread. A plain list such
    // as {"a", "b"} has number keys and so names no animation.
    while (!out && lua_next(L, names.index())) {
        lua_settop(L, -2);
        // lua_tolstring turns a number key into a string in place, which would confuse the next
        // lua_next, so only true strings reach it.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // findId only looks the text up, so asking about an unknown name does not add it to
            // the permanent names.
            const uint32_t id = paPermanentNames::findId(text, int32_t(length));
            out = id != 0 && service.willGatherOutOfBounds(position, direction, &id, 1, boundary);
        }
    }
    // An early exit leaves the current key on the stack. When the table runs out, lua_next has
    // already popped it.
    if (out)
        lua_settop(L, -2);
    return out;
}

} // namespace

void luaRegisterCGatherService(paLuaTableScope& scope)
{
    // The classes that the service's methods hand out or take are registered ahead of the service
    // itself.
    luaRunClassRegistration(scope, g_CGatherUnitJobDataRegistration);
    luaRunClassRegistration(scope, g_CJointSamplerRegistration);
    luaBeginValueClass<CGatherGroundedFootprint>(scope, "CGatherGroundedFootprint")
        .defaultConstructed()
        .assignment("copy");
    using U = GatherUnit;
    // The handle is registered under the record's name, so scripts use it as if it were the unit,
    // while each property finds the real one through unitOf.
    luaBeginValueClass<CGatherUnitRef>(scope, kGatherUnitClass, 0, nullptr, false)
        .property("minBallSpeed", &unitGet<&U::minBallSpeed>, &unitSet<&U::minBallSpeed>)
        .property("minimumDistanceFromAStump", &unitGet<&U::minimumDistanceFromAStump>,
                  &unitSet<&U::minimumDistanceFromAStump>)
        .property("maximumDistanceFromTargetStump", &unitGet<&U::maximumDistanceFromTargetStump>,
                  &unitSet<&U::maximumDistanceFromTargetStump>)
        .property("maximumDistanceToStart", &unitGet<&U::maximumDistanceToStart>,
                  &unitSet<&U::maximumDistanceToStart>)
        .property("rotationMethod", &unitRotation, &setUnitRotation)
        .property("priorities", &unitPriorities, &setUnitPriorities)
        .property("disallowIfBatsmenSafe", &unitFlag<&U::disallowIfBatsmenSafe>,
                  &setUnitFlag<&U::disallowIfBatsmenSafe>)
        .property("disallowIfBallDead", &unitFlag<&U::disallowIfBallDead>, &setUnitFlag<&U::disallowIfBallDead>)
        .property("requiredInputs", &unitInputs, &addUnitInputs)
        .property("isDive", &unitFlag<&U::isDive>, &setUnitFlag<&U::isDive>);
    using A = GatherAnimation;
    luaBeginValueClass<CGatherAnimationRef>(scope, kGatherAnimationClass, 0, nullptr, false)
        .property("jointPosition", &animationGet<&A::jointPosition>, &animationSet<&A::jointPosition>)
        .property("originFacing", &animationGet<&A::originFacing>, &animationSet<&A::originFacing>)
        .property("rotationAngle", &animationGet<&A::rotationAngle>, &animationSet<&A::rotationAngle>)
        .property("restrictBallAngle", &animationRestrictBallAngle, &setAnimationRestrictBallAngle)
        .property("inSpeed", &animationGet<&A::inSpeed>, &animationSet<&A::inSpeed>)
        .property("animName", &animationName<&A::animName>, &setAnimationName<&A::animName>)
        .property("animUName", &animationName<&A::animUName>, &setAnimationName<&A::animUName>)
        .property("hand", &animationGet<&A::hand>, &animationSet<&A::hand>)
        .property("eventFrame", &animationFrame<&A::eventFrame>, &setAnimationFrame<&A::eventFrame>)
        .property("throwBranchFrame", &animationFrame<&A::throwBranchFrame>, &setAnimationFrame<&A::throwBranchFrame>)
        .property("turnBranchFrame", &animationFrame<&A::turnBranchFrame>, &setAnimationFrame<&A::turnBranchFrame>)
        .property("endFrame", &animationFrame<&A::endFrame>, &setAnimationFrame<&A::endFrame>);
    // Methods that can fail on script input are bound through the wrappers above.
    // endCreateAnimUnitData is bound directly, since it takes no arguments and can be called in
    // any state.
    luaBeginClass<CGatherService>(scope, "CGatherService")
        .ownedConstructor<CJobManager*>()
        .method("initialise", &serviceInitialise)
        .method("createAnimationUnit", &serviceCreateUnit)
        .method("createAnimation", &serviceCreateAnimation)
        .method("getAnimation", &serviceGetAnimation)
        .method("beginCreateAnimUnitData", &serviceBegin)
        .method("updateCreateAnimUnitData", &serviceUpdate)
        .method("endCreateAnimUnitData", &CGatherService::endCreateAnimUnitData)
        .method("getAnimUnitData", &serviceUnitData)
        .method("willGatherOutOfBounds", &serviceOutOfBounds);
}
