#include "game/players/stamina/CPlayerStaminaProcess.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "engine/panet/lockstep/CRequestList.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/stamina/detail/CStaminaConfig.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/players/stamina/detail/paStamina.h"
#include "game/players/records/paStatePools.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>

namespace {

template <class T>
const T* recordOf(const CIdPool* pool, uint8_t id)
{
    return pool ? static_cast<const T*>(const_cast<CIdPool*>(pool)->find(id)) : nullptr;
}

// The function a gait calls for.
EStaminaFunction functionForGait(int32_t gait, bool active, const CStaminaConfig& config)
{
    switch (gait) {
    case kGaitRun:
        return EStaminaFunction::RunDrain;
    case kGaitSprint:
        return EStaminaFunction::SprintDrain;
    default:
        return config.recovery_when_idle || !active ? EStaminaFunction::Recovery : EStaminaFunction::Hold;
    }
}

} // namespace

CPlayerStaminaProcess::~CPlayerStaminaProcess()
{
    for (paLuaRef& value : m_values)
        value.release();
}

void CPlayerStaminaProcess::update(const CPlayerStaminaInputs& inputs, const CIdList& players, const CIdSet& active,
                                   const CGameEntityManager* state, CDifficultyLevel difficulty, float rate,
                                   bool staminaOn, CRequestList* requests, Time now)
{
    if (!inputs.staminaConfig)
        paFatal("CPlayerStaminaProcess: no stamina configuration");
    const CStaminaConfig& config = *inputs.staminaConfig;
    const CIdPool* records = findStatePool(state, "staminaFunctionPool", int32_t(sizeof(CStaminaFunction)));
    const CAttributes none{};
    const CDerivedAttributes noDerived{};
    const int32_t count = players.count < kIdCount ? players.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = players.ids[i];
        if (id >= kIdCount)
            continue;
        const CStaminaFunction* record = recordOf<CStaminaFunction>(records, id);
        const bool inAuthority = inputs.authoritySet && inputs.authoritySet->contains(id);
        const bool isActive = active.contains(id);

        float stamina = 1.0f;
        if (config.enabled) {
            EStaminaFunction remembered = EStaminaFunction::None;
            Time issued = now;
            if (staminaOn && record) {
                const CAttributes* base = recordOf<CAttributes>(inputs.baseAttributesPool, id);
                stamina = calculateStamina(record, config, base ? *base : none, now, difficulty, rate);
                remembered = config.registry.find(record->fn, record->nameLength());
                issued = record->issueTime;
            }
            const bool inForce = !(Time::add(issued, Time::fromSeconds(config.change_rate_time)) < now) &&
                                 remembered != EStaminaFunction::None && isActive;
            if (inAuthority && staminaOn && !inForce) {
                float speed = 0.0f;
                if (isActive) {
                    const CVelocityInfo* velocity = recordOf<CVelocityInfo>(inputs.velocityInfoPool, id);
                    const float vx = velocity ? velocity->velocity.x : 0.0f;
                    const float vz = velocity ? velocity->velocity.y : 0.0f;
                    speed = std::sqrt(vx * vx + vz * vz) - config.speed_epsilon;
                }
                const CDerivedAttributes* derived =
                    recordOf<CDerivedAttributes>(inputs.currentDerivedAttributesPool, id);
                const EStaminaFunction chosen =
                    functionForGait(getSpeedGaitIndex(speed, derived ? *derived : noDerived), isActive, config);
                const char* name = config.registry.nameOfFunction(chosen);
                if (chosen != remembered && name && requests) {
                    const CAttributes* current = recordOf<CAttributes>(inputs.currentAttributesPool, id);
                    const CAttributes& fitness = current ? *current : none;
                    CStaminaRequest* request =
                        new CStaminaRequest(id, paString::fromCString(name), stamina,
                                            fitness.values[kAttribute_aerobicFitness],
                                            fitness.values[kAttribute_anaerobicFitness]);
                    if (!requests->refArrayAppend(request))
                        request->destroy();
                }
            }
        }
        if (CPlayerAttributeModifiers* modifiers = static_cast<CPlayerAttributeModifiers*>(
                inputs.playerAttributeModifiersPool ? inputs.playerAttributeModifiersPool->find(id) : nullptr))
            modifiers->stamina = stamina;
    }
}

// ---------------------------------------------------------------- scripts' side

namespace {

struct SlotInfo {
    const char* name;
    const paLuaClassInfo* element; // the pool's element class, or null for a plain class
    const paLuaClassInfo* plain;
};

const SlotInfo& slotInfo(int32_t slot)
{
    // ORDER: CPlayerStaminaProcess::Slot.
    static const SlotInfo kSlots[] = {
        {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
        {"baseAttributesPool", &g_CAttributesClassInfo, nullptr},
        {"currentAttributesPool", &g_CAttributesClassInfo, nullptr},
        {"currentDerivedAttributesPool", &g_CDerivedAttributesClassInfo, nullptr},
        {"staminaConfig", nullptr, &g_CStaminaConfigClassInfo},
        {"playerAttributeModifiersPool", &g_CPlayerAttributeModifiersClassInfo, nullptr},
        {"authoritySet", nullptr, &g_CIdSetClassInfo},
    };
    return kSlots[slot];
}

// The value at index as the slot's class, or null when it is not one.
void* slotValue(lua_State* L, const SlotInfo& info, int index)
{
    if (info.plain)
        return luaToClassInstance(L, info.plain, index);
    const paLuaClassInfo* pool = luaUserdataClass(L, index);
    if (!pool || pool->elementClass != info.element)
        return nullptr;
    return luaToClassInstance(L, pool, index);
}

} // namespace

int CPlayerStaminaProcess::luaGet(lua_State* L, int32_t slot)
{
    m_values[slot].push(L);
    return 1;
}

void CPlayerStaminaProcess::luaSet(lua_State* L, int32_t slot, int index)
{
    const SlotInfo& info = slotInfo(slot);
    if (!lua_isnil(L, index) && !slotValue(L, info, index))
        luaL_error(L, "CPlayerStaminaProcess: %s must be a %s%s", info.name,
                   info.plain ? info.plain->name : info.element->name, info.plain ? "" : " pool");
    m_values[slot].assignFromStack(L, index);
}

void CPlayerStaminaProcess::luaUpdate(lua_State* L, const CIdList& players, const CIdSet& active,
                                      const CGameEntityManager* state, CDifficultyLevel difficulty, float rate,
                                      bool staminaOn, CRequestList* requests, Time now)
{
    void* values[kSlotCount];
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const SlotInfo& info = slotInfo(slot);
        if (m_values[slot].isNone())
            luaL_error(L, "CPlayerStaminaProcess: %s is not set", info.name);
        m_values[slot].push(L);
        values[slot] = slotValue(L, info, lua_gettop(L));
        // A view whose block moved or went is dead: the class's own error.
        if (!values[slot]) {
            const paLuaClassInfo* held = info.plain ? info.plain : luaUserdataClass(L, lua_gettop(L));
            if (held)
                luaCheckClassArgument(L, held, lua_gettop(L));
            luaL_error(L, "CPlayerStaminaProcess: %s no longer holds a record", info.name);
        }
        lua_settop(L, -2);
    }
    CPlayerStaminaInputs inputs;
    inputs.velocityInfoPool = static_cast<const CIdPool*>(values[kVelocityInfoPool]);
    inputs.baseAttributesPool = static_cast<const CIdPool*>(values[kBaseAttributesPool]);
    inputs.currentAttributesPool = static_cast<const CIdPool*>(values[kCurrentAttributesPool]);
    inputs.currentDerivedAttributesPool = static_cast<const CIdPool*>(values[kCurrentDerivedAttributesPool]);
    inputs.staminaConfig = static_cast<const CStaminaConfig*>(values[kStaminaConfig]);
    inputs.playerAttributeModifiersPool = static_cast<CIdPool*>(values[kPlayerAttributeModifiersPool]);
    inputs.authoritySet = static_cast<const CIdSet*>(values[kAuthoritySet]);
    update(inputs, players, active, state, difficulty, rate, staminaOn, requests, now);
}

// ---------------------------------------------------------------- Lua class "CPlayerStaminaProcess"

paLuaClassInfo g_CPlayerStaminaProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerStaminaProcess, g_CPlayerStaminaProcessRegistration);

namespace {

using PlayerStaminaProcess = CPlayerStaminaProcess;

void playerStaminaProcessUpdateProcess(CPlayerStaminaProcess& process, lua_State* L, CIdList* players, CIdSet* active,
                                       CGameEntityManager* state, CDifficultyLevel difficulty, float rate, bool staminaOn,
                                       CRequestList* requests, Time now)
{
    process.luaUpdate(L, *players, *active, state, difficulty, rate, staminaOn, requests, now);
}

#define TV_STAMINA_SLOT(name, slot) TV_PROCESS_SLOT(#name, slot)

} // namespace

void luaRegisterCPlayerStaminaProcess(paLuaTableScope& scope)
{
    using P = CPlayerStaminaProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CStaminaConfigRegistration);
    luaRunClassRegistration(scope, g_CStaminaRequestRegistration);
    luaRunClassRegistration(scope, g_CPlayerAttributeModifiersRegistration);
    luaRunClassRegistration(scope, g_CStaminaFunctionRegistration);
    luaRunClassRegistration(scope, g_CAttributesRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaBeginClass<CPlayerStaminaProcess>(scope, "CPlayerStaminaProcess")
        .ownedConstructor<>()
        TV_STAMINA_SLOT(velocityInfoPool, PlayerStaminaProcess::kVelocityInfoPool)
        TV_STAMINA_SLOT(baseAttributesPool, PlayerStaminaProcess::kBaseAttributesPool)
        TV_STAMINA_SLOT(currentAttributesPool, PlayerStaminaProcess::kCurrentAttributesPool)
        TV_STAMINA_SLOT(currentDerivedAttributesPool, PlayerStaminaProcess::kCurrentDerivedAttributesPool)
        TV_STAMINA_SLOT(staminaConfig, PlayerStaminaProcess::kStaminaConfig)
        TV_STAMINA_SLOT(playerAttributeModifiersPool, PlayerStaminaProcess::kPlayerAttributeModifiersPool)
        TV_STAMINA_SLOT(authoritySet, PlayerStaminaProcess::kAuthoritySet)
        .method("update", &playerStaminaProcessUpdateProcess);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_STAMINA_SLOT
