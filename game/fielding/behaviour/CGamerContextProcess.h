#pragma once
// Works out each step, for every listed player, whether a gamer controls it:
// a gamer who took a player less than the switching grace period ago does
// not control it yet (unless the last wipe was within the grace period too),
// so a quick switch does not snatch a player mid-action.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGamer;
class CGamers;
class CIdList;
class CIdManager;
class CIdPool;
struct CGamerContext;

class CGamerContextProcess {
public:
    enum Slot : int32_t { kGamers, kGamerContextPool, kSlotCount };

    explicit CGamerContextProcess(CIdManager* checked);

    // The grace rule alone: the gamer that controls the player after it
    // (null or `gamer`), and whether the grace period held it back.
    static CGamer* gamerAfterGrace(CGamer* gamer, Time now, Time timeOfLastWipe, float gracePeriodSeconds,
                                   bool* graceActive);

    // update(players, now, party): party answers isSemiAutomatedFielding
    // (input type, 1-based control index) for the semi-assistance of a local
    // gamer; it is the party's script method, since the party lives in
    // the application above every fielding library.
    void luaUpdate(lua_State* L, const CIdList& players, Time now, int partyIndex);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

    Time timeOfLastWipe{Time::kLargeNegativeTime};
    float switchingGracePeriod = 0.0f;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CGamerContextProcess, g_CGamerContextProcessClassInfo);
extern int32_t g_CGamerContextProcessRegistration;
void luaRegisterCGamerContextProcess(paLuaTableScope& scope);
