#include "game/rules/umpiring/CAppealEntity.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

#include <cstring>
#include <new>

CAppealEntity::CAppealEntity()
{
    new (m_table) Table();
    reset();
}

void CAppealEntity::reset()
{
    const size_t first = offsetof(CAppealEntity, lastBallBounceTime);
    memset(reinterpret_cast<unsigned char*>(this) + first, 0, sizeof(CAppealEntity) - first);
    table().clear();
    strikerId = kNoId;
    confirmedOutId = kNoId;
}

bool CAppealEntity::canAdd(const CFallOfWicketInfo& info) const
{
    return table().find(int32_t(info.outType)) || table().getCount() < kMaxInfos;
}

void CAppealEntity::addFallOfWicketInfo(const CFallOfWicketInfo& info)
{
    bool found = false;
    const int32_t index = table().insert(int32_t(info.outType), &found);
    if (!found)
        table().slotAt(index).info = info;
}

bool CAppealEntity::getFallOfWicketInfo(bool wantOut, CFallOfWicketInfo* out) const
{
    const CFallOfWicketInfo* best = nullptr;
    for (int32_t i = 0; i < table().getCapacity(); ++i) {
        if (table().isFreeSlot(i))
            continue;
        const CFallOfWicketInfo& info = table().slotAt(i).info;
        if (info.initialDecisionOut != wantOut || (info.appealRequired && !appealMade))
            continue;
        if (!best || info.priority > best->priority)
            best = &info;
    }
    if (!best)
        return false;
    *out = *best;
    return true;
}

namespace {

vec3 readPosition(const float* p)
{
    return vec3(p[0], p[1], p[2]);
}

void writePosition(float* p, const vec3& v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

} // namespace

vec3 CAppealEntity::getFirstBouncePosition() const { return readPosition(firstBouncePosition); }
void CAppealEntity::setFirstBouncePosition(const vec3& p) { writePosition(firstBouncePosition, p); }
vec3 CAppealEntity::getFirstStumpCollisionPosition() const { return readPosition(firstStumpCollisionPosition); }
void CAppealEntity::setFirstStumpCollisionPosition(const vec3& p) { writePosition(firstStumpCollisionPosition, p); }

// ---------------------------------------------------------------- Lua class "CAppealEntity"

paLuaClassInfo g_CAppealEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAppealEntity, g_CAppealEntityRegistration);

namespace {

using A = CAppealEntity;

// A sixth kind in one ball is the script's mistake, not a fatal stop.
void addInfo(A& a, lua_State* L, const CFallOfWicketInfo& info)
{
    if (!a.canAdd(info))
        luaL_error(L, "CAppealEntity: a ball holds at most %d kinds of dismissal; clear the infos between balls",
                   A::kMaxInfos);
    a.addFallOfWicketInfo(info);
}

paLuaOptional<CFallOfWicketInfo> getInfo(const A& a, bool wantOut)
{
    paLuaOptional<CFallOfWicketInfo> out;
    out.present = a.getFallOfWicketInfo(wantOut, &out.value);
    return out;
}

void copyFrom(A& a, const A& other)
{
    memmove(static_cast<void*>(&a), &other, sizeof a);
}
void clearInfos(A& a) { a.clearFallOfWicketInfo(); }
void dump(const A&) {}

#define TV_APPEAL_FLAG(name) .field(#name, &A::name)

} // namespace

void luaRegisterCAppealEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CFallOfWicketInfoRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginClass<A>(scope, "CAppealEntity")
        .ownedConstructor<>()
        .fetchSize()
        .method("dump", &dump)
        .method("copy", &copyFrom)
        .method("reset", &A::reset)
        .method("addFallOfWicketInfo", &addInfo)
        .method("clearFallOfWicketInfo", &clearInfos)
        .method("getFallOfWicketInfo", &getInfo)
        .property("firstBouncePosition", &A::getFirstBouncePosition, &A::setFirstBouncePosition)
        .property("firstStumpCollisionPosition", &A::getFirstStumpCollisionPosition,
                  &A::setFirstStumpCollisionPosition)
        .field("firstStumpCollisionTime", &A::firstStumpCollisionTime)
        .field("lastBallBounceTime", &A::lastBallBounceTime)
        .field("signalGiven", &A::signalGiven)
        .field("challengeBy", &A::challengeBy)
        .field("confirmedOutType", &A::confirmedOutType)
        .field("confirmedOutEnd", &A::confirmedOutEnd)
        TV_ID_FIELD(A, strikerId)
        TV_ID_FIELD(A, confirmedOutId)
        TV_APPEAL_FLAG(appealCelebrated) TV_APPEAL_FLAG(appealingDisabled) TV_APPEAL_FLAG(appealAvailable)
        TV_APPEAL_FLAG(appealOutcomePending) TV_APPEAL_FLAG(appealMade) TV_APPEAL_FLAG(possibleThinEdge)
        TV_APPEAL_FLAG(possibleLBW) TV_APPEAL_FLAG(possibleRunOut) TV_APPEAL_FLAG(initialLBWDecisionOut)
        TV_APPEAL_FLAG(initialEdgeDecisionOut) TV_APPEAL_FLAG(greyAreaLBW) TV_APPEAL_FLAG(greyAreaEdge)
        TV_APPEAL_FLAG(umpiresCallAreaLBW) TV_APPEAL_FLAG(finalLBWDecisionOut) TV_APPEAL_FLAG(finalEdgeDecisionOut)
        TV_APPEAL_FLAG(finalUmpiresCallDecisionOut) TV_APPEAL_FLAG(challengeAvailable) TV_APPEAL_FLAG(challengeMade)
        TV_APPEAL_FLAG(challengeNotMade) TV_APPEAL_FLAG(animationComplete) TV_APPEAL_FLAG(walkConfirmed)
        TV_APPEAL_FLAG(runoutDirectHit);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_APPEAL_FLAG
