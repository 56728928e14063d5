/*
 * Checks, applies and encodes a request that takes a local gamer's control off one player and puts
 * it on another. Scripts build it with 1-based numbers, which the factory shifts to 0-based ones.
 * accepts only reads the two state pools, while apply looks the records up afresh and writes them.
 * Either id may be kNoId, so one request can be a take, a release or both.
 */
#include "game/fielding/behaviour/CGamerChangeRequest.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/players/records/paStatePools.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/state/CAuthorityInfo.h"

namespace {

struct GamerPools {
    CIdPool* states;
    CIdPool* authority;
};

// On false either pointer may be null, so a caller must return before it uses them.
bool findGamerPools(const StateRef& state, GamerPools* pools)
{
    pools->states = findStatePool(state.gameState, "gamerControlStatePool", int32_t(sizeof(CGamerControlState)));
    pools->authority = findStatePool(state.gameState, "authorityInfoPool", int32_t(sizeof(CAuthorityInfo)));
    return pools->states && pools->authority;
}

CGamerControlState* controlOf(const GamerPools& pools, uint8_t id)
{
    return static_cast<CGamerControlState*>(pools.states->find(id));
}

// A decoded value outside its range fails the block.
void codeInRange(paSerialiser& s, uint64_t* value, uint64_t range)
{
    serialiseRangedUInt64(s, value, range);
    // Writing needs no such check: the constructor brings the members into range and
    // serialiseFields stores no decoded number after a failure.
    if (s.isReading() && *value >= range)
        s.setFailed();
}

} // namespace

// A participant of 2 becomes 0 and a take id of 200 becomes 128, so the members always fit the
// ranges that serialiseFields writes.
CGamerChangeRequest::CGamerChangeRequest(int32_t participant, int32_t localGamerIndex, uint8_t takeId,
                                         uint8_t releaseId, bool manualSwitch)
    : m_participant(participant >= 0 && participant < kParticipants ? participant : 0),
      m_localGamerIndex(localGamerIndex >= 0 && localGamerIndex < kLocalGamers ? localGamerIndex : 0),
      m_takeId(takeId < kNoId ? takeId : kNoId), m_releaseId(releaseId < kNoId ? releaseId : kNoId),
      m_manualSwitch(manualSwitch)
{
}

paString CGamerChangeRequest::typeName() const { return registeredName(); }

// The release half and the take half must both hold. A request that names one player for both is
// refused, because the release needs a gamer on the record and the take needs none.
bool CGamerChangeRequest::accepts(Time, StateRef state)
{
    GamerPools pools;
    if (!findGamerPools(state, &pools))
        return false;
    if (m_releaseId == kNoId) {
        // The gamer must not control a player on that machine already.
        const uint8_t* ids = pools.states->positionToId();
        // The control records are walked by position but the authority records are looked up by
        // id, so ids[at] links the two. With neither id set, this scan alone decides, and apply
        // then changes nothing.
        for (int32_t at = 0; at < pools.states->count; ++at) {
            const auto* control = static_cast<const CGamerControlState*>(pools.states->elementAt(at));
            if (!control->hasLocalGamerIndex || control->localGamerIndex != m_localGamerIndex)
                continue;
            // Both participants can have a gamer with the same local index, so the index alone
            // does not tell whose gamer it is; the authority does. A player without an authority
            // record does not block the request.
            const auto* authority = static_cast<const CAuthorityInfo*>(pools.authority->find(ids[at]));
            if (authority && authority->hasAuthority(m_participant))
                return false;
        }
    } else {
        // A release that no longer matches the record, say because an earlier request already
        // moved the gamer on, is refused here.
        const CGamerControlState* released = controlOf(pools, m_releaseId);
        if (!released || !released->hasLocalGamerIndex || released->localGamerIndex != m_localGamerIndex)
            return false;
    }
    if (m_takeId == kNoId)
        return true;
    // The player must be free of any gamer, so of two requests for the same player the second is
    // refused once the first has been applied.
    const CGamerControlState* taken = controlOf(pools, m_takeId);
    return taken && !taken->hasLocalGamerIndex;
}

void CGamerChangeRequest::apply(Time time, StateRef state, bool&)
{
    GamerPools pools;
    if (!findGamerPools(state, &pools))
        return;
    // The release comes before the take, so that if both ids named one player the take would have
    // the last word.
    if (m_releaseId != kNoId) {
        if (CGamerControlState* released = controlOf(pools, m_releaseId)) {
            released->localGamerIndex = -1;
            released->hasLocalGamerIndex = false;
            // Losing a gamer is stamped as a switch too, not just gaining one. The released
            // player's authority record is left as it is.
            released->timeOfLastSwitch = time;
            released->manualSwitch = false;
        }
    }
    if (m_takeId != kNoId) {
        // The authority is replaced even when the control record below already carries this index,
        // since that index may belong to the other participant's gamer.
        if (auto* authority = static_cast<CAuthorityInfo*>(pools.authority->find(m_takeId)))
            *authority = CAuthorityInfo::forParticipant(m_participant);
        CGamerControlState* taken = controlOf(pools, m_takeId);
        // A take that finds its own gamer index already there leaves the record alone, so a repeat
        // does not restart timeOfLastSwitch or change manualSwitch.
        if (taken && !(taken->hasLocalGamerIndex && taken->localGamerIndex == m_localGamerIndex)) {
            taken->localGamerIndex = m_localGamerIndex;
            taken->hasLocalGamerIndex = true;
            taken->timeOfLastSwitch = time;
            taken->manualSwitch = m_manualSwitch;
        }
    }
}

bool CGamerChangeRequest::serialiseFields(paSerialiser& s)
{
    // The same calls serve both directions: these locals carry the members out when writing and
    // the decoded values in when reading.
    uint64_t participant = uint64_t(m_participant);
    uint64_t index = uint64_t(m_localGamerIndex);
    uint64_t take = m_takeId;
    uint64_t release = m_releaseId;
    codeInRange(s, &participant, kParticipants);
    codeInRange(s, &index, kLocalGamers);
    // One more than kNoId, because 128 itself must be codable: 0 to 127 are players and 128 is
    // none.
    codeInRange(s, &take, uint64_t(kNoId) + 1);
    codeInRange(s, &release, uint64_t(kNoId) + 1);
    serialiseBool(s, &m_manualSwitch);
    // After a failure the four numbers keep their former values. The manual flag is coded in
    // place, so it may already have changed.
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        m_participant = int32_t(participant);
        m_localGamerIndex = int32_t(index);
        m_takeId = uint8_t(take);
        m_releaseId = uint8_t(release);
    }
    return true;
}

bool CGamerChangeRequest::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CGamerChangeRequest>(context, &g_CGamerChangeRequestClassInfo);
}

// ---------------------------------------------------------------- Lua class "CGamerChangeRequest"

paLuaClassInfo g_CGamerChangeRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerChangeRequest, g_CGamerChangeRequestRegistration);

namespace {

using ChangeParticipant = paLuaRange<1, 2, "the participant is 1 or 2">;
using ChangeGamerIndex = paLuaRange<1, 7, "the local gamer index is 1 to 7">;
using ChangeId = paLuaOptional<paLuaRange<0, 127, "a player id is nil or 0 to 127">>;

// Participant 2 with gamer index 7 is stored as 1 and 6, and a nil id as 128.
CGamerChangeRequest* makeGamerChange(ChangeParticipant participant, ChangeGamerIndex index, ChangeId take,
                                     ChangeId release, bool manualSwitch)
{
    return new CGamerChangeRequest(int32_t(participant.value - 1), int32_t(index.value - 1),
                                   take.present ? uint8_t(take.value.value) : CGamerChangeRequest::kNoId,
                                   release.present ? uint8_t(release.value.value) : CGamerChangeRequest::kNoId,
                                   manualSwitch);
}

// Adds the 1 back that makeGamerChange took off, so scripts read the number they passed in.
int32_t changeParticipant(const CGamerChangeRequest& r) { return r.participant() + 1; }
int32_t changeGamerIndex(const CGamerChangeRequest& r) { return r.localGamerIndex() + 1; }
paLuaId changeTakeId(const CGamerChangeRequest& r) { return paLuaId{r.takeId()}; }
paLuaId changeReleaseId(const CGamerChangeRequest& r) { return paLuaId{r.releaseId()}; }

} // namespace

void luaRegisterCGamerChangeRequest(paLuaTableScope& scope)
{
    // The base class must be registered before luaBeginClass names it as the parent.
    luaRunClassRegistration(scope, g_CRequestRegistration);
    luaBeginClass<CGamerChangeRequest, CRequest>(scope, "CGamerChangeRequest")
        .handleFactory<&makeGamerChange>()
        .property("participant", &changeParticipant)
        .property("localGamerIndex", &changeGamerIndex)
        .property("takeId", &changeTakeId)
        .property("releaseId", &changeReleaseId)
        .property("manualSwitch", &CGamerChangeRequest::manualSwitch);
}
