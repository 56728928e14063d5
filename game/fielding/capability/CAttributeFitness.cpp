/*
 * Scores a player for a task as a weighted mean of his attributes and offers the weights to
 * scripts as named properties.
 */
#include "game/fielding/capability/CAttributeFitness.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/paAttributeProperties.h"

float CAttributeFitness::myFitness(const CAttributes& attributes) const
{
    float weighted = 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        const float w = values[i];
        // Zero and negative weights are left out of both sums, so total can only grow.
        if (w > 0.0f) {
            weighted += w * attributes.values[i];
            total += w;
        }
    }
    // Weights 1 and 3 on attributes 0.4 and 0.8 give (0.4 + 2.4) / 4 = 0.7.
    return total > 0.0f ? weighted / total : 1.0f;
}

// ---------------------------------------------------------------- Lua class "CAttributeFitness"

paLuaClassInfo g_CAttributeFitnessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttributeFitness, g_CAttributeFitnessRegistration);

void luaRegisterCAttributeFitness(paLuaTableScope& scope)
{
    using Record = CAttributeFitness; // the class TV_ATTRIBUTE_FLOAT_PROPERTY binds
    // myFitness takes a CAttributes, so that class is registered first.
    luaRunClassRegistration(scope, g_CAttributesRegistration);
    luaBeginValueClass<CAttributeFitness>(scope, "CAttributeFitness")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY)
        .method("myFitness", &CAttributeFitness::myFitness);
}
