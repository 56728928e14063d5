/*
 * Defines the sharing search record's defaults, its keyed storage and its Lua binding. The kFields
 * table drives layout, writing and reading, so the three passes agree on names, offsets and sizes.
 * A schema is filled by addKeyedLayout first and then handed to writeKeyed or readKeyed with the
 * buffer and the record's base. Since reading leaves absent fields alone, a freshly constructed
 * object supplies their defaults.
 */
#include "game/online/CSharingSearchCriteria.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cstddef>
#include <cstring>

namespace {

struct Field {
    const char* name;
    size_t offset;
    int32_t size;
};
// The member's own identifier becomes its stored key, so renaming a member also changes the name
// under which its saved value is looked up.
#define PA_CRITERIA_FIELD(member) \
    Field { #member, offsetof(CSharingSearchCriteria, member), int32_t(sizeof(CSharingSearchCriteria::member)) }
// A new member needs a row here to be saved and read back; the row order is the order in which the
// schema gets its fields.
const Field kFields[] = {
    PA_CRITERIA_FIELD(searchName),
    PA_CRITERIA_FIELD(userNameContains),
    PA_CRITERIA_FIELD(userId),
    PA_CRITERIA_FIELD(playerNameContains),
    PA_CRITERIA_FIELD(playerCountry),
    PA_CRITERIA_FIELD(playerAge),
    PA_CRITERIA_FIELD(playerCanBeUsedAsUmpire),
    PA_CRITERIA_FIELD(playerOnDiscId),
    PA_CRITERIA_FIELD(teamNameContains),
    PA_CRITERIA_FIELD(teamEra),
    PA_CRITERIA_FIELD(teamOnDiscId),
    PA_CRITERIA_FIELD(hoursPriorToNow),
    PA_CRITERIA_FIELD(sortBy),
    PA_CRITERIA_FIELD(censorRan),
    PA_CRITERIA_FIELD(censorSuccessful),
};
#undef PA_CRITERIA_FIELD

} // namespace

const char* sharingSortKey(int32_t sortBy)
{
    static const char* const kKeys[] = {"date", "name", "rating"};
    // The keys are indexed by enum value, so their order must follow SharingSortBy: 2 gives
    // "rating", 3 gives null.
    return sortBy >= 0 && sortBy < SHARING_SORT_BY_COUNT ? kKeys[sortBy] : nullptr;
}

// The clearing must come first, as it would wipe the defaults set below. It covers gaps such as
// the three bytes after userNameContains, which ends at byte 41 while userId starts at 44. It also
// relies on the class holding plain data: a member with a constructor of its own would be
// overwritten.
CSharingSearchCriteria::CSharingSearchCriteria()
{
    // Padding included, so that saved records compare byte for byte.
    memset(static_cast<void*>(this), 0, sizeof *this);
    userId = -1;
    playerCanBeUsedAsUmpire = 255;
    playerOnDiscId = 0xFFFF;
    teamEra = NO_ERA;
    teamOnDiscId = 0xFFFF;
    sortBy = SHARING_RATING;
    censorRan = 255;
    censorSuccessful = 255;
}

void CSharingSearchCriteria::addKeyedLayout(paKeyedBlob* schema)
{
    for (const Field& field : kFields)
        schema->addField(field.name, uint32_t(field.size));
}

// Copies raw member bytes, so the stored values keep this machine's byte order and the members'
// exact sizes.
void CSharingSearchCriteria::writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const
{
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    for (const Field& field : kFields)
        schema.writeField(buffer, base, field.name, self + field.offset, field.size);
}

// An error does not stop the loop: later fields are still read and the terminators still set.
// After a false return the object may therefore hold a mix of stored and earlier values.
bool CSharingSearchCriteria::readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base)
{
    auto* self = reinterpret_cast<uint8_t*>(this);
    bool inside = true;
    for (const Field& field : kFields)
        if (schema.readField(buffer, base, field.name, self + field.offset, field.size) == paKeyedBlob::kError)
            inside = false;
    // A text cut short by its writer still ends inside its field.
    searchName[sizeof searchName - 1] = 0;
    userNameContains[sizeof userNameContains - 1] = 0;
    playerNameContains[sizeof playerNameContains - 1] = 0;
    teamNameContains[sizeof teamNameContains - 1] = 0;
    return inside;
}

// ---------------------------------------------------------------- Lua class "CSharingSearchCriteria"

paLuaClassInfo g_CSharingSearchCriteriaClassInfo;
paLuaClassInfo g_SharingSortByClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingSearchCriteria, g_CSharingSearchCriteriaRegistration);
PA_LUA_REGISTRATION(luaRegisterSharingSortBy, g_SharingSortByRegistration);

void luaRegisterSharingSortBy(paLuaTableScope& scope)
{
    // Listed in enum order, because the binding receives just the names and their count.
    static const char* const kNames[] = {"SHARING_DATE", "SHARING_NAME", "SHARING_RATING"};
    luaAddEnum(scope.state(), &g_SharingSortByClassInfo, "SharingSortBy", kNames, SHARING_SORT_BY_COUNT);
}

void luaRegisterCSharingSearchCriteria(paLuaTableScope& scope)
{
    using C = CSharingSearchCriteria;
    // Character arrays are bound as fixedText and plain numbers as fields; sortBy is a single byte
    // in memory but is bound through SharingSortBy.
    luaBeginClass<C>(scope, "CSharingSearchCriteria")
        .ownedConstructor<>()
        .number("SEARCH_NAME_MAX_LENGTH", C::SEARCH_NAME_MAX_LENGTH)
        .number("NO_ERA", C::NO_ERA)
        .fixedText<&C::searchName>("searchName")
        .fixedText<&C::userNameContains>("userNameContains")
        .field("userId", &C::userId)
        .fixedText<&C::playerNameContains>("playerNameContains")
        .field("playerCountry", &C::playerCountry)
        .field("playerAge", &C::playerAge)
        .field("playerCanBeUsedAsUmpire", &C::playerCanBeUsedAsUmpire)
        .field("playerOnDiscId", &C::playerOnDiscId)
        .fixedText<&C::teamNameContains>("teamNameContains")
        .field("teamEra", &C::teamEra)
        .field("teamOnDiscId", &C::teamOnDiscId)
        .field("hoursPriorToNow", &C::hoursPriorToNow)
        .enumField<SharingSortBy, &C::sortBy>("sortBy")
        .field("censorRan", &C::censorRan)
        .field("censorSuccessful", &C::censorSuccessful);
}
