#include "game/physics/players/CBallPlayerCollisionProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/physics/CCollisionSet.h"
#include "game/characters/CActorModel.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/players/CPlayerCollision.h"
#include "game/physics/players/detail/CPlayerCollisionHandle.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/actions/CActionName.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/sim/state/paProcessSlots.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr const char* kName = "CBallPlayerCollisionProcess";
constexpr const char* kBatSetName = "collision/bats/modern_01";
constexpr const char* kSetPrefix = "collision/";
constexpr const char* kPadsMarker = "pads_batting";
constexpr float kFarthest = 3.4028235e38f;

// ORDER: CBallPlayerCollisionProcess::Slot.
const paProcessSlot kSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
    {"actorModelPool", &g_CActorModelClassInfo, nullptr},
    {"attachmentInfoPool", &g_CAttachmentInfoClassInfo, nullptr},
    {"playerCollisionHandlePool", &g_CPlayerCollisionHandleClassInfo, nullptr},
};

using P = CBallPlayerCollisionProcess;

CIdPool* poolOf(lua_State* L, const paProcessSlotValues<P::kSlotCount>& values, P::Slot slot)
{
    return static_cast<CIdPool*>(values.fetch(L, slot));
}

// The state's action context of the id, or null.
const CActionContext* actionContextOf(const CGameEntityManager& state, uint8_t id)
{
    CIdPool* contexts = state.findPool("actionContextPool", int32_t(sizeof(CActionContext)));
    return contexts ? static_cast<const CActionContext*>(contexts->find(id)) : nullptr;
}

// Who holds the ball at t, from the state's ball entity; 128 when the state
// has none or the ball was handed no ball entity service.
uint8_t ballHolder(const CGameEntityManager& state, Time t, const paBallEntityService* service)
{
    const void* entity = service ? service->findInState(state) : nullptr;
    if (!entity)
        return P::kNone;
    paBallOwnership ownership;
    service->ownership(entity, &ownership);
    return ownership.ownerIdAt ? ownership.ownerIdAt(entity, t) : P::kNone;
}

const CGameEntityManager& stateAt(lua_State* L, int index)
{
    return *static_cast<const CGameEntityManager*>(luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, index));
}

// The truth of the current action's "CanCollideWithBall" for the player: a
// function is called as a method, a boolean is taken, anything else (a
// missing member, or an action the state holds no reference for) is true.
// Script code may run: the caller finds every record again afterwards.
bool actionAllowsCollision(lua_State* L, const P::CollidableArgs& args, const CGameEntityReference* reference,
                           uint8_t id)
{
    if (!reference || !reference->pushable)
        return true;
    const int top = lua_gettop(L);
    reference->pushable->push(L);
    const int object = lua_gettop(L);
    if (lua_istable(L, object) || lua_isuserdata(L, object))
        lua_getfield(L, object, "CanCollideWithBall");
    else
        lua_pushnil(L);
    bool allows = true;
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, object);
        lua_pushinteger(L, id);
        const CGameObjectManager* objects =
            lua_isnoneornil(L, args.objectsIndex)
                ? nullptr
                : static_cast<const CGameObjectManager*>(
                      luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, args.objectsIndex));
        luaPushObjectHandle(L, objects ? objects->getGameObject(id) : nullptr);
        lua_pushvalue(L, args.stateIndex);
        lua_pushvalue(L, args.objectsIndex);
        luaPushValue(L, args.time);
        lua_pushvalue(L, args.gamersIndex);
        lua_call(L, 7, LUA_MULTRET);
        // The last of its results; none is nil.
        allows = lua_gettop(L) > object && lua_toboolean(L, -1) != 0;
    } else if (lua_isboolean(L, -1)) {
        allows = lua_toboolean(L, -1) != 0;
    }
    lua_settop(L, top);
    return allows;
}

// "/lh/" becomes "/rh/" everywhere in text; false when there was none.
bool leftToRight(char* text)
{
    bool any = false;
    for (char* at = strstr(text, "/lh/"); at; at = strstr(at + 4, "/lh/")) {
        at[1] = 'r';
        any = true;
    }
    return any;
}

} // namespace

CBallPlayerCollisionProcess::CBallPlayerCollisionProcess() : m_values(kName, kSlots), m_propSets(0)
{
    m_propSets.resizeStringKeys(kPropSetsSized);
}

CBallPlayerCollisionProcess::~CBallPlayerCollisionProcess()
{
    m_playerCollision.release();
    for (auto it = m_propSets.begin(); it != m_propSets.end(); ++it)
        it->set->dropMeshReference();
    m_propSets.freeStringKeys();
}

void CBallPlayerCollisionProcess::setPlayerCollision(lua_State* L, int index)
{
    m_playerCollision.hold(L, index);
}

void CBallPlayerCollisionProcess::dispose()
{
    // The player collision keeps its shapes: its owner disposes of it.
    m_playerCollision.release();
}

void CBallPlayerCollisionProcess::addPropCollisionSet(const char* name, CCollisionSet* set)
{
    const paString key = paString::fromCString(name);
    if (set)
        set->addMeshReference();
    if (PropSetSlot* slot = m_propSets.find(key)) {
        CCollisionSet* old = slot->set;
        if (set) {
            slot->set = set;
        } else {
            bool found;
            m_propSets.eraseStringKeySlot(m_propSets.lookup(key, &found));
        }
        old->dropMeshReference();
        return;
    }
    if (!set)
        return;
    bool found;
    m_propSets.slotAt(m_propSets.insertStringKey(key, &found)).set = set;
}

CCollisionSet* CBallPlayerCollisionProcess::findPropCollisionSet(const char* name) const
{
    const PropSetSlot* slot = m_propSets.find(paString::fromCString(name));
    return slot ? slot->set : nullptr;
}

void CBallPlayerCollisionProcess::luaUpdateCollidable(lua_State* L, const CollidableArgs& args)
{
    // The callbacks may change the list: the ids are a copy taken first.
    uint8_t ids[kIdCount];
    const int32_t count = args.candidates->count < kIdCount ? args.candidates->count : kIdCount;
    memcpy(ids, args.candidates->ids, size_t(count));
    // The service outlives the ball, which a callback may let go.
    const auto* ballObject = static_cast<const CBallObject*>(luaToClassInstance(L, &g_CBallObjectClassInfo,
                                                                                 args.ballIndex));
    const paBallEntityService* ballEntity = ballObject ? ballObject->services().ballEntity : nullptr;

    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids[i];
        if (id >= kNone)
            continue;
        if (!poolOf(L, m_values, kPlayerCollisionHandlePool)->find(id))
            continue;
        const CGameEntityManager* state = &stateAt(L, args.stateIndex);
        const CActionContext* context = actionContextOf(*state, id);
        const CGuid guid = context ? context->guid : CGuid();
        const bool locked = context && context->locked;
        int32_t flag = -1; // unchanged
        if (!guid.isZero()) {
            flag = actionAllowsCollision(L, args, state->findReference(guid), id);
            // Script code may have run: the process (argument 1) must still
            // be alive, and the state and the records are found again.
            luaCheckClassArgument(L, &g_CBallPlayerCollisionProcessClassInfo, 1);
            state = &stateAt(L, args.stateIndex);
        } else if (locked) {
            flag = 0;
        }
        if (ballHolder(*state, args.time, ballEntity) == id)
            flag = 0;
        auto* handle = static_cast<CPlayerCollisionHandle*>(poolOf(L, m_values, kPlayerCollisionHandlePool)->find(id));
        if (handle && flag >= 0)
            handle->collidable = flag != 0;
    }

    // No script code runs from here on.
    const CBallObject* ball = static_cast<const CBallObject*>(luaCheckClassArgument(L, &g_CBallObjectClassInfo,
                                                                                    args.ballIndex));
    const vec2 from = ball->groundPoint();
    const vec2 velocity = ball->groundVelocity();
    const vec2 to{from.x + velocity.x * args.lookAheadSeconds, from.y + velocity.y * args.lookAheadSeconds};
    CIdPool* handles = poolOf(L, m_values, kPlayerCollisionHandlePool);
    CIdPool* positions = poolOf(L, m_values, kPositionInfoPool);
    uint8_t chosen = kNone;
    float best = kFarthest;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids[i];
        if (id >= kNone)
            continue;
        const auto* handle = static_cast<const CPlayerCollisionHandle*>(handles->find(id));
        const auto* position = static_cast<const CPositionInfo*>(positions->find(id));
        if (!handle || !handle->enabled || !handle->collidable || !position)
            continue;
        vec2 closest;
        lineSegmentClosestPoint(&closest, from, to, position->position);
        const float dx = closest.x - position->position.x, dz = closest.y - position->position.y;
        const float distance = sqrtf(dx * dx + dz * dz);
        // Strictly nearer: a tie keeps the earlier candidate.
        if (distance < best) {
            best = distance;
            chosen = id;
        }
    }
    m_collidable = chosen;
}

void CBallPlayerCollisionProcess::update(lua_State* L, uint8_t firstId, uint8_t secondId, bool withBat,
                                         bool firstCollides, bool secondCollides)
{
    ++updateCount;
    lastPlayers[0] = firstId;
    lastPlayers[1] = secondId;
    lastFlags[0] = withBat;
    lastFlags[1] = firstCollides;
    lastFlags[2] = secondCollides;
    // Found again from its value: a script may have finalised it.
    CPlayerCollision* collision = m_playerCollision.check(L, "CBallPlayerCollisionProcess.update");
    if (!collision)
        return;
    const uint8_t id = m_collidable;
    if (id >= kNone) {
        collision->update(kNone, nullptr, false, true, nullptr, nullptr, nullptr);
        return;
    }
    const bool isFirst = firstId < kNone && firstId == id;
    const bool isSecond = secondId < kNone && secondId == id;

    const auto* model = static_cast<const CActorModel*>(poolOf(L, m_values, kActorModelPool)->find(id));
    const CCharacterSkeleton* skeleton = model ? model->skeleton() : nullptr;
    const char* padsName = model ? model->visualModelName(CActorModel::kPadsVisualSlot) : "";

    CCollisionSet* batSet = withBat && isFirst ? findPropCollisionSet(kBatSetName) : nullptr;
    CCollisionSet* padsSet = nullptr;
    if (strstr(padsName, kPadsMarker)) {
        char composed[512];
        const size_t prefix = strlen(kSetPrefix), length = strlen(padsName);
        // A name too long for any set stored here finds none.
        if (prefix + length < sizeof composed) {
            memcpy(composed, kSetPrefix, prefix);
            memcpy(composed + prefix, padsName, length + 1);
            padsSet = findPropCollisionSet(composed);
            if (!padsSet && leftToRight(composed))
                padsSet = findPropCollisionSet(composed);
        }
    }
    const bool collisionsOn = !((isFirst && !firstCollides) || (isSecond && !secondCollides));
    CIdPool* attachments =
        m_values[kAttachmentInfoPool].isValid() ? poolOf(L, m_values, kAttachmentInfoPool) : nullptr;
    if (skeleton)
        collision->luaCheckUpdateRoom(L);
    collision->update(id, skeleton, isFirst, collisionsOn, batSet, padsSet, attachments);
}

// ---------------------------------------------------------------- Lua class "CBallPlayerCollisionProcess"

paLuaClassInfo g_CBallPlayerCollisionProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallPlayerCollisionProcess, g_CBallPlayerCollisionProcessRegistration);

namespace {

// (idManager or nil, playerCollision or nil): without a player collision the
// process only counts its updates (the replay's use).
void ballPlayerCollisionProcessConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    if (!lua_isnoneornil(L, 2))
        luaCheckClassArgument(L, &g_CIdManagerClassInfo, 2);
    if (!lua_isnoneornil(L, 3))
        luaCheckClassArgument(L, &g_CPlayerCollisionClassInfo, 3);
    auto* process = new (storage) P();
    luaMarkInstanceOwned(L, instance);
    process->setPlayerCollision(L, 3);
}

// updateCollidable(candidates, ball, state, objects, actionName, gamers,
// idManager, time, lookAhead): the action name and the id manager are taken
// and not used; the gamers go to the callbacks as they are.
void updateCollidable(P& p, lua_State* L, CIdList* candidates, CBallObject*, paLuaAny state, paLuaAny objects,
                      paLuaAny, paLuaAny gamers, paLuaAny, Time time, float lookAhead)
{
    luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, state.index);
    if (!lua_isnoneornil(L, objects.index))
        luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objects.index);
    if (!std::isfinite(lookAhead))
        luaL_error(L, "CBallPlayerCollisionProcess.updateCollidable: the look-ahead must be finite");
    const P::CollidableArgs args{candidates, 3, state.index, objects.index, gamers.index, time, lookAhead};
    p.luaUpdateCollidable(L, args);
}
void setCollidable(P& p, paLuaId id) { p.setCollidable(id.value); }
void update(P& p, lua_State* L, paLuaId firstId, paLuaId secondId, bool withBat, bool firstCollides,
            bool secondCollides)
{
    if (!p.hasPlayerCollision())
        luaL_error(L, "CBallPlayerCollisionProcess.update: no CPlayerCollision (none was given, or dispose "
                      "has run)");
    p.update(L, firstId.value, secondId.value, withBat, firstCollides, secondCollides);
}
void addPropCollisionSet(P& p, const char* name, CCollisionSet* set) { p.addPropCollisionSet(name, set); }
void ballPlayerCollisionProcessDispose(P& p) { p.dispose(); }
paLuaId collidable(const P& p) { return paLuaId{p.collidable()}; }
paLuaId lastPlayer(const P& p) { return paLuaId{p.lastPlayers[0]}; }

} // namespace

void luaRegisterCBallPlayerCollisionProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaRunClassRegistration(scope, g_CAttachmentInfoRegistration);
    luaRunClassRegistration(scope, g_CPlayerCollisionHandleRegistration);
    luaRunClassRegistration(scope, g_CPlayerCollisionRegistration);
    luaRunClassRegistration(scope, g_CCollisionSetRegistration);
    luaRunClassRegistration(scope, g_CBallObjectRegistration);
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    luaBeginClass<P>(scope, "CBallPlayerCollisionProcess")
        .ownedConstructor(ballPlayerCollisionProcessConstruct, 2)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("velocityInfoPool", P::kVelocityInfoPool)
        TV_PROCESS_SLOT("actorModelPool", P::kActorModelPool)
        TV_PROCESS_SLOT("attachmentInfoPool", P::kAttachmentInfoPool)
        TV_PROCESS_SLOT("playerCollisionHandlePool", P::kPlayerCollisionHandlePool)
        .method("updateCollidable", &updateCollidable)
        .method("setCollidable", &setCollidable)
        .method("update", &update)
        .method("addPropCollisionSet", &addPropCollisionSet)
        .method("dispose", &ballPlayerCollisionProcessDispose)
        .property("collidable", &collidable)
        .readOnlyField("updateCount", &CBallPlayerCollisionProcess::updateCount)
        .property("lastPlayer", &lastPlayer);
}
