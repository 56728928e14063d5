#include "game/sim/prediction/detail/CPredictionImpulseProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cmath>

namespace {

constexpr const char* kPredictionImpulseProcessName = "CPredictionImpulseProcess";

// ORDER: CPredictionImpulseProcess::Slot.
const paProcessSlot kPredictionImpulseProcessSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
    {"movementControllerContextPool", &g_CMovementControllerContextClassInfo, nullptr},
    {"movementConfig", nullptr, &g_CMovementConfigClassInfo},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
};

} // namespace

CPredictionImpulseProcess::CPredictionImpulseProcess()
    : m_values(kPredictionImpulseProcessName, kPredictionImpulseProcessSlots)
{
}

vec2 CPredictionImpulseProcess::impulseFor(vec2 current, vec2 predicted, float speed, float step,
                                           const CMovementConfig& config)
{
    const vec2 d{predicted.x - current.x, predicted.y - current.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > config.teleportThreshold)
        return d;
    if (!(length > config.impulseThreshold))
        return {0.0f, 0.0f};
    float s = 1.0f;
    if (config.convergenceSpeedThreshold > 0.0f) {
        s = speed / config.convergenceSpeedThreshold;
        if (s > 1.0f)
            s = 1.0f;
    }
    const float time =
        (config.convergenceTime - config.minimumConvergenceTime) * s + config.minimumConvergenceTime;
    float h = 1.0f;
    if (time > 0.0f)
        h = step / time;
    if (!(h >= 0.0f))
        return {0.0f, 0.0f};
    if (h > 1.0f)
        h = 1.0f;
    const float keep = 1.0f - h;
    return {(keep * current.x + h * predicted.x) - current.x, (keep * current.y + h * predicted.y) - current.y};
}

int32_t CPredictionImpulseProcess::computeImpulses(const CIdList& ids, CIdPool& positions, CIdPool* velocities,
                                                   CIdPool& predicted, CIdPool& contexts,
                                                   const CMovementConfig& config, const CIdSet& authoritySet,
                                                   float step, Impulse* out)
{
    int32_t written = 0;
    const int32_t count = ids.count < kIdCount ? ids.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.ids[i];
        if (id >= kIdCount || authoritySet.contains(id))
            continue;
        vec2 impulse{0.0f, 0.0f};
        const CMovementControllerContext* context = static_cast<const CMovementControllerContext*>(contexts.find(id));
        const CPositionInfo* position = static_cast<const CPositionInfo*>(positions.find(id));
        const vec2* target = static_cast<const vec2*>(predicted.find(id));
        if (context && context->update && position && target) {
            const CVelocityInfo* velocity =
                velocities ? static_cast<const CVelocityInfo*>(velocities->find(id)) : nullptr;
            const float speed = velocity ? std::sqrt(velocity->velocity.x * velocity->velocity.x +
                                                     velocity->velocity.y * velocity->velocity.y)
                                         : 0.0f;
            impulse = impulseFor(position->position, *target, speed, step, config);
        }
        out[written++] = {id, impulse};
    }
    return written;
}

void CPredictionImpulseProcess::luaUpdate(lua_State* L, const CIdList& ids, int objectsIndex, float step)
{
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex);
    const CIdList list = ids;
    void* values[kSlotCount];
    m_values.fetchAll(L, values);
    Impulse impulses[kIdCount];
    const int32_t count = computeImpulses(
        list, *static_cast<CIdPool*>(values[kPositionInfoPool]), static_cast<CIdPool*>(values[kVelocityInfoPool]),
        *static_cast<CIdPool*>(values[kPredictedPosPool]),
        *static_cast<CIdPool*>(values[kMovementControllerContextPool]),
        *static_cast<const CMovementConfig*>(values[kMovementConfig]),
        *static_cast<const CIdSet*>(values[kAuthoritySet]), step, impulses);
    // The events run script code, which may dispose the manager or move the
    // pools: every nudge is worked out first, and the manager is checked
    // again before each event.
    for (int32_t i = 0; i < count; ++i) {
        const CGameObjectManager* objects = static_cast<const CGameObjectManager*>(
            luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex));
        CGameObject* object = objects->getGameObject(impulses[i].id);
        if (!object)
            continue;
        object->pushRaiseEvent(L, "onImpulse");
        luaPushValue(L, impulses[i].impulse);
        CGameObject::callRaiseEvent(L, 1);
    }
}

// ---------------------------------------------------------------- Lua class "CPredictionImpulseProcess"

paLuaClassInfo g_CPredictionImpulseProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPredictionImpulseProcess, g_CPredictionImpulseProcessRegistration);

namespace {

using PredictionImpulseProcess = CPredictionImpulseProcess;

// update(ids, objects, step seconds, time); the time is not read.
void predictionImpulseProcessUpdateProcess(PredictionImpulseProcess& process, lua_State* L, CIdList* ids, paLuaAny objects, float step, Time)
{
    process.luaUpdate(L, *ids, objects.index, step);
}

} // namespace

void luaRegisterCPredictionImpulseProcess(paLuaTableScope& scope)
{
    using P = CPredictionImpulseProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CMovementConfigRegistration);
    luaRunClassRegistration(scope, g_CMovementControllerContextRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    luaBeginClass<PredictionImpulseProcess>(scope, "CPredictionImpulseProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("positionInfoPool", PredictionImpulseProcess::kPositionInfoPool)
        TV_PROCESS_SLOT("velocityInfoPool", PredictionImpulseProcess::kVelocityInfoPool)
        TV_PROCESS_SLOT("predictedPosPool", PredictionImpulseProcess::kPredictedPosPool)
        TV_PROCESS_SLOT("movementControllerContextPool", PredictionImpulseProcess::kMovementControllerContextPool)
        TV_PROCESS_SLOT("movementConfig", PredictionImpulseProcess::kMovementConfig)
        TV_PROCESS_SLOT("authoritySet", PredictionImpulseProcess::kAuthoritySet)
        .method("update", &predictionImpulseProcessUpdateProcess);
}
