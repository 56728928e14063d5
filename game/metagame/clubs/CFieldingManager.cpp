#include "game/metagame/clubs/CFieldingManager.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>

namespace {

// ORDER: the save schemas of a preset field (its benefits a nested record)
// and of the manager (the fields and the position criteria as counted
// nested arrays).
constexpr paSchemaField kBenefitFields[] = {PA_SAVED_FIELD(CPreSetFieldBenefits, bits, Raw)};
constexpr paSchemaField kCriteriaFields[] = {PA_SAVED_FIELD(CFieldingPositionCriteria, criteria, Raw)};
constexpr paSchemaField kPreSetFields[] = {
    PA_SAVED_FIELD(CPreSetField, name, Raw),
    paArrayField("benefits", kBenefitFields, 1),
    PA_SAVED_FIELD(CPreSetField, positions, Raw),
    PA_SAVED_FIELD(CPreSetField, readOnly, Flag, 0),
};
constexpr paSchemaField kManagerFields[] = {
    paCountField("fieldsCount"),
    paArrayField("fields", kPreSetFields, CFieldingManager::kCapacity),
    paCountField("positionsCount"),
    paArrayField("positions", kCriteriaFields, CFieldingManager::kPositions),
};

} // namespace

int32_t CPreSetFieldBenefits::bitFromName(const char* name)
{
    // ORDER: the benefit bits.
    static const char* const kNames[kCount] = {"Spin",      "Pace",    "Aggressive", "Neutral",
                                               "Defensive", "LegSide", "OffSide",    "Medium"};
    for (int32_t bit = 0; bit < kCount; ++bit)
        if (strcmp(name, kNames[bit]) == 0)
            return bit;
    return -1;
}

void CPreSetField::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kPreSetFields);
}

void CPreSetField::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kPreSetFields);
    writeArray(blob, buffer, base, "benefits", 1, kBenefitFields, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
        writeSchemaFields(inner, buffer, at, &benefits, kBenefitFields);
    });
}

bool CPreSetField::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kPreSetFields);
    name[NAME_MAX_LENGTH] = 0;
    sound &= readArray(blob, buffer, base, "benefits", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return readSchemaFields(inner, buffer, at, &benefits, kBenefitFields);
             }) != paArrayRead::Corrupt;
    return sound;
}

CFieldingManager::CFieldingManager()
{
    memset(static_cast<void*>(fields), 0, sizeof fields);
}

void CFieldingManager::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kManagerFields);
}

void CFieldingManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const int32_t n = fieldCount();
    writeSchemaFieldBe16(blob, buffer, base, "fieldsCount", uint16_t(n));
    writeArray(blob, buffer, base, "fields", n, kPreSetFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { fields[i].writeKeyed(inner, buffer, at); });
    writeSchemaFieldBe16(blob, buffer, base, "positionsCount", uint16_t(kPositions));
    writeArray(blob, buffer, base, "positions", kPositions, kCriteriaFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   writeSchemaFields(inner, buffer, at, &criteria[i], kCriteriaFields);
               });
}

bool CFieldingManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    int32_t n = 0;
    bool sound = readSchemaCount(blob, buffer, base, "fieldsCount", kCapacity, &n);
    // A stored list replaces the fields held.
    const paArrayRead found = readArray(blob, buffer, base, "fields", n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
        CPreSetField field;
        const bool inside = field.readKeyed(inner, buffer, at);
        fields[i] = field;
        count = i + 1;
        return inside;
    });
    if (found == paArrayRead::Read && n == 0)
        count = 0;
    sound &= found != paArrayRead::Corrupt;
    int32_t p = 0;
    sound &= readSchemaCount(blob, buffer, base, "positionsCount", kPositions, &p);
    sound &= readArray(blob, buffer, base, "positions", p, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 return readSchemaFields(inner, buffer, at, &criteria[i], kCriteriaFields);
             }) != paArrayRead::Corrupt;
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CFieldingManagerClassInfo;
paLuaClassInfo g_CPreSetFieldClassInfo;
paLuaClassInfo g_CPreSetFieldBenefitsClassInfo;
paLuaClassInfo g_CFieldingPositionCriteriaClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldingManager, g_CFieldingManagerRegistration);
PA_LUA_REGISTRATION(luaRegisterCPreSetField, g_CPreSetFieldRegistration);
PA_LUA_REGISTRATION(luaRegisterCFieldingPositionCriteria, g_CFieldingPositionCriteriaRegistration);

namespace {

using Fielder = paLuaRange<1, CPreSetField::kFielders, "the fielder is 1 to 9">;

FieldingPosition luaGetPosition(const CPreSetField& preset, Fielder fielder)
{
    // A byte from a save may lie beyond the enum: it reads as the count.
    const uint8_t position = preset.positions[fielder.value - 1];
    return position < FieldingPositionCount ? FieldingPosition(position) : FieldingPositionCount;
}
void luaSetPosition(CPreSetField& preset, lua_State* L, Fielder fielder, FieldingPosition position)
{
    if (uint32_t(position) >= uint32_t(FieldingPositionCount))
        luaL_error(L, "setPosition: %d is not a fielding position (0 to 65)", int(position));
    preset.positions[fielder.value - 1] = uint8_t(position);
}
bool luaHasBenefits(const CPreSetField& preset, const CPreSetFieldBenefits& wanted)
{
    return preset.hasBenefits(wanted);
}

} // namespace

void luaRegisterCFieldingPositionCriteria(paLuaTableScope& scope)
{
    using Criteria = CFieldingPositionCriteria;
    luaBeginClass<CFieldingPositionCriteria>(scope, "CFieldingPositionCriteria")
        .flagBit<&Criteria::criteria, 1u << 0>("anticipation")
        .flagBit<&Criteria::criteria, 1u << 1>("runSpeed")
        .flagBit<&Criteria::criteria, 1u << 2>("stamina")
        .flagBit<&Criteria::criteria, 1u << 3>("catching")
        .flagBit<&Criteria::criteria, 1u << 4>("agility")
        .flagBit<&Criteria::criteria, 1u << 5>("armSpeed")
        .flagBit<&Criteria::criteria, 1u << 6>("strength")
        .flagBit<&Criteria::criteria, 1u << 7>("throwAccuracy");
}

void luaRegisterCPreSetField(paLuaTableScope& scope)
{
    using Benefits = CPreSetFieldBenefits;
    luaBeginClass<CPreSetFieldBenefits>(scope, "CPreSetFieldBenefits")
        .ownedConstructor<>()
        .flagBit<&Benefits::bits, 1u << 0>("Spin")
        .flagBit<&Benefits::bits, 1u << 1>("Pace")
        .flagBit<&Benefits::bits, 1u << 2>("Aggressive")
        .flagBit<&Benefits::bits, 1u << 3>("Neutral")
        .flagBit<&Benefits::bits, 1u << 4>("Defensive")
        .flagBit<&Benefits::bits, 1u << 5>("LegSide")
        .flagBit<&Benefits::bits, 1u << 6>("OffSide")
        .flagBit<&Benefits::bits, 1u << 7>("Medium")
        .assignment("set");
    luaBeginClass<CPreSetField>(scope, "CPreSetField")
        .ownedConstructor<>()
        // A display name: cut to 24 bytes at a character boundary.
        .fixedText<&CPreSetField::name>("name")
        .readOnlyView<&CPreSetField::benefits>("benefits")
        .byteFlag<&CPreSetField::readOnly>("readOnly")
        .method("getPosition", luaGetPosition)
        .method("setPosition", luaSetPosition)
        .method("getHasBenefits", luaHasBenefits)
        .constant("NAME_MAX_LENGTH", CPreSetField::NAME_MAX_LENGTH);
}

void luaRegisterCFieldingManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_FieldingPositionRegistration);
    luaRunClassRegistration(scope, g_CPreSetFieldRegistration);
    luaRunClassRegistration(scope, g_CFieldingPositionCriteriaRegistration);
    luaBeginClass<CFieldingManager>(scope, "CFieldingManager")
        .ownedConstructor<>()
        .property("fieldCount", &CFieldingManager::fieldCount)
        .property("fieldCanCreateCount", &CFieldingManager::fieldCanCreateCount)
        .assignment("set");
}
