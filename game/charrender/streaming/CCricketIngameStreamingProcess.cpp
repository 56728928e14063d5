/*
 * Dresses and streams the players and umpires of a running match, from pools of records indexed by
 * person id. Setters store roles, uniforms and extras; a changed role or a reload request marks an
 * id pending, and update turns that mark into an applyConfig on the actor's visual. Actors hidden
 * while they load wait in m_pendingVisible until makeNewLoadsVisible finds them loaded. The
 * texture kick is a separate path, polled through isDynamicTextureLoadFinished. The Lua wrappers
 * at the end fetch the pools on each call and check ids and actors first, because update,
 * setWantLoaded and the kick dereference visuals unchecked.
 */
#include "game/charrender/streaming/CCricketIngameStreamingProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "game/characters/CActorModel.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/charrender/actors/paActorModelVisual.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <lua.hpp>
#include <strings.h>

namespace {

// ORDER: CCricketIngameStreamingProcess::Slot.
const paProcessSlot kStreamingSlots[] = {
    {"visualConfigPool", &g_CCricketCharacterVisualConfigClassInfo, nullptr},
    {"actorModelPool", &g_CActorModelClassInfo, nullptr},
    {"sidePool", &g_CSideClassInfo, nullptr},
    {"scalePool", &g_CScaleInfoClassInfo, nullptr},
    {"characterManager", nullptr, &g_CCharacterManagerClassInfo},
    {"characterAssetMap", nullptr, &g_CCricketCharacterAssetMapClassInfo},
};

// The kit mode applyConfig takes for a helmet.
constexpr int32_t kStreamingHelmetKit = 3;
constexpr int32_t kStreamingShadowFlags = 3;

// Null both for an id without an actor and for an actor without a visual. Callers that dereference
// the result directly rely on checkStreamingActor having passed for that id.
CBrenvaskCharacterVisual* streamingVisualOf(const CCricketIngameStreamingProcess::Pools& pools, uint8_t id)
{
    const CActorModel* actor = findActorModel(pools.actors, id);
    return actor ? actorModelVisual(*actor) : nullptr;
}

} // namespace

// A missing side record reads as kSideNone, which categoryOf turns into the umpire category and
// uniformOf into the umpire uniform. With no side pool bound, luaFetchPools hands over a null pool
// here.
int32_t streamingSideOf(const CIdPool* sides, uint8_t id)
{
    const CSide* side = findPoolRecord<CSide>(sides, id);
    return side ? int32_t(side->side) : kSideNone;
}

// The variant seeds are drawn once, in id order, from the seeded generator: the same constructor
// seed gives the same seeds, and an id keeps its shirt variant over reloads while temperature and
// category stay the same.
CCricketIngameStreamingProcess::CCricketIngameStreamingProcess(int32_t seed)
    : m_values("CCricketIngameStreamingProcess", kStreamingSlots), m_random(seed)
{
    for (int32_t id = 0; id < kIds; ++id) {
        m_isRightHanded[id] = true;
        m_variantSeeds[id] = m_random.nextInt31();
        // -1 stands for no on-disc id, the same value setOnDiscId stores when Lua passes nil.
        m_onDiscIds[id] = -1;
    }
}

// The side is tested before the role, so a person without a side is an umpire whatever role was
// set. Otherwise the category is the role's place in the table plus one: "bowler" gives 2,
// "keeper" gives 4. The match is case-sensitive, and a null or unknown role gives 0.
int32_t CCricketIngameStreamingProcess::categoryOf(const paString& role, int32_t side)
{
    if (side == kSideNone)
        return kUmpireCategory;
    static const char* const kRoles[] = {"batter", "bowler", "fielder", "keeper"};
    if (!role.isNull())
        for (int32_t i = 0; i < 4; ++i)
            if (strcmp(role.c_str(), kRoles[i]) == 0)
                return i + 1;
    return 0;
}

// Picks a shirt variant from the temperature band, the category and the id's fixed seed. With seed
// 1234567 (s odd, v = 67), a batter gets 2 at 12 degrees, 0 at 18 and 0 at 24; a fielder gets 67 %
// 3 + 1 = 2 at 12, 1234567 % 5 = 2 at 18 and 2 again at 24. Above 25 degrees both get 0.
int32_t CCricketIngameStreamingProcess::shirtVariant(int32_t temperature, int32_t category, int32_t seed)
{
    // Batter, bowler and keeper in categoryOf's numbering; a fielder (3) or an unknown role (0)
    // takes the second value of each band.
    const bool kitted = category == 1 || category == 2 || category == 4;
    // Adding one before negating keeps the lowest int32 in range: it becomes 2147483647, where
    // plain negation would overflow. -1 becomes 0.
    const int32_t s = seed < 0 ? -(seed + 1) : seed; // 31 bits: never negative in practice
    const int32_t v = s % 100;
    if (temperature < 10)
        return kitted ? 2 : 4;
    // v runs from 0 to 99, so 81 of its 100 values give a kitted player 2. For the others 0 to 50
    // give 4, and from 51 on the variants 1, 2, 3 repeat: 51 gives 1, 52 gives 2, 53 gives 3.
    if (temperature <= 14)
        return kitted ? (v <= 80 ? 2 : 0) : (v > 50 ? v % 3 + 1 : 4);
    if (temperature <= 21)
        return kitted ? (s % 2 == 0 ? 2 : 0) : s % 5;
    // The mild band turns the weights round: v up to 90 gives a kitted player 0 instead of 2, and
    // the others' common value is 0 instead of 4.
    if (temperature <= 25)
        return kitted ? (v <= 90 ? 0 : 2) : (v > 50 ? v % 3 + 1 : 0);
    return 0;
}

void CCricketIngameStreamingProcess::setRole(uint8_t id, const paString& role, bool shouldWearHelmet,
                                             bool isRightHanded)
{
    // Nullness is compared first so that strcmp runs with two real strings. A null role and an
    // empty one count as different here, although getRole reports nil for both.
    const bool sameRole = m_roles[id].isNull() == role.isNull() &&
                          (role.isNull() || strcmp(m_roles[id].c_str(), role.c_str()) == 0);
    // Repeating the current role and helmet must not mark a reload, since a reload can hide the
    // actor until its visual has loaded again.
    if (sameRole && m_shouldWearHelmet[id] == shouldWearHelmet)
        return;
    m_roles[id] = role;
    m_shouldWearHelmet[id] = shouldWearHelmet;
    m_isRightHanded[id] = isRightHanded;
    m_reloadPending[id] = true;
}

void CCricketIngameStreamingProcess::reloadPlayer(uint8_t id)
{
    // Marks this id alone. The second flag does not widen the reload to other ids; it makes the
    // next update reset component materials before applying configs, which a mark from setRole
    // alone does not ask for.
    m_reloadPending[id] = true;
    m_reloadAllPending = true;
}

void CCricketIngameStreamingProcess::reloadAll()
{
    for (bool& pending : m_reloadPending)
        pending = true;
    m_reloadAllPending = true;
}

// Stores the uniform without marking anybody for reload: visuals take it up when update next
// applies a pending config, or at the next texture kick. Call reloadAll afterwards to dress the
// players again.
void CCricketIngameStreamingProcess::setHomeUniform(const CCricketUniformVisualConfig& uniform,
                                                    const CCricketUniformTeamIdentityConfig& identity)
{
    m_homeUniform = uniform;
    m_homeIdentity = identity;
}

void CCricketIngameStreamingProcess::setAwayUniform(const CCricketUniformVisualConfig& uniform,
                                                    const CCricketUniformTeamIdentityConfig& identity)
{
    m_awayUniform = uniform;
    m_awayIdentity = identity;
}

// Returns a reference into this object, so a later uniform setter changes what the caller sees.
// The identity is written through the pointer, which must not be null, on every path; umpires and
// unknown sides get a default one, so no team's identity carries over.
const CCricketUniformVisualConfig& CCricketIngameStreamingProcess::uniformOf(
    int32_t side, CCricketUniformTeamIdentityConfig* identity) const
{
    switch (side) {
    case kSideNone:
        *identity = CCricketUniformTeamIdentityConfig();
        return m_umpireUniform;
    case kSideHome:
        *identity = m_homeIdentity;
        return m_homeUniform;
    case kSideAway:
        *identity = m_awayIdentity;
        return m_awayUniform;
    default:
        // A side outside the table: a default uniform rather than none.
        *identity = CCricketUniformTeamIdentityConfig();
        return m_noUniform;
    }
}

// Works on a copy of the stored extras and overwrites its height scale, so a heightScale passed to
// setExtra has no effect here. The scale record decides, or 1.0 without one.
CCricketPlayerExtraConfig CCricketIngameStreamingProcess::extrasOf(const Pools& pools, uint8_t id) const
{
    CCricketPlayerExtraConfig extra = m_extras[id];
    const CScaleInfo* scale = findPoolRecord<CScaleInfo>(pools.scales, id);
    extra.heightScale = scale ? scale->scale : 1.0f;
    return extra;
}

// Needs an actor with a visual for each listed id, and an appearance record for each pending one;
// streamingUpdate checks this beforehand. A pending id that is not in the list keeps its mark for
// a later call.
void CCricketIngameStreamingProcess::update(const Pools& pools, const CIdList& ids)
{
    m_activeIds.clear();
    const int32_t count = ids.usedCount();
    for (int32_t i = 0; i < count; ++i)
        m_activeIds.insert(ids.at(i));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.at(i);
        const CActorModel* actor = findActorModel(pools.actors, id);
        CBrenvaskCharacterVisual* visual = streamingVisualOf(pools, id);
        if (m_reloadPending[id]) {
            const auto* config = findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, id);
            const int32_t side = streamingSideOf(pools.sides, id);
            const int32_t category = categoryOf(m_roles[id], side);
            CCricketUniformTeamIdentityConfig identity;
            const CCricketUniformVisualConfig& uniform = uniformOf(side, &identity);
            // The flag is shared by the whole call: while it is set, an id that became pending
            // through setRole has its materials reset too.
            if (m_reloadAllPending)
                visual->resetComponentMaterials();
            const CCricketPlayerExtraConfig extra = extrasOf(pools, id);
            const int32_t variant = shirtVariant(temperature, category, m_variantSeeds[id]);
            // True from applyConfig hides the actor and queues the id for makeNewLoadsVisible. On
            // false the actor's visibility is left alone.
            if (visual->applyConfig(*config, uniform, extra, identity, category, m_isRightHanded[id],
                                    m_shouldWearHelmet[id] ? kStreamingHelmetKit : 0, variant, true,
                                    kStreamingShadowFlags)) {
                visual->setVisible(false);
                actor->setVisible(false);
                m_pendingVisible.insert(id);
            }
            // Cleared whatever applyConfig answered, so a false is not tried again until something
            // marks the id anew.
            m_reloadPending[id] = false;
        }
        // Wanted and the pool had no model: models of those not wanted go back.
        if (visual->getWantLoaded() && visual->hasFlag(CBrenvaskCharacterVisual::kNoModelAvailable))
            for (int32_t position = 0; position < pools.actors->count; ++position) {
                // The scan goes through the whole actor pool by position, not just the listed ids,
                // so models held by people outside this update can be released. Those actors were
                // not checked beforehand, hence the null test on the candidate.
                const uint8_t other = pools.actors->positionToId()[position];
                CBrenvaskCharacterVisual* candidate = streamingVisualOf(pools, other);
                if (candidate && !candidate->getWantLoaded() && candidate->isModelReady())
                    candidate->unload();
            }
    }
    m_reloadAllPending = false;
}

// Needs an actor with a visual, as checkStreamingActor ensures. Wanting a visual that is not
// loaded hides the actor until the load is done; an id already waiting was hidden before and is
// not queued twice. Dropping the want changes no visibility here.
void CCricketIngameStreamingProcess::setWantLoaded(const Pools& pools, uint8_t id, bool want)
{
    const CActorModel* actor = findActorModel(pools.actors, id);
    CBrenvaskCharacterVisual* visual = streamingVisualOf(pools, id);
    if (visual->getWantLoaded() == want)
        return;
    visual->setWantLoaded(want);
    if (want && !visual->isLoaded() && !m_pendingVisible.contains(id)) {
        visual->setVisible(false);
        actor->setVisible(false);
        m_pendingVisible.insert(id);
    }
}

// Walks the ids by number instead of iterating the set, so removing an entry inside the loop is
// harmless. An id whose actor or visual is absent, or still loading, stays queued for the next
// call; its Lua wrapper therefore needs no actor check.
void CCricketIngameStreamingProcess::makeNewLoadsVisible(const Pools& pools)
{
    for (int32_t id = 0; id < kIds; ++id) {
        if (!m_pendingVisible.contains(uint8_t(id)))
            continue;
        const CActorModel* actor = findActorModel(pools.actors, uint8_t(id));
        CBrenvaskCharacterVisual* visual = actor ? actorModelVisual(*actor) : nullptr;
        if (visual && visual->isLoaded()) {
            actor->setVisible(true);
            m_pendingVisible.remove(uint8_t(id));
        }
    }
}

// Covers the ids that have an appearance record, whether or not the last update listed them, and
// needs a visual for each. The maps are started last, once the visual has its extras and the
// objects it works with.
void CCricketIngameStreamingProcess::kickLoadOfAllDynamicTextures(const Pools& pools,
                                                                  CCricketCharacterTextureCompressionQueue* queue,
                                                                  CAppGpuTaskService* tasks, CPostProcessing* post,
                                                                  CCricketCharacterTextureSource* source)
{
    for (int32_t id = 0; id < kIds; ++id) {
        const auto* config = findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, uint8_t(id));
        if (!config)
            continue;
        CBrenvaskCharacterVisual* visual = streamingVisualOf(pools, uint8_t(id));
        visual->clearDatabaseHead(m_onDiscIds[id]);
        visual->setExtraConfig(extrasOf(pools, uint8_t(id)));
        CCricketUniformTeamIdentityConfig identity;
        const CCricketUniformVisualConfig& uniform = uniformOf(streamingSideOf(pools.sides, uint8_t(id)), &identity);
        visual->initDynamicMapsAsDxtCompressed(queue, tasks, post, source);
        visual->kickMapsNow(*config, uniform);
    }
    // Set even when no id had an appearance record; the finished query then finds nothing to wait
    // for and answers true.
    m_dynamicTexturesKicked = true;
}

// True before the first kick, as nothing is outstanding. After it, an id with an appearance record
// but no visual keeps the answer false.
bool CCricketIngameStreamingProcess::isDynamicTextureLoadFinished(const Pools& pools) const
{
    if (!m_dynamicTexturesKicked)
        return true;
    bool done = true;
    for (int32_t id = 0; id < kIds; ++id) {
        if (!findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, uint8_t(id)))
            continue;
        // Every visual is asked: each drops its source once its maps are done.
        CBrenvaskCharacterVisual* visual = streamingVisualOf(pools, uint8_t(id));
        if (!visual || !visual->areDynamicMapsDone())
            done = false;
    }
    return done;
}

// Appearance and actor pools are fetched unconditionally, while side and scale pools may be left
// unbound and then come back null. The pointers are fetched afresh for each Lua call rather than
// kept in the object.
CCricketIngameStreamingProcess::Pools CCricketIngameStreamingProcess::luaFetchPools(lua_State* L) const
{
    Pools pools;
    pools.configs = m_values.fetchPool(L, kVisualConfigPool, int32_t(sizeof(CCricketCharacterVisualConfig)));
    pools.actors = m_values.fetchPool(L, kActorModelPool, int32_t(sizeof(CActorModel)));
    pools.sides = m_values[kSidePool].isValid() ? m_values.fetchPool(L, kSidePool, int32_t(sizeof(CSide))) : nullptr;
    pools.scales =
        m_values[kScalePool].isValid() ? m_values.fetchPool(L, kScalePool, int32_t(sizeof(CScaleInfo))) : nullptr;
    return pools;
}

// ---------------------------------------------------------------- Lua class "CCricketIngameStreamingProcess"

paLuaClassInfo g_CCricketIngameStreamingProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketIngameStreamingProcess, g_CCricketIngameStreamingProcessRegistration);

namespace {

using StreamingProcess = CCricketIngameStreamingProcess;

// An id that names a record: the id none (nil) addresses none.
uint8_t streamingId(lua_State* L, paLuaId id, const char* what)
{
    if (id.value >= StreamingProcess::kIds)
        luaL_error(L, "CCricketIngameStreamingProcess.%s: the id none addresses no person", what);
    return id.value;
}

// The id's actor with a visual, else the Lua error naming the id.
void checkStreamingActor(lua_State* L, const StreamingProcess::Pools& pools, uint8_t id, const char* what)
{
    const CActorModel* actor = findActorModel(pools.actors, id);
    if (!actor)
        luaL_error(L, "CCricketIngameStreamingProcess.%s: id %d has no actor model", what, int(id));
    luaCheckActorModel(L, *actor, what);
    if (!actorModelVisual(*actor))
        luaL_error(L, "CCricketIngameStreamingProcess.%s: the actor of id %d has no visual", what, int(id));
}

// Validates the whole list before update touches any visual, so a bad id raises its error with
// nothing half applied. The checks and the update walk the same copy of the list. With a scale
// pool bound, each id must have a scale record; a missing side record is accepted and means
// umpire.
void streamingUpdate(StreamingProcess& self, lua_State* L, CIdList* ids)
{
    const CIdList copy = *ids;
    const StreamingProcess::Pools pools = self.luaFetchPools(L);
    for (int32_t i = 0; i < copy.usedCount(); ++i) {
        const uint8_t id = copy.at(i);
        if (!findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, id))
            luaL_error(L, "CCricketIngameStreamingProcess.update: id %d has no appearance record", int(id));
        if (pools.scales && !findPoolRecord<CScaleInfo>(pools.scales, id))
            luaL_error(L, "CCricketIngameStreamingProcess.update: id %d has no scale record", int(id));
        checkStreamingActor(L, pools, id, "update");
    }
    self.update(pools, copy);
}

void streamingSetRole(StreamingProcess& self, lua_State* L, paLuaId id, const paString& role, bool helmet,
                      bool rightHanded)
{
    self.setRole(streamingId(L, id, "setRole"), role, helmet, rightHanded);
}
// Pushes exactly one value on either branch, matching the count returned.
paLuaPushed streamingGetRole(const StreamingProcess& self, lua_State* L, paLuaId id)
{
    const paString& role = self.getRole(streamingId(L, id, "getRole"));
    if (role.isNull() || role.c_str()[0] == 0) // none yet
        lua_pushnil(L);
    else
        lua_pushstring(L, role.c_str());
    return {1};
}
bool streamingGetHelmet(const StreamingProcess& self, lua_State* L, paLuaId id)
{
    return self.getShouldWearHelmet(streamingId(L, id, "getShouldWearHelmet"));
}
bool streamingGetRightHanded(const StreamingProcess& self, lua_State* L, paLuaId id)
{
    return self.getIsRightHanded(streamingId(L, id, "getIsRightHanded"));
}
void streamingSetExtra(StreamingProcess& self, lua_State* L, paLuaId id, const CCricketPlayerExtraConfig& extra)
{
    self.setExtra(streamingId(L, id, "setExtra"), extra);
}
void streamingSetOnDiscId(StreamingProcess& self, lua_State* L, paLuaId id, paLuaOptional<int32_t> onDiscId)
{
    self.setOnDiscId(streamingId(L, id, "setOnDiscId"), onDiscId.present ? onDiscId.value : -1);
}
void streamingReloadPlayer(StreamingProcess& self, lua_State* L, paLuaId id)
{
    self.reloadPlayer(streamingId(L, id, "reloadPlayer"));
}
void streamingSetWantLoaded(StreamingProcess& self, lua_State* L, paLuaId id, bool want)
{
    const uint8_t checked = streamingId(L, id, "setWantLoaded");
    const StreamingProcess::Pools pools = self.luaFetchPools(L);
    checkStreamingActor(L, pools, checked, "setWantLoaded");
    self.setWantLoaded(pools, checked, want);
}
void streamingMakeNewLoadsVisible(StreamingProcess& self, lua_State* L)
{
    self.makeNewLoadsVisible(self.luaFetchPools(L));
}
// The four objects (post-processing optional: the visual only stores it)
// are kept with each actor's visual, which borrows them.
void streamingKick(StreamingProcess& self, lua_State* L, CCricketCharacterTextureCompressionQueue& queue,
                   CAppGpuTaskService& tasks, paLuaOptional<CPostProcessing*> post,
                   CCricketCharacterTextureSource& source)
{
    const StreamingProcess::Pools pools = self.luaFetchPools(L);
    // Checking runs as a pass of its own: an error on a late id must not leave earlier visuals
    // already holding the new objects.
    for (int32_t id = 0; id < StreamingProcess::kIds; ++id)
        if (findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, uint8_t(id)))
            checkStreamingActor(L, pools, uint8_t(id), "kickLoadOfAllDynamicTextures");
    for (int32_t id = 0; id < StreamingProcess::kIds; ++id)
        if (findPoolRecord<CCricketCharacterVisualConfig>(pools.configs, uint8_t(id))) {
            const CActorModel& actor = *findActorModel(pools.actors, uint8_t(id));
            // The numbers are Lua stack positions: self is 1, so queue, tasks, post and source are
            // 2 to 5. They keep the Lua values alive while the visual borrows the C++ objects. An
            // absent post has to be passed as nil, or the source would not be at 5.
            keepWithActorVisual(L, actor, kActorKeptQueue, 2);
            keepWithActorVisual(L, actor, kActorKeptTasks, 3);
            keepWithActorVisual(L, actor, kActorKeptPost, 4);
            keepWithActorVisual(L, actor, kActorKeptSource, 5);
        }
    self.textureSourceValue.assignFromStack(L, 5);
    self.kickLoadOfAllDynamicTextures(pools, &queue, &tasks, post.present ? post.value : nullptr, &source);
}
bool streamingIsFinished(const StreamingProcess& self, lua_State* L)
{
    return self.isDynamicTextureLoadFinished(self.luaFetchPools(L));
}
int32_t streamingGetTemperature(const StreamingProcess& self) { return self.temperature; }
// Marks no reload: update reads the temperature when it applies a pending config, so actors
// already dressed keep their shirt variant until then.
void streamingSetTemperature(StreamingProcess& self, int32_t degrees) { self.temperature = degrees; }

} // namespace

// Methods that take an id or need the pools are bound through the wrappers above, which turn bad
// input into Lua errors; the uniform setters and reloadAll need neither and are bound directly.
// The constructor's one argument is the random seed.
void luaRegisterCCricketIngameStreamingProcess(paLuaTableScope& scope)
{
    using P = StreamingProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_ActorModelVisualRegistration);
    luaRunClassRegistration(scope, g_CSideRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    luaRunClassRegistration(scope, g_CCricketUniformVisualConfigRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterTextureCompressionQueueRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterTextureSourceRegistration);
    luaRunClassRegistration(scope, g_CAppGpuTaskServiceRegistration);
    luaRunClassRegistration(scope, g_CPostProcessingRegistration);
    luaBeginClass<P>(scope, "CCricketIngameStreamingProcess")
        .ownedConstructor<int32_t>()
        TV_PROCESS_SLOT("visualConfigPool", P::kVisualConfigPool)
        TV_PROCESS_SLOT("actorModelPool", P::kActorModelPool)
        TV_PROCESS_SLOT("sidePool", P::kSidePool)
        TV_PROCESS_SLOT("scalePool", P::kScalePool)
        TV_PROCESS_SLOT("characterManager", P::kCharacterManager)
        TV_PROCESS_SLOT("characterAssetMap", P::kCharacterAssetMap)
        .property("temperature", &streamingGetTemperature, &streamingSetTemperature)
        .method("update", &streamingUpdate)
        .method("setRole", &streamingSetRole)
        .method("getRole", &streamingGetRole)
        .method("getShouldWearHelmet", &streamingGetHelmet)
        .method("getIsRightHanded", &streamingGetRightHanded)
        .method("setExtra", &streamingSetExtra)
        .method("setOnDiscId", &streamingSetOnDiscId)
        .method("setHomeUniform", &P::setHomeUniform)
        .method("setAwayUniform", &P::setAwayUniform)
        .method("setUmpireUniform", &P::setUmpireUniform)
        .method("reloadPlayer", &streamingReloadPlayer)
        .method("reloadAll", &P::reloadAll)
        .method("setWantLoaded", &streamingSetWantLoaded)
        .method("makeNewLoadsVisible", &streamingMakeNewLoadsVisible)
        .method("kickLoadOfAllDynamicTextures", &streamingKick)
        .method("isDynamicTextureLoadFinished", &streamingIsFinished);
}
