#pragma once
// Each step, for every listed player: evaluates the stamina from the
// player's stamina function record, writes it into the player's attribute
// modifier record, and for players in this machine's authority asks for a
// new function (a stamina request) when the player's gait calls for one and
// the function in force has been in force long enough.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdPool;
class CIdSet;
class CRequestList;
struct CStaminaConfig;

// What the process works on. A null pool holds no record.
struct CPlayerStaminaInputs {
    const CIdPool* velocityInfoPool = nullptr;            // CVelocityInfo
    const CIdPool* baseAttributesPool = nullptr;          // CAttributes
    const CIdPool* currentAttributesPool = nullptr;       // CAttributes
    const CIdPool* currentDerivedAttributesPool = nullptr; // CDerivedAttributes
    CIdPool* playerAttributeModifiersPool = nullptr;      // CPlayerAttributeModifiers
    const CStaminaConfig* staminaConfig = nullptr;        // required
    const CIdSet* authoritySet = nullptr;                 // null: no player is in authority
};

class CPlayerStaminaProcess {
public:
    enum Slot : int32_t {
        kVelocityInfoPool,
        kBaseAttributesPool,
        kCurrentAttributesPool,
        kCurrentDerivedAttributesPool,
        kStaminaConfig,
        kPlayerAttributeModifiersPool,
        kAuthoritySet,
        kSlotCount,
    };

    CPlayerStaminaProcess();

    // The records come from the state's "staminaFunctionPool"; requests are
    // appended to the list in player order. A missing attribute or velocity
    // record reads as zeros.
    static void update(const CPlayerStaminaInputs& inputs, const CIdList& players, const CIdSet& active,
                       const CGameEntityManager* state, CDifficultyLevel difficulty, float rate, bool staminaOn,
                       CRequestList* requests, Time now);

    // Scripts' side: each property is a Lua value the process holds and
    // checks again at every update (a view that went with its block is the
    // argument error).
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& players, const CIdSet& active, const CGameEntityManager* state,
                   CDifficultyLevel difficulty, float rate, bool staminaOn, CRequestList* requests, Time now);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPlayerStaminaProcess, g_CPlayerStaminaProcessClassInfo);
extern int32_t g_CPlayerStaminaProcessRegistration;
void luaRegisterCPlayerStaminaProcess(paLuaTableScope& scope);
