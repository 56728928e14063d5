#include "game/rules/CPlayerStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>
#include <limits>

static_assert(offsetof(CPlayerStats, catches) == 20);
static_assert(offsetof(CPlayerStats, stumpings) == 22);
static_assert(offsetof(CPlayerStats, runOuts) == 24);
static_assert(offsetof(CPlayerStats, catchesDropped) == 26);
static_assert(offsetof(CPlayerStats, dotBallsBowled) == 28);
static_assert(offsetof(CPlayerStats, oversBowled) == 30);
static_assert(offsetof(CPlayerStats, timeAtCrease) == 32);

void CPlayerStats::addKeyedFields(paKeyedBlob* blob)
{
#define TV_ADD_FIELD(name, type) blob->addField(#name, sizeof(type));
    TV_PLAYER_STATS_FIELDS(TV_ADD_FIELD)
#undef TV_ADD_FIELD
}

void CPlayerStats::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
#define TV_WRITE_FIELD(name, type) blob.writeField(buffer, base, #name, &name, int32_t(sizeof(type)));
    TV_PLAYER_STATS_FIELDS(TV_WRITE_FIELD)
#undef TV_WRITE_FIELD
}

bool CPlayerStats::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    CPlayerStats read;
    bool inside = true;
#define TV_READ_FIELD(name, type) \
    inside = inside && blob.readField(buffer, base, #name, &read.name, int32_t(sizeof(type))) != paKeyedBlob::kError;
    TV_PLAYER_STATS_FIELDS(TV_READ_FIELD)
#undef TV_READ_FIELD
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

void setTimeAtCrease(CPlayerStats& stats, paLuaInteger value) { stats.timeAtCrease = int32_t(uint32_t(value.value)); }

const char* const kFieldNames[CPlayerStats::kFieldCount] = {
#define TV_FIELD_NAME(name, type) #name,
    TV_PLAYER_STATS_FIELDS(TV_FIELD_NAME)
#undef TV_FIELD_NAME
};

int getList(lua_State* L)
{
    luaCheckClassArgument(L, &g_CPlayerStatsClassInfo, 1);
    lua_createtable(L, CPlayerStats::kFieldCount, 0);
    for (int32_t i = 0; i < CPlayerStats::kFieldCount; ++i) {
        lua_pushstring(L, kFieldNames[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int getTable(lua_State* L)
{
    const CPlayerStats* stats = static_cast<const CPlayerStats*>(luaCheckClassArgument(L, &g_CPlayerStatsClassInfo, 1));
    lua_createtable(L, 0, CPlayerStats::kFieldCount);
#define TV_TABLE_FIELD(name, type)              \
    lua_pushinteger(L, lua_Integer(stats->name)); \
    lua_setfield(L, -2, #name);
    TV_PLAYER_STATS_FIELDS(TV_TABLE_FIELD)
#undef TV_TABLE_FIELD
    return 1;
}

} // namespace

void luaRegisterCPlayerStats(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerStats>(scope, "CPlayerStats")
        .ownedConstructor<>()
        .rawFunction("getList", getList)
        .rawFunction("getTable", getTable)
        .property("runsScored", getField<&CPlayerStats::runsScored>, setCounter<&CPlayerStats::runsScored>)
        .property("ballsFaced", getField<&CPlayerStats::ballsFaced>, setCounter<&CPlayerStats::ballsFaced>)
        .property("runsFours", getField<&CPlayerStats::runsFours>, setCounter<&CPlayerStats::runsFours>)
        .property("runsSixes", getField<&CPlayerStats::runsSixes>, setCounter<&CPlayerStats::runsSixes>)
        .property("ballsBowled", getField<&CPlayerStats::ballsBowled>, setCounter<&CPlayerStats::ballsBowled>)
        .property("runsConceded", getField<&CPlayerStats::runsConceded>, setCounter<&CPlayerStats::runsConceded>)
        .property("wicketsTaken", getField<&CPlayerStats::wicketsTaken>, setCounter<&CPlayerStats::wicketsTaken>)
        .property("maidensBowled", getField<&CPlayerStats::maidensBowled>, setCounter<&CPlayerStats::maidensBowled>)
        .property("noBallsBowled", getField<&CPlayerStats::noBallsBowled>, setCounter<&CPlayerStats::noBallsBowled>)
        .property("widesBowled", getField<&CPlayerStats::widesBowled>, setCounter<&CPlayerStats::widesBowled>)
        .property("catches", getField<&CPlayerStats::catches>, setCounter<&CPlayerStats::catches>)
        .property("stumpings", getField<&CPlayerStats::stumpings>, setCounter<&CPlayerStats::stumpings>)
        .property("runOuts", getField<&CPlayerStats::runOuts>, setCounter<&CPlayerStats::runOuts>)
        .property("catchesDropped", getField<&CPlayerStats::catchesDropped>, setCounter<&CPlayerStats::catchesDropped>)
        .property("dotBallsBowled", getField<&CPlayerStats::dotBallsBowled>, setCounter<&CPlayerStats::dotBallsBowled>)
        .property("oversBowled", getField<&CPlayerStats::oversBowled>, setCounter<&CPlayerStats::oversBowled>)
        .property("timeAtCrease", getField<&CPlayerStats::timeAtCrease>, setTimeAtCrease);
}
