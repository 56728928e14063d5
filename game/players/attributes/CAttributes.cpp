#include "game/players/attributes/CAttributes.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/attributes/CPlayerAttributes.h"
#include "game/players/attributes/paAttributeProperties.h"

void CAttributes::initialiseFromPlayerAttributes(const CPlayerAttributes& stored)
{
    const float height = float(stored.values[kAttribute_height]);
    if (height < 160.0f)
        values[kAttribute_height] = 0.0f;
    else if (height > 210.0f)
        values[kAttribute_height] = 1.0f;
    else
        values[kAttribute_height] = (height - 160.0f) * 0.02f;

    const float weight = float(stored.values[kAttribute_weight]);
    if (weight < 60.0f)
        values[kAttribute_weight] = 0.0f;
    else if (weight > 150.0f)
        values[kAttribute_weight] = 1.0f;
    else
        values[kAttribute_weight] = (weight - 60.0f) * 0.011111111f;

    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i) {
        const float rating = float(stored.values[i]);
        values[i] = rating > 99.0f ? 1.0f : rating * 0.01010101f;
    }
}

// ---------------------------------------------------------------- Lua class "CAttributes"

paLuaClassInfo g_CAttributesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttributes, g_CAttributesRegistration);

namespace {

void initialise(CAttributes& a, const CPlayerAttributes& stored) { a.initialiseFromPlayerAttributes(stored); }

} // namespace

void luaRegisterCAttributes(paLuaTableScope& scope)
{
    using Record = CAttributes;
    luaRunClassRegistration(scope, g_CPlayerAttributesRegistration);
    luaRunClassRegistration(scope, g_CDerivedAttributesRegistration);
    luaBeginValueClass<CAttributes>(scope, "CAttributes")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY)
        .method("initialiseFromPlayerAttributes", &initialise);
}
