#include "game/players/CWeatherModifier.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/players/paAttributeProperties.h"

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
    lua_State* L = context.L;
    uint64_t value = 0;
    if (context.serialiser->isWriting()) {
        const void* type = luaToClassInstance(L, &g_WeatherModifierTypeClassInfo, -1);
        if (!type)
            return paMarshalFail(context, "a WeatherModifierType expected, got %s", luaL_typename(L, -1));
        value = uint64_t(uint32_t(*static_cast<const int32_t*>(type)));
    }
    serialiseRangedUInt64(*context.serialiser, &value, kWeatherModifierTypeCount);
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "WeatherModifierType: no value of range 3");
    if (context.serialiser->isReading()) {
        // A state where the enum is not bound has no enumerator to give.
        if (!g_WeatherModifierTypeClassInfo.push) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "WeatherModifierType is not bound");
        }
        luaPushValue(L, WeatherModifierType(value));
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            context.serialiser->setFailed();
            return paMarshalFail(context, "WeatherModifierType is not bound in this state");
        }
    }
    return true;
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
    paLuaEnumBuilder type;
    luaBeginEnum(scope.state(), type, &g_WeatherModifierTypeClassInfo, "WeatherModifierType");
    for (int32_t i = 0; i < kWeatherModifierTypeCount; ++i)
        type.addValue(i, kEnumeratorNames[i]);
    type.setCount(kWeatherModifierTypeCount);
    type.close();
    luaAddFunction(scope, "WeatherModifierTypeToString", &typeToString);

    using Record = CWeatherModifier;
    luaBeginValueClass<CWeatherModifier>(scope, "CWeatherModifier")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
