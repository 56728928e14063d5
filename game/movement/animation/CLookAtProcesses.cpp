#include "game/movement/animation/CLookAtProcesses.h"

#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/physics/ball/CBallObject.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <lua.hpp>

namespace {

constexpr uint8_t kNoOwner = 128;
constexpr float kLookAtMeHeight = 1.5f;
constexpr float kOwnerHeadHeight = 1.7f;

// ORDER: CLookAtMePosProcess::Slot.
const paProcessSlot kLookAtMePosSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"scalePool", &g_CScaleInfoClassInfo, nullptr},
    {"lookAtMePosPool", &g_vec3ClassInfo, nullptr},
};
// ORDER: CLookAtTargetProcess::Slot.
const paProcessSlot kLookAtTargetSlots[] = {
    {"lookAtMePosPool", &g_vec3ClassInfo, nullptr},
    {"lookAtTargetPool", &g_CLookAtTargetClassInfo, nullptr},
};
const paProcessSlot kPlayerAnimationPoolArgument = {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo,
                                                    nullptr};
const paProcessSlot kPositionInfoPoolArgument = {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr};

// The event's frame, or -1 when the clip has none of that name at or before
// the frame.
bool hasEventByFrame(const CAnimationMetadata& metadata, int32_t nameIndex, float frame)
{
    if (nameIndex < 0)
        return false;
    for (int32_t e = 0; e < metadata.getEventCount(); ++e)
        if (metadata.getEventNameIndex(e) == nameIndex && float(metadata.getEventFrame(e)) <= frame)
            return true;
    return false;
}

CIdPool* argumentPool(lua_State* L, const paProcessSlot& slot, int index)
{
    return static_cast<CIdPool*>(paProcessSlotValue(L, slot, index));
}

} // namespace

bool isLookAtAllowed(const CPlayerAnimation& animation)
{
    const CPlayerAnimationInstance* instance = animation.getInstance();
    const CBodyCommand* command = instance ? instance->getBody().getCurrentCommand() : nullptr;
    if (!command)
        return true;
    const int32_t handle = command->channels.play.contextHandles[0];
    const CAnimationProvider* provider = animation.getProvider();
    const CAnimation* clip = handle >= 0 && provider ? provider->getAnimationByHandle(handle) : nullptr;
    const CAnimationMetadata* metadata = clip ? clip->getMetadata() : nullptr;
    const CStringTableU16* names = metadata ? metadata->getNames() : nullptr;
    if (!names)
        return true;
    const float frame = command->getTimeFraction() * clip->getDuration() * 30.0f;
    return !hasEventByFrame(*metadata, names->find("lookat_disable"), frame) ||
           hasEventByFrame(*metadata, names->find("lookat_enable"), frame);
}

bool lookAtWithinView(const vec2& position, const vec2& facing, const vec3& target)
{
    const vec2 toTarget{target.x - position.x, target.z - position.y};
    const float length = length2(toTarget);
    const vec2 d = length > 0.0f ? vec2{toTarget.x / length, toTarget.y / length} : facing;
    return dot2(facing, d) > -0.5f;
}

// ---------------------------------------------------------------- CLookAtMePosProcess

CLookAtMePosProcess::CLookAtMePosProcess(const CIdManager&) : m_values("CLookAtMePosProcess", kLookAtMePosSlots) {}

void CLookAtMePosProcess::luaUpdate(lua_State* L, const CIdList& ids)
{
    void* pools[kSlotCount];
    m_values.fetchAll(L, pools);
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CPositionInfo* position = findPoolRecord<CPositionInfo>(static_cast<CIdPool*>(pools[kPositionInfoPool]), id);
        const CScaleInfo* scale = findPoolRecord<CScaleInfo>(static_cast<CIdPool*>(pools[kScalePool]), id);
        vec3* out = findPoolRecord<vec3>(static_cast<CIdPool*>(pools[kLookAtMePosPool]), id);
        if (position && scale && out)
            *out = {position->position.x, kLookAtMeHeight * scale->scale, position->position.y};
    }
}

// ---------------------------------------------------------------- CLookAtTargetProcess

CLookAtTargetProcess::CLookAtTargetProcess(const CIdManager&)
    : m_values("CLookAtTargetProcess", kLookAtTargetSlots)
{
}

void CLookAtTargetProcess::luaUpdate(lua_State* L, const CIdList& given, const Arguments& args)
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        m_values.fetch(L, slot);
    // A copy: the actions' functions may change the script's list.
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        updatePlayer(L, ids.ids[i], args);
}

bool CLookAtTargetProcess::fromAction(lua_State* L, uint8_t id, const Arguments& args, int action, vec3* target)
{
    const int top = lua_gettop(L);
    lua_getfield(L, action, "LookAtTarget");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    const auto* objects = static_cast<const CGameObjectManager*>(luaToClassInstance(L, &g_CGameObjectManagerClassInfo, args.objects));
    lua_pushvalue(L, action);
    lua_pushinteger(L, id);
    luaPushObjectHandle(L, objects ? objects->getGameObject(id) : nullptr);
    lua_pushvalue(L, args.entities);
    lua_pushvalue(L, args.objects);
    luaPushValue(L, args.time);
    lua_pushvalue(L, args.gamers);
    if (lua_pcall(L, 7, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        paLogLine("CLookAtTargetProcess: LookAtTarget of player %d failed: %s", int(id), message ? message : "?");
        lua_settop(L, top);
        return false;
    }
    const int results = lua_gettop(L) - top;
    bool found = false;
    if (results == 1) {
        // An id names that player's look-at-me point; found again here,
        // since the function may have moved the pools.
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number n = lua_tonumber(L, -1);
            if (n >= 0 && n < kNoOwner) {
                CIdPool* points = static_cast<CIdPool*>(m_values.fetch(L, kLookAtMePosPool));
                if (const vec3* point = findPoolRecord<vec3>(points, uint8_t(n))) {
                    *target = *point;
                    found = true;
                }
            }
        }
    } else if (results > 1) {
        if (const auto* v = static_cast<const vec3*>(luaToClassInstance(L, &g_vec3ClassInfo, -1))) {
            *target = *v;
            found = true;
        }
    }
    lua_settop(L, top);
    return found;
}

void CLookAtTargetProcess::updatePlayer(lua_State* L, uint8_t id, const Arguments& args)
{
    const int top = lua_gettop(L);
    CLookAtTarget result;
    auto* state = static_cast<CGameEntityManager*>(luaToClassInstance(L, &g_CGameEntityManagerClassInfo, args.entities));
    const CActionContext* context =
        state ? findPoolRecord<CActionContext>(state->findPool("actionContextPool", int32_t(sizeof(CActionContext))), id)
              : nullptr;
    if (!context)
        return;

    if (!context->guid.isZero()) {
        const CGameEntityReference* reference = state->findReference(context->guid);
        if (reference && reference->pushable) {
            reference->pushable->push(L);
            if (lua_istable(L, -1)) {
                const int action = lua_gettop(L);
                lua_getfield(L, action, "LookAtFullHeadTurn");
                if (!lua_isnil(L, -1))
                    result.fullHeadTurn = lua_toboolean(L, -1) != 0;
                lua_settop(L, action);
                vec3 target;
                if (fromAction(L, id, args, action, &target))
                    result.pos = target;
            }
        }
    } else if (!context->locked) {
        const CPlayerAnimationRecord* record =
            findPoolRecord<CPlayerAnimationRecord>(argumentPool(L, kPlayerAnimationPoolArgument, args.playerAnimationPool), id);
        const CPlayerAnimation* animation = record ? record->resolve() : nullptr;
        CIdPool* positions = argumentPool(L, kPositionInfoPoolArgument, args.positionInfoPool);
        const CPositionInfo* self = findPoolRecord<CPositionInfo>(positions, id);
        const auto* ball = static_cast<const CBallObject*>(luaToClassInstance(L, &g_CBallObjectClassInfo, args.ball));
        if (animation && self && ball && isLookAtAllowed(*animation)) {
            uint8_t owner = kNoOwner;
            const paBallEntityService* service = ball->services().ballEntity;
            if (const void* entity = service ? service->findInState(*state) : nullptr) {
                paBallOwnership ownership;
                service->ownership(entity, &ownership);
                if (ownership.ownerIdAt)
                    owner = ownership.ownerIdAt(entity, args.time);
            }
            bool candidate = false;
            vec3 target;
            if (owner == kNoOwner) {
                target = ball->position();
                candidate = true;
            } else if (owner != id) {
                if (const CPositionInfo* holder = findPoolRecord<CPositionInfo>(positions, owner)) {
                    target = {holder->position.x, kOwnerHeadHeight, holder->position.y};
                    candidate = true;
                }
            }
            if (candidate && lookAtWithinView(self->position, self->facing, target))
                result.pos = target;
        }
    }
    lua_settop(L, top);
    if (CLookAtTarget* out =
            findPoolRecord<CLookAtTarget>(static_cast<CIdPool*>(m_values.fetch(L, kLookAtTargetPool)), id))
        *out = result;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CLookAtMePosProcessClassInfo;
paLuaClassInfo g_CLookAtTargetProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLookAtProcesses, g_CLookAtProcessesRegistration);

namespace {

void lookAtMePosUpdate(CLookAtMePosProcess& process, lua_State* L, CIdList* ids) { process.luaUpdate(L, *ids); }

// update(ids, id manager, entities, objects, action names, animations,
// positions, ball, time, gamers); the stack: self 1, then the arguments.
void lookAtTargetUpdate(CLookAtTargetProcess& process, lua_State* L, CIdList* ids, const CIdManager&,
                        CGameEntityManager*, paLuaAny objects, paLuaAny, paLuaAny animations, paLuaAny positions,
                        CBallObject*, Time time, paLuaAny gamers)
{
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objects.index);
    const CLookAtTargetProcess::Arguments args{4, objects.index, animations.index, positions.index, 9, gamers.index,
                                               time};
    if (!argumentPool(L, kPlayerAnimationPoolArgument, animations.index))
        luaL_error(L, "CLookAtTargetProcess: argument 6 is not a pool of CPlayerAnimationRecord");
    if (!argumentPool(L, kPositionInfoPoolArgument, positions.index))
        luaL_error(L, "CLookAtTargetProcess: argument 7 is not a pool of CPositionInfo");
    process.luaUpdate(L, *ids, args);
}

bool isLookAtAllowedLua(const CPlayerAnimation& animation) { return isLookAtAllowed(animation); }

} // namespace

void luaRegisterCLookAtProcesses(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_vec3Registration);
    luaRunClassRegistration(scope, g_CLookAtTargetRegistration);
    luaRunClassRegistration(scope, g_CInterpolativeAttributeModifierStackRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    {
        using P = CLookAtMePosProcess; // the class TV_PROCESS_SLOT binds
        luaBeginClass<P>(scope, "CLookAtMePosProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
            TV_PROCESS_SLOT("scalePool", P::kScalePool)
            TV_PROCESS_SLOT("lookAtMePosPool", P::kLookAtMePosPool)
            .method("update", &lookAtMePosUpdate);
    }
    {
        using P = CLookAtTargetProcess;
        luaBeginClass<P>(scope, "CLookAtTargetProcess")
            .ownedConstructor<const CIdManager&>()
            TV_PROCESS_SLOT("lookAtMePosPool", P::kLookAtMePosPool)
            TV_PROCESS_SLOT("lookAtTargetPool", P::kLookAtTargetPool)
            .method("update", &lookAtTargetUpdate);
    }
    const paLuaFunctionEntry functions[] = {luaFunctionEntry("isLookAtAllowed", &isLookAtAllowedLua)};
    luaAddFunctions(scope, functions);
}
