#include "game/rules/scorecard/CPlayerStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>

static_assert(offsetof(CPlayerStats, catches) == 20);
static_assert(offsetof(CPlayerStats, stumpings) == 22);
static_assert(offsetof(CPlayerStats, runOuts) == 24);
static_assert(offsetof(CPlayerStats, catchesDropped) == 26);
static_assert(offsetof(CPlayerStats, dotBallsBowled) == 28);
static_assert(offsetof(CPlayerStats, oversBowled) == 30);
static_assert(offsetof(CPlayerStats, timeAtCrease) == 32);

namespace {

// ORDER: the fields in record order, as scripts list them and as they are
// saved (raw): the innings figures, then the innings statistics' own. A
// script's value for an int32_t field keeps its low 32 bits; the others are
// counters that saturate at their maximum.
#define TV_PLAYER_STATS_FIELDS(X) \
    TV_INNINGS_FIGURES(X, )       \
    X(catchesDropped, uint8_t)    \
    X(dotBallsBowled, uint16_t)   \
    X(oversBowled, uint16_t)      \
    X(timeAtCrease, int32_t)

#define TV_SAVED_FIELD(member, type) PA_SAVED_FIELD(CPlayerStats, member, Raw),
constexpr paSchemaField kPlayerStatsFields[] = {TV_PLAYER_STATS_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
static_assert(std::size(kPlayerStatsFields) == size_t(CPlayerStats::kFieldCount));

} // namespace

void CPlayerStats::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kPlayerStatsFields);
}

void CPlayerStats::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kPlayerStatsFields);
}

bool CPlayerStats::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    CPlayerStats read;
    const bool inside = readSchemaFields(blob, buffer, base, &read, kPlayerStatsFields);
    *this = inside ? read : CPlayerStats();
    return inside;
}

// ---------------------------------------------------------------- Lua class "CPlayerStats"

paLuaClassInfo g_CPlayerStatsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerStats, g_CPlayerStatsRegistration);

namespace {

template <auto Field>
auto getField(const CPlayerStats& stats)
{
    return stats.*Field;
}

template <auto Field>
void setField(CPlayerStats& stats, paLuaInteger value)
{
    using T = std::remove_reference_t<decltype(stats.*Field)>;
    if constexpr (std::is_same_v<T, int32_t>)
        stats.*Field = int32_t(uint32_t(value.value));
    else
        stats.*Field = T(saturatedCounter(int64_t(value.value), std::numeric_limits<T>::max()));
}

// The field names in order.
paLuaTable fieldList(const CPlayerStats&, lua_State* L)
{
    paLuaTable list;
    paLuaTable::create(list, L, CPlayerStats::kFieldCount, 0);
    for (int32_t i = 0; i < CPlayerStats::kFieldCount; ++i) {
        lua_pushstring(L, kPlayerStatsFields[i].name);
        lua_rawseti(L, list.index(), i + 1);
    }
    return list;
}

// The fields by name with their values.
paLuaTable fieldTable(const CPlayerStats& stats, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, CPlayerStats::kFieldCount);
#define TV_TABLE_FIELD(member, type)                \
    lua_pushinteger(L, lua_Integer(stats.member)); \
    lua_setfield(L, table.index(), #member);
    TV_PLAYER_STATS_FIELDS(TV_TABLE_FIELD)
#undef TV_TABLE_FIELD
    return table;
}

#define TV_PLAYER_STATS_PROPERTY(member, type) \
    .property(#member, &getField<&CPlayerStats::member>, &setField<&CPlayerStats::member>)

} // namespace

void luaRegisterCPlayerStats(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerStats>(scope, "CPlayerStats")
        .ownedConstructor<>()
        .method("getList", &fieldList)
        .method("getTable", &fieldTable)
        TV_PLAYER_STATS_FIELDS(TV_PLAYER_STATS_PROPERTY);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_PLAYER_STATS_FIELDS
#undef TV_PLAYER_STATS_PROPERTY
