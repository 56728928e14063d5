#pragma once
// The match's weather modifier: per attribute, the fraction of the base value
// added (negative: taken away). Registered with the weather kinds, which
// travel between machines as a value type.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/attributes/paPlayerAttributeList.h"

#include <cstdint>
#include <type_traits>

struct paMarshalContext;

enum WeatherModifierType : int32_t {
    kWeatherModifier_Fine = 0,
    kWeatherModifier_Overcast = 1,
    kWeatherModifier_Raining = 2,
    kWeatherModifierTypeCount = 3,
};

// "fine", "overcast", "raining"; null for any other value.
const char* WeatherModifierTypeToString(WeatherModifierType type);

struct CWeatherModifier {
    float values[kAttributeCount] = {};
};

static_assert(sizeof(CWeatherModifier) == 52 && std::is_trivially_copyable_v<CWeatherModifier>);

// The value type "WeatherModifierType": an integer of range 3. Writing codes
// the enumerator on top of the Lua stack, reading pushes one.
bool serialiseWeatherModifierTypeValue(paMarshalContext& context);

PA_LUA_VALUE_CLASS(WeatherModifierType, g_WeatherModifierTypeClassInfo);
PA_LUA_VALUE_CLASS(CWeatherModifier, g_CWeatherModifierClassInfo);
// Binds "CWeatherModifier", the enum "WeatherModifierType" and the function
// WeatherModifierTypeToString.
extern int32_t g_CWeatherModifierRegistration;
void luaRegisterCWeatherModifier(paLuaTableScope& scope);
