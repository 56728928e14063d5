#include "game/players/stamina/CPlayerStaminaProcess.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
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

// ORDER: CPlayerStaminaProcess::Slot.
const paProcessSlot kStaminaProcessSlots[] = {
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
    {"baseAttributesPool", &g_CAttributesClassInfo, nullptr},
    {"currentAttributesPool", &g_CAttributesClassInfo, nullptr},
    {"currentDerivedAttributesPool", &g_CDerivedAttributesClassInfo, nullptr},
    {"staminaConfig", nullptr, &g_CStaminaConfigClassInfo},
    {"playerAttributeModifiersPool", &g_CPlayerAttributeModifiersClassInfo, nullptr},
    {"authoritySet", nullptr, &g_CIdSetClassInfo},
};
static_assert(sizeof kStaminaProcessSlots / sizeof kStaminaProcessSlots[0] == CPlayerStaminaProcess::kSlotCount);

} // namespace

CPlayerStaminaProcess::CPlayerStaminaProcess() : m_values("CPlayerStaminaProcess", kStaminaProcessSlots) {}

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
        const CStaminaFunction* record = findPoolRecord<CStaminaFunction>(records, id);
        const bool inAuthority = inputs.authoritySet && inputs.authoritySet->contains(id);
        const bool isActive = active.contains(id);

        float stamina = 1.0f;
        if (config.enabled) {
            EStaminaFunction remembered = EStaminaFunction::None;
            Time issued = now;
            if (staminaOn && record) {
                const CAttributes* base = findPoolRecord<CAttributes>(inputs.baseAttributesPool, id);
                stamina = calculateStamina(record, config, base ? *base : none, now, difficulty, rate);
                remembered = config.registry.find(record->fn, record->nameLength());
                issued = record->issueTime;
            }
            const bool inForce = !(Time::add(issued, Time::fromSeconds(config.change_rate_time)) < now) &&
                                 remembered != EStaminaFunction::None && isActive;
            if (inAuthority && staminaOn && !inForce) {
                float speed = 0.0f;
                if (isActive) {
                    const CVelocityInfo* velocity = findPoolRecord<CVelocityInfo>(inputs.velocityInfoPool, id);
                    const float vx = velocity ? velocity->velocity.x : 0.0f;
                    const float vz = velocity ? velocity->velocity.y : 0.0f;
                    speed = std::sqrt(vx * vx + vz * vz) - config.speed_epsilon;
                }
                const CDerivedAttributes* derived =
                    findPoolRecord<CDerivedAttributes>(inputs.currentDerivedAttributesPool, id);
                const EStaminaFunction chosen =
                    functionForGait(getSpeedGaitIndex(speed, derived ? *derived : noDerived), isActive, config);
                const char* name = config.registry.nameOfFunction(chosen);
                if (chosen != remembered && name && requests) {
                    const CAttributes* current = findPoolRecord<CAttributes>(inputs.currentAttributesPool, id);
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

void CPlayerStaminaProcess::luaUpdate(lua_State* L, const CIdList& players, const CIdSet& active,
                                      const CGameEntityManager* state, CDifficultyLevel difficulty, float rate,
                                      bool staminaOn, CRequestList* requests, Time now)
{
    void* values[kSlotCount];
    m_values.fetchAll(L, values);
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
