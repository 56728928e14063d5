#pragma once
// The complete set-up of one match as scripts assemble it before play: the
// initial match state, who controls each side, the texts that select a
// scenario, tag a match in progress or force the batting side, the network
// the match runs over, the universe count and the option flags. Only its
// Lua binding reads it; its match state is saved in the match state's own
// format.
//
// The network and a controller's statistics are objects of other owners:
// a configuration holds the scripts' values of them, checked whenever they
// are read, so a script can never leave a dangling pointer behind.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/transport/UserId.h"
#include "game/rules/match/detail/CMatchState.h"

#include <cstdint>

// Who controls the home or the away side.
class CUniverseControllerConfig {
public:
    CUniverseControllerConfig() = default;
    ~CUniverseControllerConfig();
    CUniverseControllerConfig(const CUniverseControllerConfig&) = delete;
    CUniverseControllerConfig& operator=(const CUniverseControllerConfig&) = delete;

    // Field by field: the name shares the text, the statistics reference is
    // copied.
    void assign(const CUniverseControllerConfig& other);

    UserId userId;
    int64_t offlineId = 0;
    paString name;
    // The script's CPartyMemberStats (nil for none).
    paLuaRef partyMemberStats;
    int32_t side = 0; // ESide: none 0, home 1, away 2
    int32_t localGamerIndex = -1;
    int32_t controllerIndex = -1;
    int32_t partyMemberIndex = -1;
    bool isSet = false;
    bool isLocal = false;
    bool controllerIsGamepad = false;
};

class CMatchConfig {
public:
    CMatchConfig() = default;
    ~CMatchConfig();
    CMatchConfig(const CMatchConfig&) = delete;
    CMatchConfig& operator=(const CMatchConfig&) = delete;

    // Copies every field of other, in order: the match state, both
    // controllers, the two optional texts with their flags, the scenario,
    // the key, the network, the universes and the flags. Onto itself it
    // changes nothing.
    void set(const CMatchConfig& other);
    // homeController for side 1 (home), awayController for any other.
    CUniverseControllerConfig& getControllerConfig(int32_t side) { return side == 1 ? homeController : awayController; }
    // The category of the match state's match type.
    EMatchType careerStatsMatchType() const { return matchState.matchType.categoriseMatchType(); }
    bool multiverse() const { return universes > 1; }

    CMatchState matchState;
    CUniverseControllerConfig homeController;
    CUniverseControllerConfig awayController;
    paString debughooks;
    bool hasDebughooks = false;
    paString forceBattingSide;
    bool hasForceBattingSide = false;
    paString scenario;
    paString matchInProgressKey;
    // The script's CNetwork (nil for none).
    paLuaRef network;
    int32_t universes = 1;
    bool saveAndExitEnabled = true;
    bool nocommentary = false;
    bool noachievements = false;
    bool noawards = false;
    bool nostatistics = false;
    bool cointossskip = false;
    bool wantSkillGrowth = false;
    bool useBobbleHeadOverride = false;
    bool trainingMode = false;
    bool careerTrainingMode = false;
};

PA_LUA_CLASS(CUniverseControllerConfig, g_CUniverseControllerConfigClassInfo);
PA_LUA_CLASS(CMatchConfig, g_CMatchConfigClassInfo);
extern int32_t g_CMatchConfigRegistration;
// "CUniverseControllerConfig" (no constructor; it lives in a configuration)
// and "CMatchConfig" (constructible): their properties, set and
// getControllerConfig. Integers of a controller are plain (not 1-based).
// network takes nil or a CNetwork and reads nil once the network is gone;
// partyMemberStats takes nil or a CPartyMemberStats.
void luaRegisterCMatchConfig(paLuaTableScope& scope);
