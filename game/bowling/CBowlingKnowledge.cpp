#include "game/bowling/CBowlingKnowledge.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/bowling/CHotSpotZones.h"

void CBowlingKnowledge::reset()
{
    for (int32_t g = 0; g < gridSpaceCount(); ++g)
        gridSpaces[g] = CGridSpace();
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CGridSpaceClassInfo;
paLuaClassInfo g_CBowlingKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingKnowledge, g_CBowlingKnowledgeRegistration);

namespace {

int32_t gridSpaceSize()
{
    return int32_t(sizeof(CGridSpace));
}
int32_t knowledgeSize()
{
    return int32_t(sizeof(CBowlingKnowledge));
}
// Positions are the 1-based indices the loop yields.
int32_t nextGridSpace(const CBowlingKnowledge& knowledge, int32_t previous)
{
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= knowledge.gridSpaceCount() ? next : -1;
}
paLuaView<CGridSpace> gridSpaceAt(CBowlingKnowledge& knowledge, int32_t position)
{
    return paLuaView<CGridSpace>{&knowledge.gridSpaces[position - 1]};
}
int32_t luaGridSpaceHeat(const CBowlingKnowledge& knowledge,
                         paLuaRange<0, CBowlingKnowledge::kGridSpaces - 1, "the grid space is 0 to 35"> g)
{
    return knowledge.gridSpaces[g.value].heatValue;
}

// The seed, when given, is the release-point seed the bowler's request carries.
paLuaOwned<CHotSpotZones> luaHotSpotZones(const CBowlingKnowledge& knowledge, lua_State* L,
                                          const CBowlingLineConfig& config, Random& random,
                                          paLuaOptional<paLuaInteger> seed)
{
    if (seed.present && (seed.value.value < INT32_MIN || seed.value.value > INT32_MAX))
        luaL_argerror(L, 4, lua_pushfstring(L, "a release-point seed is a 32-bit integer, got %f",
                                            double(seed.value.value)));
    const int32_t releaseSeed = seed.present ? int32_t(seed.value.value) : 0;
    paLuaOwned<CHotSpotZones> zones;
    if (!zones.value.build(knowledge, config, random, seed.present ? &releaseSeed : nullptr))
        luaL_error(L, "getHotSpotZones: battingGridWidthSections %d maps a determined grid space outside the six "
                      "columns and six rows",
                   knowledge.battingGridWidthSections);
    return zones;
}

} // namespace

void luaRegisterCBowlingKnowledge(paLuaTableScope& scope)
{
    using K = CBowlingKnowledge;
    luaBeginClass<CGridSpace>(scope, "CGridSpace")
        .function("getFetchSize", &gridSpaceSize)
        .readOnlyField("heatValue", &CGridSpace::heatValue)
        .readOnlyByteFlag<&CGridSpace::heatDetermined>("heatDetermined");
    luaBeginClass<K>(scope, "CBowlingKnowledge")
        .ownedConstructor<>()
        .function("getFetchSize", &knowledgeSize)
        .assignment("copy")
        .iterator("iterGridSpaces", nextGridSpace, gridSpaceAt)
        .method("reset", &K::reset)
        .method("getGridSpaceHeat", luaGridSpaceHeat)
        .method("getHotSpotZones", luaHotSpotZones)
        .field("battingGridWidthSections", &K::battingGridWidthSections)
        .field("lineBoost_wideoffside", &K::lineBoost_wideoffside)
        .field("lineBoost_offside", &K::lineBoost_offside)
        .field("lineBoost_stumps", &K::lineBoost_stumps)
        .field("lineBoost_legside", &K::lineBoost_legside)
        .field("lineBoost_widelegside", &K::lineBoost_widelegside)
        .field("lengthBoost_Full", &K::lengthBoost_Full)
        .field("lengthBoost_Mid", &K::lengthBoost_Mid)
        .field("lengthBoost_Short", &K::lengthBoost_Short)
        .field("releasePointBoost_fullpitch", &K::releasePointBoost_fullpitch)
        .field("releasePointBoost_goodpitch", &K::releasePointBoost_goodpitch)
        .field("releasePointBoost_shortpitch", &K::releasePointBoost_shortpitch);
}
