/*
 * Holds a packed list of preset fields and a fixed array of criteria with one entry per fielding
 * position. Presets are added at the end and deleted by closing the gap, so an index is a place in
 * the list and not a lasting identity. The schema tables drive the keyed layout, and the manager's
 * writeKeyed and readKeyed pass each nested record to that record's own methods. The Lua functions
 * check positions before calling get or getCriteria, because those treat a bad index as fatal.
 */
#include "game/metagame/clubs/CFieldingManager.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "game/metagame/records/paDefaultDataFile.h"

#include <cstring>

namespace {

// ORDER: the save schemas of a preset field (its benefits a nested record)
// and of the manager (the fields and the position criteria as counted
// nested arrays).
constexpr paSchemaField kBenefitFields[] = {PA_SAVED_FIELD(CPreSetFieldBenefits, bits, Raw)};
// The criteria are saved as raw bits, so the bit order given to Lua in
// luaRegisterCFieldingPositionCriteria is also part of the save format.
constexpr paSchemaField kCriteriaFields[] = {PA_SAVED_FIELD(CFieldingPositionCriteria, criteria, Raw)};
// The benefits are declared as a nested array of one record. CPreSetField therefore writes and
// reads them in a separate step after its plain fields.
constexpr paSchemaField kPreSetFields[] = {
    PA_SAVED_FIELD(CPreSetField, name, Raw),
    paArrayField("benefits", kBenefitFields, 1),
    PA_SAVED_FIELD(CPreSetField, positions, Raw),
    PA_SAVED_FIELD(CPreSetField, readOnly, Flag, 0),
};
// Each array has its own count field beside it. Both names must match the strings used in
// writeKeyed and readKeyed.
constexpr paSchemaField kManagerFields[] = {
    paCountField("fieldsCount"),
    paArrayField("fields", kPreSetFields, CFieldingManager::kCapacity),
    paCountField("positionsCount"),
    paArrayField("positions", kCriteriaFields, CFieldingManager::kPositions),
};

} // namespace

// Returns a bit number, not a mask: "LegSide" gives 5, which stands for the mask 32. The order of
// the names must agree with the flag bits registered in luaRegisterCPreSetField. The match is
// case-sensitive, an unknown name gives -1, and the name must not be null.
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

void CPreSetFieldBenefits::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kBenefitFields);
}

void CPreSetFieldBenefits::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kBenefitFields);
}

bool CPreSetFieldBenefits::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    return readSchemaFields(blob, buffer, base, this, kBenefitFields);
}

void CFieldingPositionCriteria::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kCriteriaFields);
}

void CFieldingPositionCriteria::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kCriteriaFields);
}

bool CFieldingPositionCriteria::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    return readSchemaFields(blob, buffer, base, this, kCriteriaFields);
}

void CPreSetField::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kPreSetFields);
}

void CPreSetField::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kPreSetFields);
    writeArray(blob, buffer, base, "benefits", 1, kBenefitFields, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
        benefits.writeKeyed(inner, buffer, at);
    });
}

bool CPreSetField::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kPreSetFields);
    // The name is read as raw bytes that may hold no terminator, so one is set whether or not the
    // read was sound.
    name[NAME_MAX_LENGTH] = 0;
    // The benefits are read even when the plain fields failed, since &= does not cut the
    // evaluation short. Only a corrupt array counts as a failure; one that is absent does not.
    sound &= readArray(blob, buffer, base, "benefits", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return benefits.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    return sound;
}

CFieldingManager::CFieldingManager()
{
    // Overwrites whatever the presets' own constructors set, so that an unused slot is all zero
    // bytes. deleteField restores the same state in the slot it frees. The criteria are not
    // touched here.
    memset(static_cast<void*>(fields), 0, sizeof fields);
}

// Copies the preset to the end of the list and returns its index from 0, or -1 with nothing
// changed when the list is full.
int32_t CFieldingManager::add(const CPreSetField& preset)
{
    const int32_t n = fieldCount();
    if (n >= kCapacity)
        return -1;
    fields[n] = preset;
    count = n + 1;
    return n;
}

bool CFieldingManager::deleteField(int32_t index)
{
    const int32_t n = fieldCount();
    if (index < 0 || index >= n)
        return false;
    // Deleting index 1 of 5 moves three presets (5 - 1 - 1) from places 2 to 4 down to 1 to 3,
    // then clears place 4. Deleting the last one moves nothing. A reference obtained from get()
    // stays with its place, so afterwards it shows the preset that moved in.
    memmove(static_cast<void*>(&fields[index]), &fields[index + 1], size_t(n - index - 1) * sizeof(CPreSetField));
    // The freed slot reads as a slot never used.
    memset(static_cast<void*>(&fields[n - 1]), 0, sizeof(CPreSetField));
    count = n - 1;
    return true;
}

CPreSetField& CFieldingManager::get(int32_t index)
{
    // A bad index ends in a fatal error, not a null result, so callers with outside input must
    // check the range first.
    if (index < 0 || index >= fieldCount())
        paFatal("CFieldingManager::get: preset %d of %d", index, fieldCount());
    return fields[index];
}

CFieldingPositionCriteria& CFieldingManager::getCriteria(int32_t position)
{
    // The range in the message is fixed text and has to be changed along with kPositions.
    if (position < 0 || position >= kPositions)
        paFatal("CFieldingManager::getCriteria: position %d is not 0 to 65", position);
    return criteria[position];
}

bool CFieldingManager::loadDefaults(paFileSystem* files)
{
    // Emptied first because readKeyed leaves the count as it was when the record holds no preset
    // list. Without this, presets from before the load would remain. The criteria are not reset.
    count = 0;
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CFieldingManager::saveDefaults(paFileSystem* files)
{
    // Presets written as defaults carry the read-only mark, so they come back with it when loaded.
    // The mark is set on the presets in memory, which keep it even if the save fails; this is why
    // the method is not const.
    for (int32_t i = 0; i < fieldCount(); ++i)
        fields[i].readOnly = 1;
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

void CFieldingManager::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kManagerFields);
}

void CFieldingManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    // Only the presets in use are written, while the criteria are written for every position. The
    // counts go in as 16-bit values ahead of their arrays.
    const int32_t n = fieldCount();
    writeSchemaFieldBe16(blob, buffer, base, "fieldsCount", uint16_t(n));
    writeArray(blob, buffer, base, "fields", n, kPreSetFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { fields[i].writeKeyed(inner, buffer, at); });
    writeSchemaFieldBe16(blob, buffer, base, "positionsCount", uint16_t(kPositions));
    writeArray(blob, buffer, base, "positions", kPositions, kCriteriaFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   criteria[i].writeKeyed(inner, buffer, at);
               });
}

// Reads as much as it can and gathers failures in `sound`, so a false result can still leave new
// presets or criteria in place.
bool CFieldingManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // Larger stored counts are cut to the room held, not refused.
    uint16_t stored = 0;
    bool sound = readSchemaCount(blob, buffer, base, "fieldsCount", &stored);
    const int32_t n = stored < kCapacity ? stored : kCapacity;
    // A stored list replaces the presets held; each record reads into a
    // fresh preset, so a missing field keeps a new preset's value.
    const paArrayRead found = readArray(blob, buffer, base, "fields", n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
        // The slot is assigned even when the record did not read soundly. Going through a local
        // preset keeps data of the preset that held the slot before from showing through.
        CPreSetField field;
        const bool inside = field.readKeyed(inner, buffer, at);
        fields[i] = field;
        return inside;
    });
    // Three outcomes: a list that was read sets the count, even to 0; a corrupt one empties the
    // list, since some slots may already be overwritten; with no list stored, the presets held
    // stay as they are.
    if (found == paArrayRead::Read)
        count = n;
    else if (found == paArrayRead::Corrupt)
        count = 0;
    sound &= found != paArrayRead::Corrupt;
    uint16_t storedPositions = 0;
    sound &= readSchemaCount(blob, buffer, base, "positionsCount", &storedPositions);
    // A stored count of 70 is cut to 66. With a count of 60, positions 60 to 65 keep the criteria
    // they had.
    const int32_t p = storedPositions < kPositions ? storedPositions : kPositions;
    sound &= readArray(blob, buffer, base, "positions", p, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 return criteria[i].readKeyed(inner, buffer, at);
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

// Fielders count from 1 in Lua and from 0 in the array, so fielder 9 reads positions[8].
FieldingPosition luaGetPosition(const CPreSetField& preset, Fielder fielder)
{
    // A byte from a save may lie beyond the enum: it reads as the count.
    const uint8_t position = preset.positions[fielder.value - 1];
    return position < FieldingPositionCount ? FieldingPosition(position) : FieldingPositionCount;
}
void luaSetPosition(CPreSetField& preset, lua_State* L, Fielder fielder, FieldingPosition position)
{
    // The unsigned comparison catches negative values too: -1 becomes 4294967295.
    // FieldingPositionCount itself is refused, so the value getPosition gives for an out-of-range
    // byte cannot be stored back.
    if (uint32_t(position) >= uint32_t(FieldingPositionCount))
        luaL_error(L, "setPosition: %d is not a fielding position (0 to 65)", int(position));
    preset.positions[fielder.value - 1] = uint8_t(position);
}
bool luaHasBenefits(const CPreSetField& preset, const CPreSetFieldBenefits& wanted)
{
    return preset.hasBenefits(wanted);
}

// Turns a script's preset number, counted from 1, into an array index. luaL_error does not return,
// so the subtraction is reached only for a number in range; `method` names the calling function in
// the error text.
int32_t luaFieldingPresetIndex(const CFieldingManager& manager, lua_State* L, const char* method, paLuaInteger index)
{
    if (index.value < 1 || index.value > manager.fieldCount())
        luaL_error(L, "CFieldingManager.%s: preset %d is not 1 to %d", method, int(index.value), manager.fieldCount());
    return int32_t(index.value) - 1;
}
// The result counts from 1, ready for use with get and delete. A full manager raises a Lua error
// where add() would answer -1.
int32_t luaFieldingAdd(CFieldingManager& manager, lua_State* L, const CPreSetField& preset)
{
    const int32_t index = manager.add(preset);
    if (index < 0)
        luaL_error(L, "CFieldingManager.add: the manager is full (%d presets)", int(CFieldingManager::kCapacity));
    return index + 1;
}
void luaFieldingDelete(CFieldingManager& manager, lua_State* L, paLuaInteger index)
{
    // The result of deleteField can be ignored because the index has already been checked.
    manager.deleteField(luaFieldingPresetIndex(manager, L, "delete", index));
}
// The view points into the manager's array. After a delete at or before this place it shows a
// different preset, or a cleared slot if it was the last.
paLuaView<CPreSetField> luaFieldingGet(CFieldingManager& manager, lua_State* L, paLuaInteger index)
{
    return {&manager.get(luaFieldingPresetIndex(manager, L, "get", index))};
}
paLuaView<CFieldingPositionCriteria> luaFieldingGetCriteria(CFieldingManager& manager, lua_State* L,
                                                            FieldingPosition position)
{
    // Positions are enum values starting at 0, unlike preset numbers, which start at 1. The check
    // turns a bad value into a script error before getCriteria would make it fatal.
    if (uint32_t(position) >= uint32_t(CFieldingManager::kPositions))
        luaL_error(L, "CFieldingManager.getCriteria: %d is not a fielding position (0 to 65)", int(position));
    return {&manager.getCriteria(position)};
}

} // namespace

void luaRegisterCFieldingPositionCriteria(paLuaTableScope& scope)
{
    using Criteria = CFieldingPositionCriteria;
    // Each name is tied to one bit of the saved criteria. Moving a name to another bit would
    // change the meaning of existing saves.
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
    // The benefits class comes before CPreSetField, which exposes a view of it and takes one in
    // getHasBenefits. The names and bits repeat the table in bitFromName and must change together
    // with it.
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
        .number("NAME_MAX_LENGTH", CPreSetField::NAME_MAX_LENGTH);
}

void luaRegisterCFieldingManager(paLuaTableScope& scope)
{
    // The types that the manager's methods take or return are registered before the manager
    // itself.
    luaRunClassRegistration(scope, g_FieldingPositionRegistration);
    luaRunClassRegistration(scope, g_CPreSetFieldRegistration);
    luaRunClassRegistration(scope, g_CFieldingPositionCriteriaRegistration);
    luaBeginClass<CFieldingManager>(scope, "CFieldingManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CFieldingManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CFieldingManager>)
        .method("add", luaFieldingAdd)
        .method("delete", luaFieldingDelete)
        .method("get", luaFieldingGet)
        .method("getCriteria", luaFieldingGetCriteria)
        .property("fieldCount", &CFieldingManager::fieldCount)
        .property("fieldCanCreateCount", &CFieldingManager::fieldCanCreateCount)
        .assignment("set");
}
