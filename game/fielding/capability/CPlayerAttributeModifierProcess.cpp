/*
 * Refreshes each listed player's modifier record with his confidence, side, stamina and two
 * penalty indices chosen by his role. Some inputs are bound by scripts to named slots, and the
 * rest are looked up in the game state passed to update. luaUpdate fetches the slots and hands
 * them to update, which does the work and does not touch Lua. Nothing is carried from one update
 * to the next except the slot bindings.
 */
#include "game/fielding/capability/CPlayerAttributeModifierProcess.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/records/paStatePools.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

constexpr const char* kAttributeModifierProcessName = "CPlayerAttributeModifierProcess";

// ORDER: CPlayerAttributeModifierProcess::Slot.
const paProcessSlot kAttributeModifierProcessSlots[] = {
    {"staminaConfig", nullptr, &g_CStaminaConfigClassInfo},
    {"sidePool", &g_CSideClassInfo, nullptr},
    {"baseAttributesPool", &g_CAttributesClassInfo, nullptr},
    {"playerAttributeModifiersPool", &g_CPlayerAttributeModifiersClassInfo, nullptr},
};

template <class T>
T* attributeModifierRecord(const CIdPool* pool, uint8_t id)
{
    // A null pool counts as having no record, so callers need no test of their own. The const_cast
    // is there to call find on a const pool; callers that only read ask for a const T.
    return pool ? static_cast<T*>(const_cast<CIdPool*>(pool)->find(id)) : nullptr;
}

// An id rule of the dictionary: none (128) when absent or negative, or with no dictionary.
uint8_t attributeModifierRuleId(const CRuleDict* rules, const char* name)
{
    return rules ? knowledgeRuleId(*rules, name) : kNoId;
}

} // namespace

CPlayerAttributeModifierProcess::CPlayerAttributeModifierProcess()
    : m_values(kAttributeModifierProcessName, kAttributeModifierProcessSlots)
{
}

void CPlayerAttributeModifierProcess::update(const CPlayerAttributeModifierInputs& inputs, const CIdList& players,
                                             const CGameEntityManager& state, CDifficultyLevel difficulty, float rate,
                                             Time now)
{
    // The configuration is dereferenced for each player with a stamina function, so a missing one
    // stops here, before any record is written.
    if (!inputs.staminaConfig)
        paFatal("CPlayerAttributeModifierProcess: no stamina configuration");
    // These two pools come from the game state by name and record size, not from a slot. Their
    // absence is felt differently: no confidence record skips the player, while no stamina
    // function still lets him be updated.
    const CIdPool* staminaFunctions =
        findStatePool(&state, "staminaFunctionPool", int32_t(sizeof(CStaminaFunction)));
    const CIdPool* confidences = findStatePool(&state, "confidenceInfoPool", int32_t(sizeof(CConfidenceInfo)));
    const CRuleDict* rules = CRuleDict::findInGameState(state);
    // The three roles are the same for the whole pass, so they are read once before the loop. A
    // role that is not set gives kNoId, which is no player's id, so nobody is treated as holding
    // it.
    const uint8_t striker = attributeModifierRuleId(rules, "strikerId");
    const uint8_t nonStriker = attributeModifierRuleId(rules, "nonStrikerId");
    const uint8_t keeper = attributeModifierRuleId(rules, "keeperId");

    // The count is held to 0 to kIdCount, so a negative one means no players and an oversized one
    // cannot run past the ids.
    const int32_t count = players.count < 0 ? 0 : (players.count > kIdCount ? kIdCount : players.count);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = players.ids[i];
        if (id >= kIdCount)
            continue;
        const auto* side = attributeModifierRecord<const CSide>(inputs.sidePool, id);
        const auto* base = attributeModifierRecord<const CAttributes>(inputs.baseAttributesPool, id);
        const auto* confidence = attributeModifierRecord<const CConfidenceInfo>(confidences, id);
        auto* modifiers = attributeModifierRecord<CPlayerAttributeModifiers>(inputs.playerAttributeModifiersPool, id);
        // Tested before the first write, so a player lacking one of these records keeps his old
        // modifiers whole instead of getting a partly updated set.
        if (!side || !base || !confidence || !modifiers)
            continue;
        const auto* staminaFunction = attributeModifierRecord<const CStaminaFunction>(staminaFunctions, id);
        modifiers->confidence = confidence->confidence;
        // Goes through a signed 8-bit type so that negative sides survive the widening: a byte of
        // 255 is stored as -1, while 1 stays 1.
        modifiers->side = int32_t(int8_t(side->side));
        // Stamina depends on the player's base attributes, the time, the difficulty and the rate.
        // Without a stamina function he gets 1.
        modifiers->stamina = staminaFunction ? CStaminaFunction::calculateStamina(staminaFunction, *inputs.staminaConfig,
                                                                                  *base, now, difficulty, rate)
                                             : 1.0f;
        // The batters are tested before the keeper, so an id set for both roles gets the batters'
        // indices. The pairs are 0 and 3 for the batters, 1 and 2 for the keeper, and 3 and 3 for
        // everyone else. They are set again on each update, so a change of striker takes effect on
        // the next one.
        if (id == striker || id == nonStriker) {
            modifiers->movementPenaltyIndex = 0;
            modifiers->armPenaltyIndex = 3;
        } else if (id == keeper) {
            modifiers->movementPenaltyIndex = 1;
            modifiers->armPenaltyIndex = 2;
        } else {
            modifiers->movementPenaltyIndex = 3;
            modifiers->armPenaltyIndex = 3;
        }
    }
}

void CPlayerAttributeModifierProcess::luaUpdate(lua_State* L, const CIdList& players, const CGameEntityManager& state,
                                                CDifficultyLevel difficulty, float rate, Time now)
{
    void* values[kSlotCount];
    // The values arrive untyped in slot order, and each cast below trusts its enumerator to name
    // the matching entry of the slot table. Reordering one without the other would cast a pointer
    // to the wrong type.
    m_values.fetchAll(L, values);
    CPlayerAttributeModifierInputs inputs;
    inputs.staminaConfig = static_cast<const CStaminaConfig*>(values[kStaminaConfig]);
    inputs.sidePool = static_cast<const CIdPool*>(values[kSidePool]);
    inputs.baseAttributesPool = static_cast<const CIdPool*>(values[kBaseAttributesPool]);
    inputs.playerAttributeModifiersPool = static_cast<CIdPool*>(values[kPlayerAttributeModifiersPool]);
    update(inputs, players, state, difficulty, rate, now);
}

// ---------------------------------------------------------------- Lua class "CPlayerAttributeModifierProcess"

paLuaClassInfo g_CPlayerAttributeModifierProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAttributeModifierProcess, g_CPlayerAttributeModifierProcessRegistration);

namespace {

using AttributeModifierProcess = CPlayerAttributeModifierProcess;

// CPlayerAttributeModifierProcess(idManager): the manager is checked, not kept.
void attributeModifierProcessConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // The instance's index is taken while it is on top of the stack, before later calls can change
    // the top.
    const int instance = lua_gettop(L);
    // Checked ahead of the placement new, so a wrong argument raises its error before anything is
    // built. The instance is marked as owned only after it exists.
    luaCheckClassArgument(L, &g_CIdManagerClassInfo, 2);
    new (storage) CPlayerAttributeModifierProcess();
    luaMarkInstanceOwned(L, instance);
}

// update(players, state, difficulty, rate, now)
void attributeModifierProcessUpdate(AttributeModifierProcess& process, lua_State* L, CIdList* players,
                                    CGameEntityManager* state, CDifficultyLevel difficulty, float rate, Time now)
{
    process.luaUpdate(L, *players, *state, difficulty, rate, now);
}

} // namespace

void luaRegisterCPlayerAttributeModifierProcess(paLuaTableScope& scope)
{
    using P = CPlayerAttributeModifierProcess; // the class TV_PROCESS_SLOT binds
    // The classes this binding relies on for its slots and its update arguments are registered
    // before it.
    luaRunClassRegistration(scope, g_CStaminaConfigRegistration);
    luaRunClassRegistration(scope, g_CAttributesRegistration);
    luaRunClassRegistration(scope, g_CPlayerAttributeModifiersRegistration);
    luaRunClassRegistration(scope, g_CDifficultyModifierRegistration);
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    // The constructor takes one argument, the id manager. Each script property is tied to an
    // enumerator, the same one luaUpdate uses to pick the value out, so a new slot needs an entry
    // in the table, the enumeration, this list and luaUpdate.
    luaBeginClass<AttributeModifierProcess>(scope, "CPlayerAttributeModifierProcess")
        .ownedConstructor(attributeModifierProcessConstruct, 1)
        TV_PROCESS_SLOT("staminaConfig", AttributeModifierProcess::kStaminaConfig)
        TV_PROCESS_SLOT("sidePool", AttributeModifierProcess::kSidePool)
        TV_PROCESS_SLOT("baseAttributesPool", AttributeModifierProcess::kBaseAttributesPool)
        TV_PROCESS_SLOT("playerAttributeModifiersPool", AttributeModifierProcess::kPlayerAttributeModifiersPool)
        .method("update", &attributeModifierProcessUpdate);
}
