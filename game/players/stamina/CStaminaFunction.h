#pragma once
// A player's stamina function record in the pool "staminaFunctionPool": the
// name of the function in force, the value it started from at its issue
// time, and the ceiling of what it yields. The stamina at any time is the
// function evaluated over the time since issue; a stamina request rebases
// the record.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"
#include "game/players/stamina/detail/CStaminaConfig.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CAttributes;

struct CStaminaFunction {
    char fn[kStaminaFunctionNameBytes] = {}; // zero-padded, always with its terminating zero
    float max = 0.0f;
    float base = 0.0f;
    Time issueTime;

    // Copies at most 15 characters of the name and zero-fills the rest.
    void setName(const char* name, size_t length);
    // The length of fn (at most 15).
    int32_t nameLength() const;

    // The stamina a record gives at now, 1 without one (the door to the
    // stamina functions for the processes outside this concern).
    static float calculateStamina(const CStaminaFunction* record, const CStaminaConfig& config,
                                  const CAttributes& attributes, Time now, CDifficultyLevel difficulty, float rate);
};

static_assert(sizeof(CStaminaFunction) == 32 && offsetof(CStaminaFunction, issueTime) == 24 &&
                  std::is_trivially_copyable_v<CStaminaFunction>,
              "stamina function record layout");

PA_LUA_VALUE_CLASS(CStaminaFunction, g_CStaminaFunctionClassInfo);
// Binds "CStaminaFunction" (fn, max, base, issueTime, calculateStamina) and
// the function stamina_calculateRest.
extern int32_t g_CStaminaFunctionRegistration;
void luaRegisterCStaminaFunction(paLuaTableScope& scope);
