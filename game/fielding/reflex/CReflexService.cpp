/*
 * Holds the reflex settings and animations that scripts author, and turns them into fitted planes
 * and triangulations per player scale. Scripts first create planes and animations, then call
 * createPlaneData, which reserves all its jobs, makes missing records, pushes one job per held
 * scale, waits, and builds the triangulations from the finished records. Limits are tested by
 * separate methods, so that the Lua wrappers can raise an error where the C++ call would stop the
 * program. Pointers given to Lua reach into the service's own memory, so their userdata keep the
 * service alive, and animations go out as indices because their array moves.
 */
#include "game/fielding/reflex/CReflexService.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/reflex/paReflexJobs.h"
#include "game/sim/actions/CScaleInfo.h"

#include <lua.hpp>

#include <cstdio>

CReflexService::CReflexService(CJobManager* jobs) : m_jobManager(jobs) {}

CReflexService::~CReflexService()
{
    // Jobs read the settings and animations and write the plane records, so they must be finished
    // before any of that memory goes.
    waitForJobs();
    // Scripts' views of the settings, the plane data and the triangulations end with them.
    luaForgetObjectPointersIn(&m_settings, sizeof(m_settings));
    for (const auto& slot : m_planeData)
        luaForgetObjectPointersIn(slot.record, sizeof(CReflexPlaneJobData));
    for (const auto& slot : m_neighbours)
        luaForgetObjectPointersIn(slot.record, sizeof(CReflexPlaneNaturalNeighbours));
}

void CReflexService::waitForJobs()
{
    // Covers both finished jobs and ones that were reserved but not pushed. Clearing the count
    // makes a second call do nothing, so the destructor can call this after a build has already
    // done so.
    for (int32_t i = 0; i < m_jobCount; ++i)
        m_jobManager->deleteJob(m_jobs[i]); // waits for the job first
    m_jobCount = 0;
}

bool CReflexService::hasPlaneRoom(uint32_t name) const
{
    // A name already held needs no new slot. With 30 planes stored, creating one of those 30 again
    // passes, while a new name is refused.
    return m_settings.find(name) || m_settings.getCount() < kReflexMaxPlanes;
}

CReflexAnimationPlaneJobData* CReflexService::createReflexPlane(uint32_t name)
{
    bool found = false;
    CReflexPlaneSettingsSlot& slot = m_settings.slotAt(m_settings.insert(name, &found)); // a 31st name stops here
    // Assigned whether or not the name was found, so creating a plane again discards the settings
    // scripts gave it, while pointers to the slot now see the defaults.
    slot.settings = CReflexAnimationPlaneJobData();
    return &slot.settings;
}

int32_t CReflexService::createReflexAnimation()
{
    // Growing may move every animation, so a pointer from getReflexAnimation must not be held
    // across this call; the returned index stays right.
    CReflexAnimationJobData* a = m_animations.pushBack();
    *a = CReflexAnimationJobData();
    return m_animations.getCount() - 1;
}

CReflexAnimationJobData* CReflexService::getReflexAnimation(int32_t index) const
{
    // Both ends are tested because the index can come from a script's handle; an empty array gives
    // null for every index.
    return index >= 0 && index < m_animations.getCount() ? &m_animations[index] : nullptr;
}

bool CReflexService::checkCreatePlaneData(const float* scales, int32_t scaleCount, char* message,
                                          int32_t messageSize) const
{
    // Animations per plane, counted in the settings' slots.
    int32_t perPlane[CReflexPlaneSettingsMap::kSlotCount] = {};
    for (int32_t i = 0; i < m_animations.getCount(); ++i) {
        const CReflexAnimationJobData& a = m_animations[i];
        bool found = false;
        // The animation's animUName is the key of its plane; animName serves only the messages
        // here. The slot index found doubles as the index into perPlane.
        const int32_t slot = m_settings.lookup(a.animUName, &found);
        if (!found) {
            snprintf(message, size_t(messageSize), "reflex animation %d (%s) names the plane '%s', never created",
                     int(i), paPermanentNames::textOf(a.animName), paPermanentNames::textOf(a.animUName));
            return false;
        }
        // The tighter limit decides. The tenth animation on one plane makes n 10, which is within
        // the 12 attempts but over the 9 points, so the message says "more than 9 animations" and
        // blames the triangulation.
        const int32_t n = ++perPlane[slot];
        if (n > CReflexPlane::kMaxAttempts || n > CDelaunayBlender::kMaxPoints) {
            snprintf(message, size_t(messageSize),
                     "reflex plane '%s' has more than %d animations (reflex animation %d, %s): %s",
                     paPermanentNames::textOf(a.animUName), n - 1, int(i), paPermanentNames::textOf(a.animName),
                     n > CReflexPlane::kMaxAttempts ? "a plane holds 12 attempts" : "its triangulation holds 9 points");
            return false;
        }
    }
    // Scales from earlier builds count too, because their records are kept: with 30 held, a list
    // that adds 5 new keys makes 35 and is refused.
    if (m_planeData.getCount() + m_planeData.countNew(scales, scaleCount) > kMaxScales) {
        snprintf(message, size_t(messageSize), "more than %d reflex scales", kMaxScales);
        return false;
    }
    return true;
}

bool CReflexService::createPlaneData(const float* scales, int32_t scaleCount, int32_t seed)
{
    char message[200];
    if (!checkCreatePlaneData(scales, scaleCount, message, int32_t(sizeof(message))))
        paFatal("CReflexService: %s", message);
    // Every job record first, so that a manager without enough changes nothing.
    const int32_t jobCount = m_planeData.getCount() + m_planeData.countNew(scales, scaleCount);
    // Reserved before any record is acquired, which is what lets a shortage return false with the
    // scale records untouched.
    while (m_jobCount < jobCount) {
        CJob* job = m_jobManager->tryCreateJob();
        if (!job) {
            waitForJobs(); // none was pushed: each goes straight back
            return false;
        }
        m_jobs[m_jobCount++] = job;
    }
    for (int32_t i = 0; i < scaleCount; ++i) {
        bool made = false;
        // A scale whose key is already held gets its existing record back, keeping the scale value
        // it was first made with.
        CReflexPlaneJobData* data = m_planeData.acquire(scales[i], &made);
        if (made)
            data->scale = scales[i];
    }
    // The job receives a byte length, not a count, so this must stay a whole multiple of the
    // animation's size.
    const int32_t listBytes = m_animations.getCount() * int32_t(sizeof(CReflexAnimationJobData));
    int32_t next = 0;
    // Every held scale is refitted, not just the new ones, since planes or animations may have
    // changed after the last build.
    for (const auto& slot : m_planeData) {
        CJob* job = m_jobs[next++];
        job->setTypeWithParam(&reflexPlaneJobType(), paJobWord(seed));
        job->addInput(m_animations.getData(), listBytes);
        job->addInput(&m_settings, int32_t(sizeof(m_settings)));
        // The same record is both input and output, so the job works in place and needs no copy.
        // No one else may touch the record until the wait below ends.
        job->addInput(slot.record, CReflexPlaneJobData::kFetchSize);
        job->addOutput(slot.record, CReflexPlaneJobData::kFetchSize);
        m_jobManager->getDefaultJobQueue(1)->pushJob(job, 0);
    }
    // The triangulations read what the jobs write, so this wait cannot move below the next loop.
    // It also returns every job record to the manager.
    waitForJobs();
    // The triangulations, refilled in place: what scripts hold of them stays valid.
    for (const auto& slot : m_planeData) {
        bool made = false;
        // Keyed by the record's own scale, so getReflexPlane and getReflexPlaneDelaunay answer for
        // the same scales.
        m_neighbours.acquire(slot.record->scale, &made)->build(*slot.record);
    }
    return true;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReflexServiceClassInfo;
paLuaClassInfo g_CReflexAnimationRefClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexService, g_CReflexServiceRegistration);

namespace {

using Ref = CReflexAnimationRef;

// A record inside the service (argument 1), pushed as its class: its
// userdata keeps the service alive.
paLuaPushed pushInside(lua_State* L, const paLuaClassInfo* info, const void* record)
{
    if (!record) {
        // A missing record still yields one result, so a script can test the answer for nil.
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    luaPushObjectPointer(L, info, record);
    // Without this the collector could free the service while a script still held a pointer into
    // it.
    luaKeepOwnerAlive(L, 1);
    return paLuaPushed{1};
}

// An animation handle whose userdata keeps the service (argument 1) alive.
void pushAnimationRef(lua_State* L, int32_t index)
{
    const Ref ref{index};
    g_CReflexAnimationRefClassInfo.push(L, &g_CReflexAnimationRefClassInfo, &ref);
    // Ties the service to this particular userdata; animationOf fetches it back through
    // luaPushKept on each access.
    luaKeepWith(L, -1, 1, 1);
}

// The animation of the handle at argument 1, found again in the service its
// userdata keeps: a copy of a handle's bytes keeps none.
CReflexAnimationJobData& animationOf(const Ref& ref, lua_State* L)
{
    // Three things can fail in turn: nothing kept with the userdata, a kept service that has
    // ended, and an index the service does not hold. Each becomes a Lua error, and luaL_error does
    // not return, so the code after each test can rely on it.
    luaPushKept(L, 1, 1);
    void* service = lua_isuserdata(L, -1) ? luaToClassInstance(L, &g_CReflexServiceClassInfo, -1) : nullptr;
    // Drops the kept value, putting the stack back as the calling accessor had it.
    lua_settop(L, -2);
    if (!service)
        luaL_error(L, "this CReflexAnimationJobData holds no live CReflexService (a copy of a handle, or its service "
                      "ended)");
    CReflexAnimationJobData* a = static_cast<CReflexService*>(service)->getReflexAnimation(ref.index);
    if (!a)
        luaL_error(L, "reflex animation %d is not in its service", int(ref.index));
    // The reference is meant for one read or write; the next createReflexAnimation may move the
    // array under it.
    return *a;
}

// The member pointer is a template argument, so each field gets its own plain function that the
// property table can point to. The accessors below follow the same pattern, each resolving the
// handle anew through animationOf.
template <vec3 CReflexAnimationJobData::*M>
vec3 animVector(Ref& ref, lua_State* L)
{
    return animationOf(ref, L).*M;
}
template <vec3 CReflexAnimationJobData::*M>
void setAnimVector(Ref& ref, lua_State* L, vec3 value)
{
    animationOf(ref, L).*M = value;
}
template <uint32_t CReflexAnimationJobData::*M>
const char* animName(Ref& ref, lua_State* L)
{
    return paPermanentNames::textOf(animationOf(ref, L).*M);
}
// Records store names as ids, so the text is converted on the way in and looked up again on the
// way out.
template <uint32_t CReflexAnimationJobData::*M>
void setAnimName(Ref& ref, lua_State* L, const char* text)
{
    animationOf(ref, L).*M = paPermanentNames::luaIdOf(L, text);
}
using Frame = paLuaRange<0, 255, "a frame is 0 to 255">;
template <uint8_t CReflexAnimationJobData::*M>
int32_t animFrame(Ref& ref, lua_State* L)
{
    return animationOf(ref, L).*M;
}
// The Frame argument limits the value to 0 to 255, so the cast cannot wrap, as 256 would to 0.
template <uint8_t CReflexAnimationJobData::*M>
void setAnimFrame(Ref& ref, lua_State* L, Frame frame)
{
    animationOf(ref, L).*M = uint8_t(frame.value);
}

paLuaPushed serviceCreatePlane(CReflexService& s, lua_State* L, const char* name)
{
    // Room is tested before creating, turning one plane too many into a Lua error instead of the
    // fatal stop inside createReflexPlane.
    const uint32_t id = paPermanentNames::luaIdOf(L, name);
    if (!s.hasPlaneRoom(id))
        luaL_error(L, "createReflexPlane('%s'): the service holds %d reflex planes already", name, kReflexMaxPlanes);
    return pushInside(L, &g_CReflexAnimationPlaneJobDataClassInfo, s.createReflexPlane(id));
}

paLuaPushed serviceCreateAnimation(CReflexService& s, lua_State* L)
{
    // Returns two values, the index first and then the handle; a script can later trade the index
    // for a fresh handle with getReflexAnimation.
    const int32_t index = s.createReflexAnimation();
    lua_pushinteger(L, index);
    pushAnimationRef(L, index);
    return paLuaPushed{2};
}

paLuaPushed serviceGetAnimation(CReflexService& s, lua_State* L, paLuaInteger index)
{
    // Compared at the Lua integer's full width before the cast to int32_t, so a huge value cannot
    // be cut down to a valid index.
    if (index.value < 0 || index.value >= s.getAnimationCount())
        luaL_error(L, "getReflexAnimation(%d): the service holds reflex animations 0 to %d", int(index.value),
                   int(s.getAnimationCount() - 1));
    pushAnimationRef(L, int32_t(index.value));
    return paLuaPushed{1};
}

const CIdPool* scalePoolArg(lua_State* L, int index)
{
    // Any pool class will do as long as its elements are CScaleInfo; the element class is compared
    // because elementAt's result is later cast to that type.
    const paLuaClassInfo* poolClass = luaUserdataClass(L, index);
    if (!poolClass || poolClass->elementClass != &g_CScaleInfoClassInfo)
        luaL_argerror(L, index, "a pool of CScaleInfo expected");
    const auto* pool = static_cast<const CIdPool*>(luaCheckClassArgument(L, poolClass, index));
    luaCheckIdPoolRoom(L, index, pool, int32_t(sizeof(CScaleInfo)));
    return pool;
}

void serviceCreatePlaneData(CReflexService& s, lua_State* L, paLuaChecked<scalePoolArg> pool, int32_t seed)
{
    float scales[128];
    int32_t n = 0;
    for (int32_t i = 0; i < pool.value->count; ++i)
        scales[n++] = static_cast<const CScaleInfo*>(pool.value->elementAt(i))->scale;
    // createPlaneData makes this same check but stops the program on failure, so it runs here
    // first to give the script an error with the same text.
    char message[200];
    if (!s.checkCreatePlaneData(scales, n, message, int32_t(sizeof(message))))
        luaL_error(L, "createPlaneData: %s", message);
    // With the check passed, false can only mean that the job manager ran short, and the script
    // may try again later.
    if (!s.createPlaneData(scales, n, seed))
        luaL_error(L, "createPlaneData: the job manager has no free job for every scale");
}

paLuaPushed serviceGetPlane(CReflexService& s, lua_State* L, float scale)
{
    return pushInside(L, &g_CReflexPlaneJobDataClassInfo, s.getReflexPlane(scale));
}
paLuaPushed serviceGetDelaunay(CReflexService& s, lua_State* L, float scale)
{
    return pushInside(L, &g_CReflexPlaneNaturalNeighboursClassInfo, s.getReflexPlaneDelaunay(scale));
}

} // namespace

// One name supplies both the Lua property's text and the member pointer, so the two cannot drift
// apart.
#define TV_ANIM_VECTOR(name) .property(#name, &animVector<&CReflexAnimationJobData::name>, \
                                       &setAnimVector<&CReflexAnimationJobData::name>)
#define TV_ANIM_NAME(name) .property(#name, &animName<&CReflexAnimationJobData::name>, \
                                     &setAnimName<&CReflexAnimationJobData::name>)
#define TV_ANIM_FRAME(name) .property(#name, &animFrame<&CReflexAnimationJobData::name>, \
                                      &setAnimFrame<&CReflexAnimationJobData::name>)

void luaRegisterCReflexService(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReflexPlaneJobDataRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CInterpolativeAttributeModifierStackRegistration);
    // Lua sees this class under the record's name, though the userdata holds only an index. No
    // constructor function is given, since a usable handle has to come from a service that it
    // keeps.
    luaBeginValueClass<Ref>(scope, "CReflexAnimationJobData", 0, nullptr, false)
        TV_ANIM_VECTOR(jointPosition)
        TV_ANIM_VECTOR(originPosition)
        TV_ANIM_VECTOR(originFacing)
        TV_ANIM_NAME(animName)
        TV_ANIM_NAME(animUName)
        TV_ANIM_FRAME(eventFrame)
        TV_ANIM_FRAME(throwBranchFrame)
        TV_ANIM_FRAME(turnBranchFrame);
    luaBeginClass<CReflexService>(scope, "CReflexService")
        .ownedConstructor<CJobManager*>()
        .method("createReflexPlane", &serviceCreatePlane)
        .method("createReflexAnimation", &serviceCreateAnimation)
        .method("getReflexAnimation", &serviceGetAnimation)
        .method("createPlaneData", &serviceCreatePlaneData)
        .method("getReflexPlane", &serviceGetPlane)
        .method("getReflexPlaneDelaunay", &serviceGetDelaunay);
}

#undef TV_ANIM_VECTOR
#undef TV_ANIM_NAME
#undef TV_ANIM_FRAME
