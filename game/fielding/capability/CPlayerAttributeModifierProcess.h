#pragma once
// Each step, for every listed player: the influences the attribute update
// applies to his base attributes, written into his CPlayerAttributeModifiers
// record: his confidence, the stamina his stamina function gives now, his
// side, and the role indexes of the speed configuration's penalties (batters
// 0 and 3, the wicket-keeper 1 and 2, everyone else 3 and 3).
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdPool;
struct CStaminaConfig;

// What the process works on.
struct CPlayerAttributeModifierInputs {
    const CStaminaConfig* staminaConfig = nullptr;
    const CIdPool* sidePool = nullptr;                // CSide
    const CIdPool* baseAttributesPool = nullptr;      // CAttributes
    CIdPool* playerAttributeModifiersPool = nullptr; // CPlayerAttributeModifiers, written
};

class CPlayerAttributeModifierProcess {
public:
    enum Slot : int32_t {
        kStaminaConfig,
        kSidePool,
        kBaseAttributesPool,
        kPlayerAttributeModifiersPool,
        kSlotCount,
    };

    CPlayerAttributeModifierProcess();

    // The state's "staminaFunctionPool" (a player without a record gets
    // stamina 1) and "confidenceInfoPool", and the rules "strikerId",
    // "nonStrikerId" and "keeperId" of its "ruleEntity". A player missing
    // from the side, base attribute, modifier or confidence pool is skipped.
    // `rate` goes to the stamina functions unchanged, and so does the
    // difficulty: the level whose minimum stamina they keep to.
    static void update(const CPlayerAttributeModifierInputs& inputs, const CIdList& players,
                       const CGameEntityManager& state, CDifficultyLevel difficulty, float rate, Time now);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& players, const CGameEntityManager& state, CDifficultyLevel difficulty,
                   float rate, Time now);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPlayerAttributeModifierProcess, g_CPlayerAttributeModifierProcessClassInfo);
extern int32_t g_CPlayerAttributeModifierProcessRegistration;
void luaRegisterCPlayerAttributeModifierProcess(paLuaTableScope& scope);
