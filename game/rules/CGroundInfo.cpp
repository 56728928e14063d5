#include "game/rules/CGroundInfo.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/rules/paSaveSchema.h"

#include <cstring>

namespace {

// ORDER: the save schema, in declaration order, with where each field lives.
struct GroundField {
    const char* name;
    int32_t size;
    size_t offset;
};
const GroundField kGroundFields[] = {
    {"ground", 32, offsetof(CGroundInfo, ground)},
    {"groundDisplayName", 32, offsetof(CGroundInfo, groundDisplayName)},
    {"northEnd", 1, offsetof(CGroundInfo, northEnd)},
    {"southEnd", 1, offsetof(CGroundInfo, southEnd)},
    {"commentaryFirst", 1, offsetof(CGroundInfo, commentaryFirst)},
    {"commentarySecond", 1, offsetof(CGroundInfo, commentarySecond)},
    {"pitchType", 4, offsetof(CGroundInfo, pitchType)},
    {"pitchPattern", 32, offsetof(CGroundInfo, pitchPattern)},
    {"pitchHardness", 4, offsetof(CGroundInfo, pitchHardness)},
    {"pitchCracks", 4, offsetof(CGroundInfo, pitchCracks)},
    {"pitchCondition", 1, offsetof(CGroundInfo, pitchCondition)},
    {"scorerPosition", 8, offsetof(CGroundInfo, scorerPosition)},
    {"boundaryDistance", 4, offsetof(CGroundInfo, boundaryDistance)},
    {"seasonalLocation", 4, offsetof(CGroundInfo, seasonalLocation)},
    {"weatherType", 4, offsetof(CGroundInfo, weatherType)},
    {"acceleratedWear", 1, offsetof(CGroundInfo, acceleratedWear)},
};

void makeSchema(paKeyedBlob& blob)
{
    for (const GroundField& field : kGroundFields)
        blob.addField(field.name, uint32_t(field.size));
}

} // namespace

paString CGroundInfo::readText(const char (&field)[kTextBytes])
{
    int32_t length = 0;
    while (length < kTextBytes && field[length] != 0)
        ++length;
    return paString::fromChars(field, length);
}

void CGroundInfo::writeText(char (&field)[kTextBytes], const char* text)
{
    const size_t length = strnlen(text, kTextBytes - 1);
    memset(field, 0, kTextBytes);
    memcpy(field, text, length);
}

int32_t CGroundInfo::getSaveSize()
{
    paKeyedBlob schema;
    makeSchema(schema);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

int32_t CGroundInfo::save(CDataBuffer* buffer, int32_t offset) const
{
    paKeyedBlob schema;
    makeSchema(schema);
    const int32_t base = offset + schema.writeHeader(buffer, offset);
    const auto* bytes = reinterpret_cast<const uint8_t*>(this);
    for (const GroundField& field : kGroundFields)
        schema.writeField(buffer, base, field.name, bytes + field.offset, field.size);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

bool CGroundInfo::load(const CDataBuffer* buffer, int32_t offset)
{
    paKeyedBlob schema;
    const int32_t headerSize = schema.readHeader(buffer, offset);
    if (headerSize == paKeyedBlob::kError)
        return false;
    const int32_t base = offset + headerSize;
    // Read into a copy: a bool is only ever 0 or 1, whatever byte was stored.
    uint8_t bytes[sizeof(CGroundInfo)];
    memcpy(bytes, this, sizeof(bytes));
    bool ok = true;
    for (const GroundField& field : kGroundFields)
        if (schema.readField(buffer, base, field.name, bytes + field.offset, field.size) == paKeyedBlob::kError)
            ok = false;
    bytes[offsetof(CGroundInfo, acceleratedWear)] = bytes[offsetof(CGroundInfo, acceleratedWear)] != 0;
    memcpy(static_cast<void*>(this), bytes, sizeof(bytes));
    return ok;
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

template <char (CGroundInfo::*Field)[CGroundInfo::kTextBytes]>
paString getText(const CGroundInfo& g)
{
    return CGroundInfo::readText(g.*Field);
}
template <char (CGroundInfo::*Field)[CGroundInfo::kTextBytes]>
void setText(CGroundInfo& g, const char* text)
{
    CGroundInfo::writeText(g.*Field, text);
}

template <uint8_t CGroundInfo::*Field>
int32_t getByte(const CGroundInfo& g)
{
    return g.*Field;
}
template <uint8_t CGroundInfo::*Field>
void setByte(CGroundInfo& g, int32_t v)
{
    g.*Field = uint8_t(v);
}

template <class E, int32_t CGroundInfo::*Field>
E getEnum(const CGroundInfo& g)
{
    return E(g.*Field);
}
// The pitch's three enums are set from integers (or their enumerators),
// keeping the low 8 bits.
template <class E, int32_t CGroundInfo::*Field>
void setLowByte(CGroundInfo& g, EnumOrInteger<E> v)
{
    g.*Field = v.value & 0xFF;
}
template <class E, int32_t CGroundInfo::*Field>
void setEnum(CGroundInfo& g, E v)
{
    g.*Field = int32_t(v);
}

bool getWear(const CGroundInfo& g)
{
    return g.acceleratedWear;
}
void setWear(CGroundInfo& g, bool v)
{
    g.acceleratedWear = v;
}
vec2 getScorer(const CGroundInfo& g)
{
    return g.scorerPosition;
}
void setScorer(CGroundInfo& g, vec2 v)
{
    g.scorerPosition = v;
}
float getBoundary(const CGroundInfo& g)
{
    return g.boundaryDistance;
}
void setBoundary(CGroundInfo& g, float v)
{
    g.boundaryDistance = v;
}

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

    luaBeginClass<CGroundInfo>(scope, "CGroundInfo")
        .property("ground", &getText<&CGroundInfo::ground>, &setText<&CGroundInfo::ground>)
        .property("groundDisplayName", &getText<&CGroundInfo::groundDisplayName>,
                  &setText<&CGroundInfo::groundDisplayName>)
        .property("pitchPattern", &getText<&CGroundInfo::pitchPattern>, &setText<&CGroundInfo::pitchPattern>)
        .property("northEnd", &getByte<&CGroundInfo::northEnd>, &setByte<&CGroundInfo::northEnd>)
        .property("southEnd", &getByte<&CGroundInfo::southEnd>, &setByte<&CGroundInfo::southEnd>)
        .property("commentaryFirst", &getByte<&CGroundInfo::commentaryFirst>, &setByte<&CGroundInfo::commentaryFirst>)
        .property("commentarySecond", &getByte<&CGroundInfo::commentarySecond>,
                  &setByte<&CGroundInfo::commentarySecond>)
        .property("pitchCondition", &getByte<&CGroundInfo::pitchCondition>, &setByte<&CGroundInfo::pitchCondition>)
        .property("acceleratedWear", &getWear, &setWear)
        .property("boundaryDistance", &getBoundary, &setBoundary)
        .property("scorerPosition", &getScorer, &setScorer)
        .property("pitchType", &getEnum<PitchType, &CGroundInfo::pitchType>, &setLowByte<PitchType, &CGroundInfo::pitchType>)
        .property("pitchHardness", &getEnum<PitchHardness, &CGroundInfo::pitchHardness>,
                  &setLowByte<PitchHardness, &CGroundInfo::pitchHardness>)
        .property("pitchCracks", &getEnum<PitchCracks, &CGroundInfo::pitchCracks>,
                  &setLowByte<PitchCracks, &CGroundInfo::pitchCracks>)
        .property("seasonalLocation", &getEnum<SeasonalLocation, &CGroundInfo::seasonalLocation>,
                  &setEnum<SeasonalLocation, &CGroundInfo::seasonalLocation>)
        .property("weatherType", &getEnum<EWeatherType, &CGroundInfo::weatherType>,
                  &setEnum<EWeatherType, &CGroundInfo::weatherType>);
}
