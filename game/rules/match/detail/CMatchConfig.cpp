#include "game/rules/match/detail/CMatchConfig.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CNetwork.h"

#include <cstring>

CUniverseControllerConfig::~CUniverseControllerConfig()
{
    partyMemberStats.release();
}

void CUniverseControllerConfig::assign(const CUniverseControllerConfig& other)
{
    if (&other == this)
        return;
    userId = other.userId;
    offlineId = other.offlineId;
    name = other.name;
    partyMemberStats.copyFrom(other.partyMemberStats);
    side = other.side;
    localGamerIndex = other.localGamerIndex;
    controllerIndex = other.controllerIndex;
    partyMemberIndex = other.partyMemberIndex;
    isSet = other.isSet;
    isLocal = other.isLocal;
    controllerIsGamepad = other.controllerIsGamepad;
}

CMatchConfig::~CMatchConfig()
{
    network.release();
}

void CMatchConfig::set(const CMatchConfig& other)
{
    if (&other == this)
        return;
    memcpy(static_cast<void*>(&matchState), &other.matchState, sizeof matchState);
    homeController.assign(other.homeController);
    awayController.assign(other.awayController);
    debughooks = other.debughooks;
    hasDebughooks = other.hasDebughooks;
    forceBattingSide = other.forceBattingSide;
    hasForceBattingSide = other.hasForceBattingSide;
    scenario = other.scenario;
    matchInProgressKey = other.matchInProgressKey;
    network.copyFrom(other.network);
    universes = other.universes;
    saveAndExitEnabled = other.saveAndExitEnabled;
    nocommentary = other.nocommentary;
    noachievements = other.noachievements;
    noawards = other.noawards;
    nostatistics = other.nostatistics;
    cointossskip = other.cointossskip;
    wantSkillGrowth = other.wantSkillGrowth;
    useBobbleHeadOverride = other.useBobbleHeadOverride;
    trainingMode = other.trainingMode;
    careerTrainingMode = other.careerTrainingMode;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CUniverseControllerConfigClassInfo;
paLuaClassInfo g_CMatchConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchConfig, g_CMatchConfigRegistration);

namespace {

using C = CMatchConfig;
using U = CUniverseControllerConfig;

// The held value when it is still an object of the class, else nil.
paLuaPushed pushHeld(lua_State* L, const paLuaRef& held, const paLuaClassInfo* info)
{
    held.push(L);
    if (!lua_isnil(L, -1) && !luaToClassInstance(L, info, -1)) {
        lua_settop(L, -2);
        lua_pushnil(L);
    }
    return paLuaPushed{1};
}

// The statistics' class belongs to the party; it is checked by its name.
bool isPartyMemberStats(lua_State* L, int index)
{
    const paLuaClassInfo* info = lua_isuserdata(L, index) ? luaUserdataClass(L, index) : nullptr;
    return info && info->name && strcmp(info->name, "CPartyMemberStats") == 0;
}

paLuaPushed luaStats(U& u, lua_State* L)
{
    u.partyMemberStats.push(L);
    if (!lua_isnil(L, -1) && !isPartyMemberStats(L, -1)) {
        lua_settop(L, -2);
        lua_pushnil(L);
    }
    return paLuaPushed{1};
}
void luaSetStats(U& u, lua_State* L, paLuaAny value)
{
    if (lua_isnil(L, value.index)) {
        u.partyMemberStats.release();
        return;
    }
    if (!isPartyMemberStats(L, value.index))
        luaL_error(L, "CUniverseControllerConfig.partyMemberStats: a CPartyMemberStats or nil expected, got %s",
                   luaL_typename(L, value.index));
    u.partyMemberStats.assignFromStack(L, value.index);
}

paLuaPushed luaNetwork(C& c, lua_State* L) { return pushHeld(L, c.network, &g_CNetworkClassInfo); }
void luaSetNetwork(C& c, lua_State* L, paLuaAny value)
{
    if (lua_isnil(L, value.index)) {
        c.network.release();
        return;
    }
    luaCheckClassArgument(L, &g_CNetworkClassInfo, value.index);
    c.network.assignFromStack(L, value.index);
}

void luaSetMatchState(C& c, const CMatchState& state)
{
    if (&c.matchState != &state)
        memcpy(static_cast<void*>(&c.matchState), &state, sizeof state);
}
void luaSetHome(C& c, const U& u) { c.homeController.assign(u); }
void luaSetAway(C& c, const U& u) { c.awayController.assign(u); }
paLuaView<U> luaGetControllerConfig(C& c, lua_State*, int32_t side) { return paLuaView<U>{&c.getControllerConfig(side)}; }
void luaSet(C& c, const C& other) { c.set(other); }
EMatchType luaCareerStatsMatchType(const C& c) { return c.careerStatsMatchType(); }
bool luaMultiverse(const C& c) { return c.multiverse(); }

} // namespace

void luaRegisterCMatchConfig(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    luaBeginClass<U>(scope, "CUniverseControllerConfig")
        .field("isSet", &U::isSet)
        .field("localGamerIndex", &U::localGamerIndex)
        .field("side", &U::side)
        .field("userId", &U::userId)
        .field("offlineId", &U::offlineId)
        .field("isLocal", &U::isLocal)
        .field("controllerIndex", &U::controllerIndex)
        .field("controllerIsGamepad", &U::controllerIsGamepad)
        .field("partyMemberIndex", &U::partyMemberIndex)
        .field("name", &U::name)
        .property("partyMemberStats", luaStats, luaSetStats);

    luaBeginClass<C>(scope, "CMatchConfig")
        .ownedConstructor<>()
        .method("set", luaSet)
        .method("getControllerConfig", luaGetControllerConfig)
        .property("matchState", &luaMemberViewOf<C, &C::matchState>, luaSetMatchState)
        .field("matchInProgressKey", &C::matchInProgressKey)
        .field("universes", &C::universes)
        .field("universeCount", &C::universes)
        .property("homeController", &luaMemberViewOf<C, &C::homeController>, luaSetHome)
        .property("awayController", &luaMemberViewOf<C, &C::awayController>, luaSetAway)
        .flagged<&C::debughooks, &C::hasDebughooks>("debughooks")
        .field("scenario", &C::scenario)
        .field("saveAndExitEnabled", &C::saveAndExitEnabled)
        .field("nocommentary", &C::nocommentary)
        .field("noachievements", &C::noachievements)
        .field("noawards", &C::noawards)
        .field("nostatistics", &C::nostatistics)
        .field("cointossskip", &C::cointossskip)
        .field("wantSkillGrowth", &C::wantSkillGrowth)
        .flagged<&C::forceBattingSide, &C::hasForceBattingSide>("forceBattingSide")
        .property("network", luaNetwork, luaSetNetwork)
        .field("trainingMode", &C::trainingMode)
        .field("careerTrainingMode", &C::careerTrainingMode)
        .field("useBobbleHeadOverride", &C::useBobbleHeadOverride)
        .property("careerStatsMatchType", luaCareerStatsMatchType)
        .property("multiverse", luaMultiverse);
}
