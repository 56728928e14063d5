#pragma once
// How well a player's attributes fit a task: one weight per attribute, and
// the weighted mean of the attributes with a positive weight.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <type_traits>

struct CAttributes;

struct CAttributeFitness {
    float values[kAttributeCount] = {}; // the weights, in attribute order

    // sum(w a) / sum(w) over the attributes whose weight w is above 0; 1 when
    // none is.
    float myFitness(const CAttributes& attributes) const;
};

static_assert(sizeof(CAttributeFitness) == 52 && std::is_trivially_copyable_v<CAttributeFitness>);

PA_LUA_VALUE_CLASS(CAttributeFitness, g_CAttributeFitnessClassInfo);
extern int32_t g_CAttributeFitnessRegistration;
void luaRegisterCAttributeFitness(paLuaTableScope& scope);
