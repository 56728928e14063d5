/*
 * Chooses the next idle for each player who should be idling and stops idles that are no longer
 * wanted. update gathers the players, sends cancellations, applies the choices cached in the
 * previous step, then draws new ones and either applies or caches them. draw weighs a group's
 * idles by nearby players, history and frequency, using scratch lists rebuilt on each call, so one
 * process object must not run two draws at once. Results go to the local contexts, and for players
 * in the authority set also to the request pools, which are emptied when the next update starts
 * and must be read before then.
 */
#include "game/movement/idles/CIdleSelectionProcess.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/characters/CActorModel.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cmath>

namespace {

// ORDER: CIdleSelectionProcess::Slot.
const paProcessSlot kIdleSelectionSlots[] = {
    {"config", nullptr, &g_CIdleSelectionConfigClassInfo},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"selectionContextPool", &g_CIdleSelectionContextClassInfo, nullptr},
    {"localIdleContextPool", &g_CLocalIdleContextClassInfo, nullptr},
    {"idleService", nullptr, &g_CIdleServiceClassInfo},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
    {"cancelIdleContextRequestParamsPool", &g_CCancelIdleContextRequestParamsClassInfo, nullptr},
    {"idleContextRequestParamsPool", &g_CIdleContextRequestParamsClassInfo, nullptr},
    {"idleContextRequestCache", &g_CIdleContextRequestParamsClassInfo, nullptr},
    {"actorModelPool", &g_CActorModelClassInfo, nullptr},
};

constexpr int64_t kMicroseconds = 1000000;

double secondsBetween(Time later, Time earlier) { return Time::toSeconds(Time::subtract(later, earlier)); }

// A missing set means authority over nobody. Choices for such players change just the local
// context and produce no request.
bool inAuthority(const CIdSet* authority, uint8_t id) { return authority && id < 128 && authority->contains(id); }

// The flavour's flags against the player's appearance (Sunglasses bit 1,
// Headgear bit 2).
bool flavourApplies(const CIdleSelectionProcess::Inputs& in, const CIdleService::Group& flavour, uint8_t id)
{
    // Without the actor model pool no flavour applies, not even one without flags.
    if (!in.actorModels)
        return false;
    // A flavour without flags suits anyone, and this is decided before the model lookup, so a
    // player lacking a model can still get it.
    if (!flavour.hasFlavourFlags || flavour.flavourFlags == 0)
        return true;
    const CActorModel* model = findPoolRecord<CActorModel>(in.actorModels, id);
    if (!model)
        return false;
    uint16_t mask = 0;
    if (model->hasHeadgear())
        mask = uint16_t(mask | (1u << kIdleFlavour_Headgear));
    if (model->hasSunglasses())
        mask = uint16_t(mask | (1u << kIdleFlavour_Sunglasses));
    // One shared bit is enough. A flavour flagged for both items (2 + 4 = 6) applies to a player
    // with headgear alone (4), while one flagged for sunglasses alone (2) does not.
    return (flavour.flavourFlags & mask) != 0;
}

// Gives 0 when the provider, the name, the handle or the clip is missing, so the idle is still
// chosen but gets a length of zero. The name may be empty but not null.
float clipSeconds(CAnimationProvider* provider, const char* name)
{
    if (!provider || !name[0])
        return 0.0f;
    const int32_t handle = provider->getAnimationHandle(name);
    const CAnimation* clip = handle >= 0 ? provider->getAnimationByHandle(handle) : nullptr;
    return clip ? clip->getDuration() : 0.0f;
}

} // namespace

CIdleSelectionProcess::CIdleSelectionProcess() : m_values("CIdleSelectionProcess", kIdleSelectionSlots) {}

// Picks an idle by weighted chance. Each candidate gets a cost, the costs become shares of 1, and
// a random threshold selects along their running sum. Returns false, with out untouched, when the
// group and its applicable flavours hold no entries.
bool CIdleSelectionProcess::draw(const Inputs& in, const CIdleService::Group& group, bool allowFlavours, uint8_t id,
                                 const CIdleContext* history, int32_t seed, const CIdList& ids, DrawResult* out)
{
    const CIdleSelectionConfig& config = *in.config;
    m_candidates.clear();
    auto addEntries = [&](const CIdleService::Group& from, bool flavour) {
        // Candidates keep the order in which entries are listed, with the group before its
        // flavours. That order matters later, since the threshold walks along it.
        for (const CIdleService::Entry& entry : from.entries)
            m_candidates.push_back(Candidate{entry.idleId, flavour, entry.maxLoopCount, 0, 0, entry.frequency, 0, 0, 0});
    };
    addEntries(group, false);
    if (allowFlavours)
        for (int32_t f = 0; f < group.flavourCount; ++f)
            if (const CIdleService::Group* flavour = in.service->findGroup(group.flavourNames[f]))
                if (flavourApplies(in, *flavour, id))
                    addEntries(*flavour, true);
    if (m_candidates.empty())
        return false;

    // The other idling players' idles, each with its nearness, in list order.
    m_nearby.clear();
    // Without a position for this player the loop does not run, and nearby idles add no cost.
    const CPositionInfo* self = findPoolRecord<CPositionInfo>(in.positions, id);
    for (int32_t i = 0; self && i < ids.usedCount(); ++i) {
        const uint8_t other = ids.ids[i];
        if (other == id)
            continue;
        const CIdleSelectionContext* selection = findPoolRecord<CIdleSelectionContext>(in.selections, other);
        const CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(in.locals, other);
        const CPositionInfo* position = findPoolRecord<CPositionInfo>(in.positions, other);
        if (!selection || !selection->shouldIdle || !local || !position)
            continue;
        const float dx = position->position.x - self->position.x;
        const float dz = position->position.y - self->position.y;
        const float d = std::sqrt(dx * dx + dz * dz);
        // The score falls with distance: a weight of 2 gives 0.5 at distance 4. Distances below 1
        // count as 1, which avoids a division by zero and caps one player's score at the weight.
        m_nearby.push_back(Nearby{local->idleId, config.nearbyIdleWeight / (d > 1.0f ? d : 1.0f)});
    }
    // Scores add up, so an idle that several close players are showing becomes much less likely.
    for (Candidate& c : m_candidates)
        for (const Nearby& n : m_nearby)
            if (n.idleId == c.idleId)
                c.nearby += n.score;
    if (history) {
        // The stored count is limited to the array's capacity before it is used as an index bound.
        const int32_t count = history->recentCount < CIdleContext::kHistoryCapacity ? history->recentCount
                                                                                     : CIdleContext::kHistoryCapacity;
        for (int32_t i = 0; i < count; ++i)
            for (Candidate& c : m_candidates)
                if (c.idleId == history->recentIdleIds[i]) {
                    // Entry 0 of the history adds 1, entry 8 adds 0.5. An idle listed several
                    // times collects all its additions, but each history entry charges just the
                    // first candidate with that id.
                    c.history += float(16 - i) / 16.0f;
                    break;
                }
    }

    // Weights inverse to cost; with every cost 0 the sums are not numbers and
    // no cumulative weight reaches the threshold, so the last is chosen.
    float costs = 0;
    for (Candidate& c : m_candidates) {
        // The floor keeps a frequency of 0 from dividing by zero. Such an idle costs 10,000 times
        // as much as one with frequency 1, so it becomes very rare rather than impossible.
        c.cost = (c.nearby + c.history + config.baseWeight) / (c.frequency > 0.0001f ? c.frequency : 0.0001f);
        costs += c.cost;
    }
    float weights = 0;
    // Costs of 1 and 3 add up to 4, which gives weights 4 and 1.33. Divided by their total of
    // 5.33, these are shares of 0.75 and 0.25, and the running sums are 0.75 and 1.
    for (Candidate& c : m_candidates) {
        c.weight = costs / c.cost;
        weights += c.weight;
    }
    float running = 0;
    for (Candidate& c : m_candidates) {
        running += c.weight / weights;
        c.cumulative = running;
    }

    // The seed comes from the caller, so equal inputs give equal choices. The threshold is drawn
    // first and the loop count second; changing the number or order of draws changes the results
    // and the seed handed on.
    Random random(seed);
    // Scaled by the last running sum rather than by 1, because rounding may leave that sum
    // slightly off 1.
    float threshold = float(random.nextFloat01()) * m_candidates.back().cumulative;
    // Raises low rolls, which rules out the first candidates. With running sums of 0.75 and 1, a
    // minimum of 0.8 means the second is chosen whatever the roll.
    if (config.minimumScore > threshold)
        threshold = config.minimumScore;
    // The last candidate stands in when no running sum reaches the threshold, for example with a
    // minimum above 1.
    const Candidate* chosen = &m_candidates.back();
    for (const Candidate& c : m_candidates)
        if (c.cumulative >= threshold) {
            chosen = &c;
            break;
        }

    // A flavour plays once. Other idles loop from 1 up to the bound, taken from the entry when
    // positive and otherwise from the config, so a bound of 3 gives 1, 2 or 3 loops.
    int32_t loops = 1;
    if (!chosen->isFlavour) {
        int32_t bound = chosen->maxLoopCount > 0 ? chosen->maxLoopCount : config.maxLoopCount;
        // A bound below 1 would take a remainder by 0 or less.
        if (bound < 1)
            bound = 1;
        loops = random.nextIntBelow(bound) + 1;
    }
    out->idleId = chosen->idleId;
    out->isFlavour = chosen->isFlavour;
    out->loopCount = loops;
    // Hands on the advanced generator state. update stores it in the new parameters, and a later
    // draw starts from the local context's seed, so the sequence continues instead of repeating.
    out->seed = random.state;
    return true;
}

// The phases depend on their order: the cache is replayed before new choices so that these see the
// applied contexts, and it is pruned last, once it is known which entries were renewed. The config
// and the idle service must be present, while the request, cache and model pools may be null.
void CIdleSelectionProcess::update(const Inputs& in, const CIdList& ids, CGuidManager& guids, const CIdManager& manager,
                                   CAnimationProvider* provider, Time now)
{
    // Supplies seeds just for players without a local context. An injected seed makes those
    // repeatable too.
    Random generator = m_hasInjectedSeed ? Random(m_injectedSeed) : Random::fromClock();
    // The output pools describe this step alone. The cache is not cleared here, since it still
    // holds the previous step's choices for the replay below.
    if (in.cancels)
        in.cancels->clear();
    if (in.requests)
        in.requests->clear();
    const CIdleSelectionConfig& config = *in.config;

    // Collect.
    struct Pick {
        // What collecting learned about a player, kept because the replay may change the local
        // context before the choice is made.
        uint8_t id;
        bool groupChanged;
        Time endTime;
        bool hasLocal;
    };
    // The arrays have room for each player id once, so the list must not hold more than kIdCount
    // entries.
    Pick picks[kIdCount];
    int32_t pickCount = 0;
    uint8_t cancels[kIdCount];
    int32_t cancelCount = 0;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CIdleSelectionContext* selection = findPoolRecord<CIdleSelectionContext>(in.selections, id);
        const CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(in.locals, id);
        if (!selection || !selection->shouldIdle) {
            // An idle is stopped here only if it is playing and this side has authority. Other
            // players who should not idle are passed over without a change.
            if (local && local->isAnimationActive && inAuthority(in.authority, id))
                cancels[cancelCount++] = id;
            continue;
        }
        const bool changed = local && local->idleGroupName != selection->idleGroupName;
        // A playing idle in the same group is replaced shortly before its end. With a lead time of
        // 0.5 s, one with 0.3 s left is picked and one with 2 s left is not; one already past its
        // end but still active is not picked either. A changed group skips this wait.
        if (local && local->isAnimationActive && !changed) {
            const double remaining = secondsBetween(local->endTime, now);
            if (!(remaining >= 0 && remaining < double(config.idleSelectionLeadTime)))
                continue;
        }
        // Keeps a fresh cached choice from being drawn again: the replay below applies it in this
        // same step.
        if (const CIdleContextRequestParams* cached = findPoolRecord<CIdleContextRequestParams>(in.cache, id))
            if (secondsBetween(now, cached->startTime) < double(config.idleSelectionHoldTime))
                continue;
        picks[pickCount++] = Pick{id, changed, local ? local->endTime : Time{0}, local != nullptr};
    }

    // Earliest end first; players without a context go first, and equals keep
    // the list's order (a stable insertion sort: nothing is allocated).
    for (int32_t i = 1; i < pickCount; ++i) {
        // The order affects the result, because a choice applied at once is seen as a nearby idle
        // by the draws that follow.
        const Pick p = picks[i];
        auto before = [](const Pick& a, const Pick& b) {
            if (a.hasLocal != b.hasLocal)
                return !a.hasLocal;
            // Two players without a context compare as equal, as do equal end times, and the
            // strict comparison leaves them in place.
            return a.hasLocal && a.endTime < b.endTime;
        };
        int32_t j = i;
        for (; j > 0 && before(p, picks[j - 1]); --j)
            picks[j] = picks[j - 1];
        picks[j] = p;
    }

    // Cancel.
    for (int32_t i = 0; i < cancelCount; ++i) {
        const uint8_t id = cancels[i];
        CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(in.locals, id);
        const CGuid fresh = guids.alloc();
        // If no parameter record is obtained, the local context is still cancelled below.
        if (CCancelIdleContextRequestParams* params =
                acquireIdleRecord<CCancelIdleContextRequestParams>(in.cancels, id, &manager)) {
            // Taken before the local context is cancelled with the fresh guid, because the request
            // has to name the idle being stopped.
            params->cancelledGuid = local->guid;
            params->newGuid = fresh;
        }
        // The context was found when the id was collected, and nothing since then removes one. The
        // false matches the !authority passed to apply, as only players in the authority set are
        // collected for cancelling.
        local->cancel(fresh, false);
    }

    // Replay the cache: last step's deferred choices take effect now.
    if (in.cache && in.cache->elementSize == int32_t(sizeof(CIdleContextRequestParams))) {
        for (int32_t position = 0; position < in.cache->count && position < in.cache->capacity; ++position) {
            const uint8_t id = in.cache->positionToId()[position];
            const auto* entry = static_cast<const CIdleContextRequestParams*>(in.cache->elementAt(position));
            // With authority the cached choice becomes a request and a settled local context;
            // without it, it is applied locally alone, with the second argument of apply true.
            const bool authority = inAuthority(in.authority, id);
            if (authority)
                if (CIdleContextRequestParams* request =
                        acquireIdleRecord<CIdleContextRequestParams>(in.requests, id, &manager))
                    *request = *entry;
            if (CLocalIdleContext* local = acquireIdleRecord<CLocalIdleContext>(in.locals, id, &manager))
                local->apply(*entry, !authority);
        }
    }

    // Choose.
    bool deferred[kIdCount] = {};
    // Converted to whole microseconds, so 0.25 s becomes 250,000.
    const Time wane{int64_t(double(config.idleWaneTime) * double(kMicroseconds))};
    for (int32_t i = 0; i < pickCount; ++i) {
        const uint8_t id = picks[i].id;
        const CIdleSelectionContext* selection = findPoolRecord<CIdleSelectionContext>(in.selections, id);
        // Looked up again rather than carried over from collecting, since the replay may have
        // created or changed the context.
        CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(in.locals, id);
        if (!selection || !findPoolRecord<CPositionInfo>(in.positions, id))
            continue;
        Time start = now;
        int32_t seed;
        bool allowFlavours = true;
        if (local) {
            // Lets the new idle begin while the old one fades. With an end at 10 s and a wane time
            // of 0.5 s, the start is 9.5 s if it is now 9.2 s, but now if it is already 9.7 s. A
            // new group starts at once.
            if (local->isAnimationActive && !picks[i].groupChanged) {
                const Time waned = Time::subtract(local->endTime, wane);
                if (now < waned)
                    start = waned;
            }
            seed = local->randomSeed;
            // After a flavour the next draw uses the plain group, so flavours do not follow one
            // another.
            allowFlavours = !local->isFlavour;
        } else {
            seed = generator.nextIntBelow(2147483647);
        }
        const CIdleService::Group* group = in.service->findGroup(selection->idleGroupName);
        DrawResult drawn;
        // The player is skipped for this step with no guid spent and no parameters written. An
        // older cache entry of theirs is not marked as deferred and is removed at the end.
        if (!group || !draw(in, *group, allowFlavours, id, local, seed, ids, &drawn)) {
            paLogLine("CIdleSelectionProcess: player %d: idle group \"%s\" has no idle to choose", int(id),
                      selection->idleGroupName.text);
            continue;
        }
        CIdleContextRequestParams params;
        params.idleGroupName = selection->idleGroupName;
        params.startTime = start;
        // The length covers all loops: 3 loops of a 2 s clip give 6 s, rounded to a duration step.
        params.quantizedDuration = quantiseIdleDuration(
            float(drawn.loopCount) * clipSeconds(provider, in.service->getDurationAnimName(drawn.idleId)));
        params.guid = guids.alloc();
        params.randomSeed = drawn.seed;
        params.idleId = drawn.idleId;
        params.isFlavour = drawn.isFlavour ? 1 : 0;

        // Applying the choice now would overwrite the context of an idle that is still playing, so
        // it waits in the cache for the next update's replay. Without a cache or a request pool it
        // is applied at once instead.
        if (in.cache && in.requests && local && local->isAnimationActive) {
            if (CIdleContextRequestParams* cached = acquireIdleRecord<CIdleContextRequestParams>(in.cache, id, &manager)) {
                *cached = params;
                deferred[id] = true;
            }
            // Taken even when no cache record was obtained; the choice is then dropped and the
            // playing idle stays as it is.
            continue;
        }
        // Follows the same rule as the replay: a request needs authority, but the local context
        // changes either way, so the player's idle starts without waiting for the request.
        const bool authority = inAuthority(in.authority, id);
        if (authority)
            if (CIdleContextRequestParams* request =
                    acquireIdleRecord<CIdleContextRequestParams>(in.requests, id, &manager))
                *request = params;
        if (CLocalIdleContext* target = acquireIdleRecord<CLocalIdleContext>(in.locals, id, &manager))
            target->apply(params, !authority);
    }

    // Entries not deferred again this step are done.
    if (in.cache && in.cache->elementSize == int32_t(sizeof(CIdleContextRequestParams)))
        for (int32_t position = (in.cache->count < in.cache->capacity ? in.cache->count : in.cache->capacity) - 1;
             position >= 0; --position) {
            // Going from the last position down keeps the positions still to be visited valid when
            // an entry is removed.
            const uint8_t id = in.cache->positionToId()[position];
            // The range test comes first because the id is used as an index into deferred; an
            // entry with an id out of range is removed.
            if (id >= kIdCount || !deferred[id])
                in.cache->removeAt(id, position);
        }
}

// Builds the inputs from the script's slots. Pools fetched through optionalPool become null when
// unset, and update then works without them: no actor models means no flavours, and no cache means
// no deferral. The other slots are fetched without that test.
CIdleSelectionProcess::Inputs CIdleSelectionProcess::luaFetch(lua_State* L) const
{
    auto optionalPool = [&](int32_t slot, int32_t size) {
        return m_values[slot].isValid() ? m_values.fetchPool(L, slot, size) : nullptr;
    };
    Inputs in;
    // The cast relies on the slot table listing this class at index kConfig, so the table and the
    // Slot enum have to change together.
    in.config = static_cast<const CIdleSelectionConfig*>(m_values.fetch(L, kConfig));
    in.positions = m_values.fetchPool(L, kPositionInfoPool, int32_t(sizeof(CPositionInfo)));
    in.selections = m_values.fetchPool(L, kSelectionContextPool, int32_t(sizeof(CIdleSelectionContext)));
    in.locals = m_values.fetchPool(L, kLocalIdleContextPool, int32_t(sizeof(CLocalIdleContext)));
    in.service = static_cast<const CIdleService*>(m_values.fetch(L, kIdleService));
    in.authority = static_cast<const CIdSet*>(m_values.fetch(L, kAuthoritySet));
    in.cancels = optionalPool(kCancelIdleContextRequestParamsPool, int32_t(sizeof(CCancelIdleContextRequestParams)));
    in.requests = optionalPool(kIdleContextRequestParamsPool, int32_t(sizeof(CIdleContextRequestParams)));
    in.cache = optionalPool(kIdleContextRequestCache, int32_t(sizeof(CIdleContextRequestParams)));
    in.actorModels = optionalPool(kActorModelPool, int32_t(sizeof(CActorModel)));
    return in;
}

// Clears the actor model slot by storing nil and leaves the other slots set. The nil's absolute
// index is passed to set, and the last call drops one value from the stack.
void CIdleSelectionProcess::luaDispose(lua_State* L)
{
    lua_pushnil(L);
    m_values.set(L, kActorModelPool, lua_gettop(L));
    lua_settop(L, -2);
}

// ---------------------------------------------------------------- Lua class "CIdleSelectionProcess"

paLuaClassInfo g_CIdleSelectionProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleSelectionProcess, g_CIdleSelectionProcessRegistration);

namespace {

// update(ids, guidManager, idManager, animationProvider, unused, now).
void selectionUpdate(CIdleSelectionProcess& process, lua_State* L, CIdList* given, CGuidManager* guids,
                     CIdManager* manager, CAnimationProvider* provider, paLuaAny, Time now)
{
    // The draws read the id list many times, so update works on a copy of it. The list and both
    // managers must not be null, while the provider may be.
    const CIdList ids = *given;
    // The slots are fetched afresh on each call, so a pool the script swaps is used from the next
    // update on.
    process.update(process.luaFetch(L), ids, *guids, *manager, provider, now);
}

} // namespace

void luaRegisterCIdleSelectionProcess(paLuaTableScope& scope)
{
    using P = CIdleSelectionProcess; // the class TV_PROCESS_SLOT binds
    // The classes that the slots refer to are registered before the process that uses them.
    luaRunClassRegistration(scope, g_CIdleContextRegistration);
    luaRunClassRegistration(scope, g_CIdleServiceRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    // The names here repeat those in kIdleSelectionSlots, and both must pair the same name with
    // the same slot.
    luaBeginClass<P>(scope, "CIdleSelectionProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("config", P::kConfig)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("selectionContextPool", P::kSelectionContextPool)
        TV_PROCESS_SLOT("localIdleContextPool", P::kLocalIdleContextPool)
        TV_PROCESS_SLOT("idleService", P::kIdleService)
        TV_PROCESS_SLOT("authoritySet", P::kAuthoritySet)
        TV_PROCESS_SLOT("cancelIdleContextRequestParamsPool", P::kCancelIdleContextRequestParamsPool)
        TV_PROCESS_SLOT("idleContextRequestParamsPool", P::kIdleContextRequestParamsPool)
        TV_PROCESS_SLOT("idleContextRequestCache", P::kIdleContextRequestCache)
        TV_PROCESS_SLOT("actorModelPool", P::kActorModelPool)
        .method("update", &selectionUpdate)
        .method("dispose", &CIdleSelectionProcess::luaDispose);
}
