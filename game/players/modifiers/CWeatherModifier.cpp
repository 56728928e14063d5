#include "game/players/modifiers/CWeatherModifier.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/players/attributes/paAttributeProperties.h"

namespace {
// ORDER: WeatherModifierType.
const char* const kEnumeratorNames[kWeatherModifierTypeCount] = {"Fine", "Overcast", "Raining"};
const char* const kTexts[kWeatherModifierTypeCount] = {"fine", "overcast", "raining"};
} // namespace

const char* WeatherModifierTypeToString(WeatherModifierType type)
{
    return type >= 0 && type < kWeatherModifierTypeCount ? kTexts[type] : nullptr;
}

bool serialiseWeatherModifierTypeValue(paMarshalContext& context)
{
    return paMarshalEnumerator(context, &g_WeatherModifierTypeClassInfo, "WeatherModifierType", kWeatherModifierTypeCount);
}

// ---------------------------------------------------------------- Lua class "CWeatherModifier"

paLuaClassInfo g_WeatherModifierTypeClassInfo;
paLuaClassInfo g_CWeatherModifierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWeatherModifier, g_CWeatherModifierRegistration);

namespace {

const char* typeToString(WeatherModifierType type) { return WeatherModifierTypeToString(type); }

} // namespace

void luaRegisterCWeatherModifier(paLuaTableScope& scope)
{
    luaAddEnum(scope.state(), &g_WeatherModifierTypeClassInfo, "WeatherModifierType", kEnumeratorNames,
               kWeatherModifierTypeCount);
    luaAddFunction(scope, "WeatherModifierTypeToString", &typeToString);

    using Record = CWeatherModifier;
    luaBeginValueClass<CWeatherModifier>(scope, "CWeatherModifier")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
