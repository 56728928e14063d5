#include "game/players/delivery/CBallEntity.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/paBallServices.h"
#include "game/players/records/paBlockView.h"
#include "game/players/records/paRecordProperties.h"
#include "game/players/records/paRuleLookup.h"
#include "game/players/records/paStatePools.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CLuaValueReference.h"

#include <cmath>
#include <cstring>

namespace {

// t − time for time <= t, without overflow at the ends of the range.
uint64_t distance(Time t, Time time) { return uint64_t(t.microseconds) - uint64_t(time.microseconds); }

Time oneBefore(Time t)
{
    return Time{t.microseconds == INT64_MIN ? INT64_MIN : t.microseconds - 1};
}

void releaseSlot(CDisposalData& slot, CGameEntityManager* state)
{
    if (state && !slot.disposalId.isZero())
        state->releaseReference(slot.disposalId);
    slot = CDisposalData{};
    slot.disposedBy = 0; // a cleared slot is all zero
}

} // namespace

int32_t CBallEntity::findCurrent(Time t) const
{
    int32_t best = kNone;
    uint64_t bestDistance = 0;
    for (int32_t i = 0; i < kSlots; ++i) {
        const CDisposalData& slot = history[i];
        if (!slot.valid || slot.disposalTime.microseconds > t.microseconds)
            continue;
        const uint64_t d = distance(t, slot.disposalTime);
        if (best == kNone || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool CBallEntity::truncate(Time t, const CGuid& disposalId, CGameEntityManager* state)
{
    for (CDisposalData& slot : history) {
        if (!slot.valid)
            continue;
        if (!disposalId.isZero() && slot.disposalId.sameOrigin(disposalId) &&
            slot.disposalTime.microseconds < t.microseconds)
            return false;
        if (slot.disposalTime.microseconds >= t.microseconds)
            releaseSlot(slot, state);
    }
    return true;
}

bool CBallEntity::record(const CGuid& disposalId, Time t, uint8_t player, CGameEntityManager* state)
{
    if (!truncate(t, disposalId, state))
        return false;
    int32_t chosen = kNone;
    for (int32_t i = 0; i < kSlots && chosen == kNone; ++i)
        if (!history[i].valid)
            chosen = i;
    if (chosen == kNone) {
        chosen = 0;
        for (int32_t i = 1; i < kSlots; ++i)
            if (history[i].disposalTime.microseconds < history[chosen].disposalTime.microseconds)
                chosen = i;
    }
    CDisposalData& slot = history[chosen];
    if (slot.valid)
        releaseSlot(slot, state);
    slot = CDisposalData{};
    slot.disposalId = disposalId;
    slot.disposalTime = t;
    slot.disposedBy = player;
    slot.valid = 1;
    return true;
}

void CBallEntity::onWipe(CGameEntityManager* state)
{
    for (CDisposalData& slot : history)
        if (slot.valid)
            releaseSlot(slot, state);
    memset(static_cast<void*>(history), 0, sizeof history);
}

uint8_t CBallEntity::getOwnerId(Time t) const
{
    const int32_t current = findCurrent(t);
    return current != kNone && history[current].disposalId.isZero() ? history[current].disposedBy : kNoId;
}

uint8_t CBallEntity::getLastOwnerId(Time t) const
{
    const int32_t current = findCurrent(t);
    if (current == kNone)
        return kNoId;
    const int32_t before = findCurrent(oneBefore(history[current].disposalTime));
    return before != kNone && history[before].disposalId.isZero() ? history[before].disposedBy : kNoId;
}

Time CBallEntity::getOwnerIdChangeTime(Time t) const
{
    const int32_t current = findCurrent(t);
    return current != kNone && history[current].disposalId.isZero() ? history[current].disposalTime : Time{};
}

CGuid CBallEntity::getDisposalId(Time t) const
{
    const int32_t current = findCurrent(t);
    return current != kNone ? history[current].disposalId : CGuid();
}

CGuid CBallEntity::getLastDisposalId(Time t) const
{
    const int32_t current = findCurrent(t);
    if (current == kNone)
        return CGuid();
    const int32_t before = findCurrent(oneBefore(history[current].disposalTime));
    return before != kNone ? history[before].disposalId : CGuid();
}

uint8_t CBallEntity::getDisposedBy(Time t) const
{
    const int32_t current = findCurrent(t);
    return current != kNone ? history[current].disposedBy : kNoId;
}

Time CBallEntity::getDisposalTime(Time t) const
{
    const int32_t current = findCurrent(t);
    return current != kNone ? history[current].disposalTime : Time{};
}

bool CBallEntity::hasCurrentOrUpcomingDisposal(const CGuid& disposalId, Time t) const
{
    const int32_t current = findCurrent(t);
    if (current == kNone)
        return false;
    if (history[current].disposalId == disposalId)
        return true;
    const Time from = history[current].disposalTime;
    for (const CDisposalData& slot : history)
        if (slot.valid && slot.disposalTime.microseconds > from.microseconds && slot.disposalId == disposalId)
            return true;
    return false;
}

CGuid CBallEntity::getNewestDisposalId(Time t) const
{
    const int32_t newest = findCurrent(Time{Time::kMaxTime});
    if (newest == kNone || history[newest].disposalId.isZero() || history[newest].disposalId == getDisposalId(t))
        return CGuid();
    return history[newest].disposalId;
}

bool CBallEntity::hasAuthority(int32_t machine, const CGameEntityManager& state) const
{
    if (machine < 0 || machine >= CAuthorityInfo::kMaxParticipants)
        return false;
    double rule = 0.0;
    if (!lookupRuleNumber(state, "rulesBallAuthority", &rule))
        return machine == 0;
    // The rule truncated is a player id, 0 to 127; anything else names no
    // player (no record), NaN included.
    if (!(rule > -1.0 && rule < 128.0))
        return false;
    const CIdPool* pool = findStatePool(&state, "authorityInfoPool", int32_t(sizeof(CAuthorityInfo)));
    if (!pool)
        return false;
    const int32_t position = pool->positionOf(uint8_t(rule));
    if (position >= pool->count || position >= pool->capacity)
        return false;
    const CAuthorityInfo* info = static_cast<const CAuthorityInfo*>(pool->elementAt(position));
    return info->hasAuthority(machine);
}

void CBallEntity::resetBallStates()
{
    ballStates[0] = CBallState();
    ballStates[1] = CBallState();
}

void CBallEntity::readBallStates(int32_t* active, CBallState states[kBalls]) const
{
    *active = activeBall;
    states[0] = ballStates[0];
    states[1] = ballStates[1];
}

void CBallEntity::writeBallStates(int32_t active, const CBallState states[kBalls])
{
    activeBall = active;
    ballStates[0] = states[0];
    ballStates[1] = states[1];
}

// ---------------------------------------------------------------- Lua classes "CDisposalData", "CBallEntity"

paLuaClassInfo g_CDisposalDataClassInfo;
paLuaClassInfo g_CBallEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallEntity, g_CBallEntityRegistration);

namespace {

using E = CBallEntity;
using D = CDisposalData;


int32_t ballEntityFetchSize() { return int32_t(sizeof(CBallEntity)); }
void reset(E&) {}
void onWipe(E& e, CGameEntityManager& state, Time) { e.onWipe(&state); }
// The 1-based machine index a script gives; outside 1 to 8 no machine.
bool hasAuthority(const E& e, paLuaInteger machine, const CGameEntityManager& state)
{
    return machine.value >= 1 && machine.value <= CAuthorityInfo::kMaxParticipants &&
           e.hasAuthority(int32_t(machine.value - 1), state);
}
bool setOwnerId(E& e, paLuaId player, Time t, CGameEntityManager& state) { return e.setOwnerId(player.value, t, &state); }
bool clearOwnerId(E& e, Time t, CGameEntityManager& state) { return e.clearOwnerId(t, &state); }
// The description table travels with the state in its reference map, so it
// is checked before anything is recorded.
bool addDisposalInfo(E&, lua_State* L, paLuaOptional<CGuid> id, paLuaTable info, CGameEntityManager&)
{
    const CGuid disposal = guidOrZero(id);
    lua_getfield(L, info.index(), "disposalTime");
    const Time t = luaCheckArgument<Time>(L, lua_gettop(L));
    lua_getfield(L, info.index(), "objectId");
    uint8_t player = CBallEntity::kNoId;
    if (!lua_isnil(L, -1) && lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "addDisposalInfo: objectId must be a player id or nil");
    if (lua_type(L, -1) == LUA_TNUMBER)
        luaToId(L, lua_gettop(L), player);
    lua_settop(L, -3);
    CLuaValueReference* holder = nullptr;
    if (!disposal.isZero()) {
        holder = new CLuaValueReference(L, info.index());
        if (!CGameEntityManager::hasSerialisableTypeId(L, holder)) {
            delete holder;
            luaL_error(L, "addDisposalInfo: the disposal table must be a registered serialisable object");
        }
    }
    // Reading the table may run script code (its metamethods) that moved the
    // record (a view into the state's block) or ended the state: find both
    // again, without a Lua error while the holder is ours.
    E* self = static_cast<E*>(luaToClassInstance(L, &g_CBallEntityClassInfo, 1));
    auto* current = static_cast<CGameEntityManager*>(luaToClassInstance(L, &g_CGameEntityManagerClassInfo, 4));
    if (!self || !current) {
        delete holder;
        luaL_error(L, "addDisposalInfo: the ball entity or its state ended while the disposal table was read");
    }
    E& e = *self;
    CGameEntityManager& state = *current;
    if (!e.record(disposal, t, player, &state)) {
        delete holder;
        return false;
    }
    if (holder)
        state.addReference(disposal, holder, holder, nullptr);
    return true;
}
bool clearDisposalInfoFor(E& e, paLuaOptional<CGuid> id, Time t, CGameEntityManager& state)
{
    return e.truncate(t, guidOrZero(id), &state);
}
paLuaId getOwnerId(const E& e, Time t) { return paLuaId{e.getOwnerId(t)}; }
paLuaId getLastOwnerId(const E& e, Time t) { return paLuaId{e.getLastOwnerId(t)}; }
Time getOwnerIdChangeTime(const E& e, Time t) { return e.getOwnerIdChangeTime(t); }
paLuaOptional<CGuid> getDisposalId(const E& e, Time t) { return luaOptionalGuid(e.getDisposalId(t)); }
paLuaOptional<CGuid> getLastDisposalId(const E& e, Time t) { return luaOptionalGuid(e.getLastDisposalId(t)); }
paLuaId getDisposedBy(const E& e, Time t) { return paLuaId{e.getDisposedBy(t)}; }
Time getDisposalTime(const E& e, Time t) { return e.getDisposalTime(t); }
bool hasCurrentOrUpcomingDisposal(const E& e, paLuaOptional<CGuid> id, Time t)
{
    return e.hasCurrentOrUpcomingDisposal(guidOrZero(id), t);
}
paLuaPushed getDisposalInfo(const E& e, lua_State* L, const CGameEntityManager& state, Time t)
{
    return paLuaPushed{luaPushStateTable(L, state, e.getDisposalId(t))};
}
paLuaPushed getNewestDisposalInfo(const E& e, lua_State* L, const CGameEntityManager& state, Time t)
{
    return paLuaPushed{luaPushStateTable(L, state, e.getNewestDisposalId(t))};
}
void resetBallStates(E& e) { e.resetBallStates(); }
int32_t activeBall(const E& e) { return e.activeBall; }
void setActiveBall(E& e, paLuaRange<0, 1, "the active ball is 0 or 1"> index) { e.activeBall = int32_t(index.value); }
// A view of the ball in play; nil when the record names neither ball.
paLuaOptional<paBlockView<CBallState>> activeBallState(E& e)
{
    paLuaOptional<paBlockView<CBallState>> result;
    result.present = e.activeBall == 0 || e.activeBall == 1;
    result.value.block = result.present ? &e.ballStates[e.activeBall] : nullptr;
    return result;
}
template <int32_t I>
paBlockView<CDisposalData> disposal(E& e)
{
    return {&e.history[I]};
}

} // namespace

namespace {

// What the ball object's frame asks of the ball entity.
class BallEntityService final : public paBallEntityService {
public:
    const void* checkEntity(lua_State* L, int index) const override
    {
        return luaCheckClassArgument(L, &g_CBallEntityClassInfo, index);
    }
    const void* findInState(const CGameEntityManager& state) const override
    {
        return state.findNamedRecord("ballEntity", g_CBallEntityClassInfo.valueSize);
    }
    void ownership(const void* entity, paBallOwnership* out) const override
    {
        out->entity = entity;
        out->ownerIdAt = [](const void* e, Time t) { return static_cast<const E*>(e)->getOwnerId(t); };
        out->ownerIdChangeTimeAt = [](const void* e, Time t) {
            return static_cast<const E*>(e)->getOwnerIdChangeTime(t);
        };
        out->degradation = [](const void* e) {
            const E& ball = *static_cast<const E*>(e);
            return ball.activeBall == 0 || ball.activeBall == 1 ? ball.ballStates[ball.activeBall].degradation
                                                                : vec2();
        };
    }
};

} // namespace

const paBallEntityService& ballEntityService()
{
    static const BallEntityService service;
    return service;
}

void luaRegisterCBallEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallStateRegistration);
    luaBeginValueClass<CDisposalData>(scope, "CDisposalData")
        .defaultConstructed()
        .property("disposalId", &getGuidField<D, &D::disposalId>)
        .readOnlyField("disposalTime", &CDisposalData::disposalTime)
        .property("disposedBy", &getIdField<D, &D::disposedBy>)
        .readOnlyByteFlag<&D::valid>("valid");
    luaBeginValueClass<CBallEntity>(scope, "CBallEntity")
        .defaultConstructed()
        .function("getFetchSize", &ballEntityFetchSize)
        .assignment("copy")
        .method("reset", &reset)
        .method("onWipe", &onWipe)
        .method("hasAuthority", &hasAuthority)
        .method("setOwnerId", &setOwnerId)
        .method("clearOwnerId", &clearOwnerId)
        .method("addDisposalInfo", &addDisposalInfo)
        .method("clearDisposalInfoFor", &clearDisposalInfoFor)
        .method("getOwnerId", &getOwnerId)
        .method("getLastOwnerId", &getLastOwnerId)
        .method("getOwnerIdChangeTime", &getOwnerIdChangeTime)
        .method("getDisposalId", &getDisposalId)
        .method("getLastDisposalId", &getLastDisposalId)
        .method("getDisposedBy", &getDisposedBy)
        .method("getDisposalTime", &getDisposalTime)
        .method("hasCurrentOrUpcomingDisposal", &hasCurrentOrUpcomingDisposal)
        .method("getDisposalInfo", &getDisposalInfo)
        .method("getNewestDisposalInfo", &getNewestDisposalInfo)
        .method("resetBallStates", &resetBallStates)
        .property("activeBall", &activeBall, &setActiveBall)
        .property("activeBallState", &activeBallState)
        .property("disposal0", &disposal<0>)
        .property("disposal1", &disposal<1>)
        .property("disposal2", &disposal<2>)
        .property("disposal3", &disposal<3>);
}
