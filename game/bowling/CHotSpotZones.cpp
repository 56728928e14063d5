#include "game/bowling/CHotSpotZones.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/players/tactics/CBowlingOutcome.h"
#include "game/players/tactics/CTeamTactics.h"
#include "game/rules/pitch/CPitchDecayState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kLineNames[] = {"wideoffside", "offside", "stumps", "legside", "widelegside", "INVALID",
                                  "stumps/offside"};
const char* const kLengthNames[] = {"Full", "Mid", "Short"};
const char* const kReleasePointNames[] = {"badfullpitch", "fullpitch", "goodpitch", "shortpitch", "badshortpitch"};

int32_t defaultSeed()
{
    return Random::fromClock().state;
}

paReleasePointSeedFn g_seedSource = defaultSeed;

// The outcome zone of a hot spot, or -1 for a line or length of no zone.
int32_t zoneOf(const CHotSpot& spot)
{
    if (spot.line < 0 || spot.line >= kBowlingLineCount || spot.length < 0 || spot.length >= kBowlingLengthCount)
        return -1;
    return CBowlingOutcome::zoneIndex(spot.line, spot.length);
}

} // namespace

const char* bowlingLineName(int32_t line)
{
    return line >= 0 && line <= kLine_StumpsOrOffside ? kLineNames[line] : "INVALID";
}

const char* bowlingLengthName(int32_t length)
{
    return length >= 0 && length < kBowlingLengthCount ? kLengthNames[length] : "INVALID";
}

const char* releasePointName(int32_t releasePoint)
{
    return releasePoint >= 0 && releasePoint < kReleasePointCount ? kReleasePointNames[releasePoint] : "INVALID";
}

void setReleasePointSeedSource(paReleasePointSeedFn source)
{
    g_seedSource = source ? source : defaultSeed;
}

int32_t releasePointSeed()
{
    return g_seedSource();
}

bool CHotSpotZones::build(const CBowlingKnowledge& knowledge, const CBowlingLineConfig& config, Random& random,
                          const int32_t* releaseSeed)
{
    count = 0;
    const int32_t width = knowledge.battingGridWidthSections;
    const int32_t spaces = knowledge.gridSpaceCount();
    int32_t best = 0;
    for (int32_t g = 0; g < spaces; ++g) {
        const CGridSpace& space = knowledge.gridSpaces[g];
        if (!space.heatDetermined)
            continue;
        if (width < 1 || g / width >= CBowlingLineConfig::kRows || g % width >= CBowlingLineConfig::kColumns)
            return false;
        best = std::max(best, space.heatValue);
    }
    for (int32_t g = 0; g < spaces; ++g) {
        const CGridSpace& space = knowledge.gridSpaces[g];
        if (!space.heatDetermined)
            continue;
        float norm = float(space.heatValue);
        if (best > 0)
            norm /= float(best);
        const int32_t row = g / width;
        const int32_t column = g - row * width;
        int32_t line = config.columnLines[column];
        if (line == kLine_StumpsOrOffside)
            line = random.nextBool() ? kLine_Stumps : kLine_Offside;
        const float lineBoost = line == kLine_WideOffside   ? knowledge.lineBoost_wideoffside
                                : line == kLine_Offside     ? knowledge.lineBoost_offside
                                : line == kLine_Legside     ? knowledge.lineBoost_legside
                                : line == kLine_WideLegside ? knowledge.lineBoost_widelegside
                                                            : knowledge.lineBoost_stumps;
        const int32_t length = config.rowLengths[row];
        const float lengthBoost = length == kLength_Full    ? knowledge.lengthBoost_Full
                                  : length == kLength_Short ? knowledge.lengthBoost_Short
                                                            : knowledge.lengthBoost_Mid;
        const float heat = norm * (1.0f + lineBoost + lengthBoost);
        const float* weights = config.rowWeights[row];
        const float t0 = knowledge.releasePointBoost_fullpitch + weights[0];
        const float t1 = t0 + knowledge.releasePointBoost_goodpitch + weights[1];
        const float t2 = t1 + knowledge.releasePointBoost_shortpitch + weights[2];
        Random release(releaseSeed ? *releaseSeed : releasePointSeed());
        const float d = float(release.nextFloat01()) * t2;
        const int32_t point = t0 >= d   ? kRelease_FullPitch
                              : t1 >= d ? kRelease_GoodPitch
                              : t2 >= d ? kRelease_ShortPitch
                                        : kRelease_FullPitch;
        spots[count++] = CHotSpot{line, length, point, heat};
    }
    return true;
}

void CHotSpotZones::removeAt(int32_t i)
{
    memmove(spots + i, spots + i + 1, sizeof(CHotSpot) * size_t(count - i - 1));
    --count;
}

void CHotSpotZones::sortByHeat()
{
    const auto key = [](const CHotSpot& spot) { return std::isnan(spot.heat) ? -INFINITY : spot.heat; };
    std::stable_sort(spots, spots + count, [&](const CHotSpot& a, const CHotSpot& b) { return key(a) > key(b); });
}

float CHotSpotZones::bestHeat() const
{
    if (count == 0)
        return -1.0f;
    float best = spots[0].heat;
    for (int32_t i = 1; i < count; ++i)
        best = std::max(best, spots[i].heat);
    return best;
}

void CHotSpotZones::filterUnacceptable(const CBowlingOutcome& outcome, Random& random, float minHeat, float limit1,
                                       float limit2)
{
    for (int32_t i = count - 1; i >= 0 && count > 1; --i) {
        const int32_t zone = zoneOf(spots[i]);
        const float rate = zone < 0 ? 0.0f : outcome.averageRunRate(zone);
        const int32_t bouncers = zone < 0 ? 0 : outcome.zones[zone].bouncersBowled;
        const bool flip = random.nextBool();
        if ((flip && rate > limit1 && rate > limit2) || bouncers > 0 || minHeat > spots[i].heat)
            removeAt(i);
    }
}

void CHotSpotZones::filterLength(int32_t length)
{
    for (int32_t i = count - 1; i >= 0 && count > 1; --i)
        if (spots[i].length == length)
            removeAt(i);
}

void CHotSpotZones::adjustByPitchDegradation(const CBowlingLineConfig& config, const CPitchDecayState& decay,
                                             bool mirror, bool spin, float endSign, float weight, float cap)
{
    for (int32_t i = 0; i < count; ++i) {
        CHotSpot& spot = spots[i];
        if (zoneOf(spot) < 0 || spot.releasePoint < 0 || spot.releasePoint >= kReleasePointCount)
            continue;
        const CPitchingRange& lateral = config.lines[spot.line];
        const float side = mirror ? -1.0f : 1.0f;
        const CPitchingRange& pitching =
            (spin ? config.spin : config.fast)[spot.length][spot.releasePoint];
        const float average = decay.getAverageDecay(vec2(lateral.min * side, pitching.min * endSign),
                                                    vec2(lateral.max * side, pitching.max * endSign), cap);
        spot.heat += weight * average / cap;
    }
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_EBowlingLineClassInfo;
paLuaClassInfo g_EBowlingLengthClassInfo;
paLuaClassInfo g_EReleasePointClassInfo;
paLuaClassInfo g_CBowlingLineConfigClassInfo;
paLuaClassInfo g_CHotSpotZonesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHotSpotZones, g_CHotSpotZonesRegistration);

namespace {

// Pushes table[key] of the table at index, which must be a table.
void pushField(lua_State* L, int index, const char* key, const char* where)
{
    lua_getfield(L, index, key);
    if (!lua_istable(L, -1))
        luaL_error(L, "initFromLua: %s needs a table under \"%s\"", where, key);
}

CPitchingRange readRange(lua_State* L, int index, const char* key, const char* where)
{
    pushField(L, index, key, where);
    CPitchingRange range;
    for (int32_t end = 0; end < 2; ++end) {
        lua_getfield(L, -1, end ? "max" : "min");
        if (!lua_isnumber(L, -1))
            luaL_error(L, "initFromLua: %s.%s needs a number %s", where, key, end ? "max" : "min");
        (end ? range.max : range.min) = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    range.mid = (range.min + range.max) * 0.5f;
    return range;
}

// The list's length; a Lua error beyond room.
int32_t listLength(lua_State* L, int index, int32_t room, const char* where)
{
    const int32_t n = int32_t(lua_objlen(L, index));
    if (n > room)
        luaL_error(L, "initFromLua: %s holds %d entries; it has room for %d", where, n, room);
    return n;
}

int32_t codeOf(const char* name, const char* const* names, int32_t n, int32_t none)
{
    for (int32_t i = 0; name && i < n; ++i)
        if (strcmp(name, names[i]) == 0)
            return i;
    return none;
}

// Reads the three tables into a fresh configuration and stores it only
// when all of it was read.
void luaInitFromLua(CBowlingLineConfig& config, lua_State* L, paLuaAny lines, paLuaAny pitching, paLuaAny grid)
{
    luaL_checktype(L, lines.index, LUA_TTABLE);
    luaL_checktype(L, pitching.index, LUA_TTABLE);
    luaL_checktype(L, grid.index, LUA_TTABLE);
    CBowlingLineConfig read;
    for (int32_t line = 0; line < kBowlingLineCount; ++line)
        read.lines[line] = readRange(L, lines.index, kLineNames[line], "lines");
    for (int32_t kind = 0; kind < 2; ++kind) {
        const char* name = kind ? "spin" : "fast";
        pushField(L, pitching.index, name, "pitching");
        const int list = lua_gettop(L);
        if (listLength(L, list, kBowlingLengthCount, name) != kBowlingLengthCount)
            luaL_error(L, "initFromLua: pitching.%s needs a table for each of the 3 lengths", name);
        for (int32_t length = 0; length < kBowlingLengthCount; ++length) {
            lua_rawgeti(L, list, length + 1);
            if (!lua_istable(L, -1))
                luaL_error(L, "initFromLua: pitching.%s[%d] needs a table", name, length + 1);
            const int lengthTable = lua_gettop(L);
            for (int32_t point = 0; point < kReleasePointCount; ++point)
                (kind ? read.spin : read.fast)[length][point] =
                    readRange(L, lengthTable, kReleasePointNames[point], name);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    pushField(L, grid.index, "Line", "grid");
    int32_t n = listLength(L, -1, CBowlingLineConfig::kColumns, "grid.Line");
    for (int32_t i = 0; i < n; ++i) {
        lua_rawgeti(L, -1, i + 1);
        read.columnLines[i] = codeOf(lua_tostring(L, -1), kLineNames, 7, kLine_Invalid);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    pushField(L, grid.index, "Length", "grid");
    n = listLength(L, -1, CBowlingLineConfig::kRows, "grid.Length");
    for (int32_t i = 0; i < n; ++i) {
        lua_rawgeti(L, -1, i + 1);
        read.rowLengths[i] = codeOf(lua_tostring(L, -1), kLengthNames, kBowlingLengthCount, kLength_Invalid);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    pushField(L, grid.index, "ReleasePoint", "grid");
    n = listLength(L, -1, CBowlingLineConfig::kRows * CBowlingLineConfig::kRowWeights, "grid.ReleasePoint");
    for (int32_t i = 0; i < n; ++i) {
        lua_rawgeti(L, -1, i + 1);
        if (!lua_isnumber(L, -1))
            luaL_error(L, "initFromLua: grid.ReleasePoint[%d] needs a number", i + 1);
        read.rowWeights[i / 3][i % 3] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    config = read;
}

void luaAdjust(CHotSpotZones& zones, lua_State* L, const CBowlingLineConfig& config, const CPitchDecayState& decay,
               CIdPoolBase* identities, paLuaRange<1, 2, "the speed class is 1 (fast) or 2 (spin)"> speedClass,
               float endSign, paLuaId strikerId, float weight, float cap)
{
    auto* pool = reinterpret_cast<CIdPool*>(identities);
    if (pool->elementSize != int32_t(sizeof(CPlayerIdentity)))
        luaL_error(L, "adjustHotSpotsByPitchDegradation: the pool does not hold player identities");
    luaCheckIdPoolRoom(L, 4, pool, int32_t(sizeof(CPlayerIdentity)));
    const int32_t position = pool->positionOf(strikerId.value);
    if (position >= pool->count)
        luaL_error(L, "adjustHotSpotsByPitchDegradation: the striker %d is not in the identity pool",
                   int(strikerId.value));
    if (!(cap > 0.0f) || !std::isfinite(cap) || !std::isfinite(weight) || !std::isfinite(endSign))
        luaL_error(L, "adjustHotSpotsByPitchDegradation: the weight, cap and end sign must be finite, the cap above 0");
    const auto* striker = static_cast<const CPlayerIdentity*>(pool->elementAt(position));
    zones.adjustByPitchDegradation(config, decay, (striker->flags & CPlayerIdentity::kBatRightHanded) == 0,
                                   speedClass.value == 2, endSign, weight, cap);
}

void luaFilterUnacceptable(CHotSpotZones& zones, lua_State* L, CTeamTactics& tactics, Random& random,
                           paLuaId bowler, paLuaId batter, float minHeat, float limit1, float limit2)
{
    const CBowlingOutcome* outcome = tactics.findOutcome(CBowlerBatter{bowler.value, batter.value});
    if (!outcome)
        luaL_error(L, "filterUnacceptableHotSpots: the pair [%d/%d] has no bowling outcome", int(bowler.value),
                   int(batter.value));
    zones.filterUnacceptable(*outcome, random, minHeat, limit1, limit2);
}

void luaFilterLength(CHotSpotZones& zones, EBowlingLength length)
{
    zones.filterLength(length);
}

paLuaPushed luaRandomHotSpot(CHotSpotZones& zones, lua_State* L, Random& random)
{
    if (zones.count <= 0) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    const CHotSpot& spot = zones.spots[random.nextIntBelow(zones.count)];
    lua_createtable(L, 0, 4);
    lua_pushstring(L, bowlingLineName(spot.line));
    lua_setfield(L, -2, "line");
    lua_pushstring(L, bowlingLengthName(spot.length));
    lua_setfield(L, -2, "length");
    lua_pushstring(L, releasePointName(spot.releasePoint));
    lua_setfield(L, -2, "releasePoint");
    lua_pushnumber(L, spot.heat);
    lua_setfield(L, -2, "heat");
    return paLuaPushed{1};
}

void addEnum(paLuaTableScope& scope, paLuaClassInfo* info, const char* name, const char* const* names, int32_t n)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, info, name);
    for (int32_t i = 0; i < n; ++i)
        e.addValue(i, names[i]);
    e.setCount(n);
    e.close();
}

} // namespace

void luaRegisterCHotSpotZones(paLuaTableScope& scope)
{
    static const char* const kLineEnum[] = {"wideOffside", "offside", "stumps", "legside", "widelegside"};
    static const char* const kLengthEnum[] = {"full", "mid", "short"};
    addEnum(scope, &g_EBowlingLineClassInfo, "EBowlingLine", kLineEnum, kBowlingLineCount);
    addEnum(scope, &g_EBowlingLengthClassInfo, "EBowlingLength", kLengthEnum, kBowlingLengthCount);
    addEnum(scope, &g_EReleasePointClassInfo, "EReleasePoint", kReleasePointNames, kReleasePointCount);
    luaBeginClass<CBowlingLineConfig>(scope, "CBowlingLineConfig")
        .ownedConstructor<>()
        .method("initFromLua", luaInitFromLua);
    luaBeginClass<CHotSpotZones>(scope, "CHotSpotZones")
        .ownedConstructor<>()
        .method("adjustHotSpotsByPitchDegradation", luaAdjust)
        .method("sortByHeat", &CHotSpotZones::sortByHeat)
        .method("getBestHeat", &CHotSpotZones::bestHeat)
        .method("filterUnacceptableHotSpots", luaFilterUnacceptable)
        .method("filterHotSpotZonesLength", luaFilterLength)
        .method("getRandomHotSpot", luaRandomHotSpot)
        .function("releasePointSeed", &releasePointSeed);
}
