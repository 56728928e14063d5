#include "game/world/CGroundInfo.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/core/serial/paSaveSchema.h"


// ORDER: the save schema, in declaration order. Every field is saved raw (a
// field the stored schema lacks keeps the current value). Per field: how it
// is saved and how scripts see it (the kinds at the end of this file).
#define TV_GROUND_FIELDS(X) \
    X(ground,            Raw,     Text) \
    X(groundDisplayName, Raw,     Text) \
    X(northEnd,          Raw,     Byte) \
    X(southEnd,          Raw,     Byte) \
    X(commentaryFirst,   Raw,     Byte) \
    X(commentarySecond,  Raw,     Byte) \
    X(pitchType,         Raw,     PitchEnum<PitchType>) \
    X(pitchPattern,      Raw,     Text) \
    X(pitchHardness,     Raw,     PitchEnum<PitchHardness>) \
    X(pitchCracks,       Raw,     PitchEnum<PitchCracks>) \
    X(pitchCondition,    Raw,     Byte) \
    X(scorerPosition,    Raw,     Value) \
    X(boundaryDistance,  Raw,     Value) \
    X(seasonalLocation,  Raw,     AsEnum<SeasonalLocation>) \
    X(weatherType,       Raw,     AsEnum<EWeatherType>) \
    X(acceleratedWear,   RawFlag, Value)

namespace {

#define TV_SAVED_FIELD(member, coding, lua) PA_SAVED_FIELD(CGroundInfo, member, coding),
constexpr paSchemaField kGroundFields[] = {TV_GROUND_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD

} // namespace

int32_t CGroundInfo::getSaveSize()
{
    return schemaSaveSize(kGroundFields);
}

int32_t CGroundInfo::save(CDataBuffer* buffer, int32_t offset) const
{
    return saveSchemaRecord(buffer, offset, this, kGroundFields);
}

bool CGroundInfo::load(const CDataBuffer* buffer, int32_t offset)
{
    return loadSchemaRecord(buffer, offset, this, kGroundFields);
}

// ---- Lua --------------------------------------------------------------------

// A pitch enum's setter value: an integer, or an enumerator of E.
template <class E>
struct EnumOrInteger {
    int32_t value;
};
template <class E>
struct paLuaDetail::Arg<EnumOrInteger<E>> : paLuaDetail::ArgBase<EnumOrInteger<E>> {
    static EnumOrInteger<E> get(lua_State* L, int i)
    {
        if (lua_type(L, i) == LUA_TNUMBER)
            return {int32_t(luaL_checkinteger(L, i))};
        return {int32_t(Arg<E>::get(L, i))};
    }
};

paLuaClassInfo g_PitchHardnessClassInfo;
paLuaClassInfo g_PitchCracksClassInfo;
paLuaClassInfo g_PitchTypeClassInfo;
paLuaClassInfo g_EWeatherTypeClassInfo;
paLuaClassInfo g_CGroundInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGroundInfo, g_CGroundInfoRegistration);

namespace {

template <class M>
struct MemberValue;
template <class T>
struct MemberValue<T CGroundInfo::*> {
    using Type = T;
};

// How scripts see a field: a property whose getter and setter take the
// member F.
struct Text { // at most 31 bytes kept
    template <auto F>
    static constexpr auto get = &luaFixedTextOf<CGroundInfo, F>;
    template <auto F>
    static constexpr auto set = &luaSetFixedText<CGroundInfo, F>;
};
struct Byte { // the low 8 bits of a number
    template <auto F>
    static int32_t get(const CGroundInfo& g)
    {
        return g.*F;
    }
    template <auto F>
    static void set(CGroundInfo& g, int32_t v)
    {
        g.*F = uint8_t(v);
    }
};
// The pitch's enums read as E and are set from integers (or enumerators),
// keeping the low 8 bits.
template <class E>
struct PitchEnum {
    template <auto F>
    static constexpr auto get = &luaEnumFieldOf<CGroundInfo, E, F>;
    template <auto F>
    static void set(CGroundInfo& g, EnumOrInteger<E> v)
    {
        g.*F = v.value & 0xFF;
    }
};
template <class E>
struct AsEnum {
    template <auto F>
    static constexpr auto get = &luaEnumFieldOf<CGroundInfo, E, F>;
    template <auto F>
    static constexpr auto set = &luaSetEnumField<CGroundInfo, E, F>;
};
struct Value { // the member's own type
    template <auto F>
    static typename MemberValue<decltype(F)>::Type get(const CGroundInfo& g)
    {
        return g.*F;
    }
    template <auto F>
    static void set(CGroundInfo& g, typename MemberValue<decltype(F)>::Type v)
    {
        g.*F = v;
    }
};

// (A kind's get and set are functions or pointers to them.)
#define TV_GROUND_PROPERTY(member, coding, lua) \
    .property(#member, lua::get<&CGroundInfo::member>, lua::set<&CGroundInfo::member>)

} // namespace

void luaRegisterCGroundInfo(paLuaTableScope& scope)
{
    paLuaEnumBuilder hardness;
    luaBeginEnum(scope.state(), hardness, &g_PitchHardnessClassInfo, "PitchHardness");
    hardness.addValue(PitchHardness_Soft, "Soft").addValue(PitchHardness_Hard, "Hard").setCount(PitchHardness_Count);
    hardness.close();
    paLuaEnumBuilder cracks;
    luaBeginEnum(scope.state(), cracks, &g_PitchCracksClassInfo, "PitchCracks");
    cracks.addValue(PitchCracks_None, "None").addValue(PitchCracks_Light, "Light").addValue(PitchCracks_Heavy, "Heavy");
    cracks.setCount(PitchCracks_Count);
    cracks.close();
    paLuaEnumBuilder type;
    luaBeginEnum(scope.state(), type, &g_PitchTypeClassInfo, "PitchType");
    type.addValue(PitchType_Dry, "Dry").addValue(PitchType_Grassy, "Grassy").addValue(PitchType_Dusty, "Dusty");
    type.addValue(PitchType_Crumbly, "Crumbly").setCount(PitchType_Count);
    type.close();
    paLuaEnumBuilder weather;
    luaBeginEnum(scope.state(), weather, &g_EWeatherTypeClassInfo, "EWeatherType");
    weather.addValue(EWeatherType_Fine, "Fine").addValue(EWeatherType_RandomNoRain, "RandomNoRain");
    weather.addValue(EWeatherType_Random, "Random").setCount(EWeatherType_Count);
    weather.close();

    luaBeginClass<CGroundInfo>(scope, "CGroundInfo") TV_GROUND_FIELDS(TV_GROUND_PROPERTY);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_GROUND_FIELDS
#undef TV_GROUND_PROPERTY
