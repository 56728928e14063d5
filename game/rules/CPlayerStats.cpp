#include "game/rules/CPlayerStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstddef>
#include <iterator>
#include <limits>

static_assert(offsetof(CPlayerStats, catches) == 20);
static_assert(offsetof(CPlayerStats, stumpings) == 22);
static_assert(offsetof(CPlayerStats, runOuts) == 24);
static_assert(offsetof(CPlayerStats, catchesDropped) == 26);
static_assert(offsetof(CPlayerStats, dotBallsBowled) == 28);
static_assert(offsetof(CPlayerStats, oversBowled) == 30);
static_assert(offsetof(CPlayerStats, timeAtCrease) == 32);

namespace {

// ORDER: the fields in record order, as scripts list them and as they are
// saved (raw). Per field: how a script's value is stored (Counter saturates
// at the field's maximum, Whole keeps the low 32 bits).
#define TV_PLAYER_STATS_FIELDS(X) \
    X(runsScored,     Counter) \
    X(ballsFaced,     Counter) \
    X(runsFours,      Counter) \
    X(runsSixes,      Counter) \
    X(ballsBowled,    Counter) \
    X(runsConceded,   Counter) \
    X(wicketsTaken,   Counter) \
    X(maidensBowled,  Counter) \
    X(noBallsBowled,  Counter) \
    X(widesBowled,    Counter) \
    X(catches,        Counter) \
    X(stumpings,      Counter) \
    X(runOuts,        Counter) \
    X(catchesDropped, Counter) \
    X(dotBallsBowled, Counter) \
    X(oversBowled,    Counter) \
    X(timeAtCrease,   Whole)

#define TV_SAVED_FIELD(member, stored) PA_SAVED_FIELD(CPlayerStats, member, Raw),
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
void setCounter(CPlayerStats& stats, paLuaInteger value)
{
    using T = std::remove_reference_t<decltype(stats.*Field)>;
    stats.*Field = T(saturatedCounter(int64_t(value.value), std::numeric_limits<T>::max()));
}

template <auto Field>
void setWhole(CPlayerStats& stats, paLuaInteger value)
{
    stats.*Field = int32_t(uint32_t(value.value));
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
#define TV_TABLE_FIELD(member, stored)              \
    lua_pushinteger(L, lua_Integer(stats.member)); \
    lua_setfield(L, table.index(), #member);
    TV_PLAYER_STATS_FIELDS(TV_TABLE_FIELD)
#undef TV_TABLE_FIELD
    return table;
}

#define TV_PLAYER_STATS_PROPERTY(member, stored) \
    .property(#member, &getField<&CPlayerStats::member>, &set##stored<&CPlayerStats::member>)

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
