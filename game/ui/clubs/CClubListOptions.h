#pragma once
// Which clubs a club menu offers and which extra entries it gets. The two
// lists are held as copies: the options never point at a list a script may
// change or let go of between setting it and the menu's fill.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CClubList.h"

#include <cstdint>

struct CClubListOptions {
    bool sortByName = false;
    bool wantCreateNewIfPossible = false;
    bool wantAdd = false;
    bool mustHaveAtLeast1Lineup = false;
    bool mustNotHaveFullRoster = false;
    bool hasFromList = false;
    bool hasFromOutsideList = false;
    // -1: no player filter.
    int32_t mustNotContainPlayerId = -1;
    CClubList fromList;
    CClubList fromOutsideList;

    const CClubList* getFromList() const { return hasFromList ? &fromList : nullptr; }
    const CClubList* getFromOutsideList() const { return hasFromOutsideList ? &fromOutsideList : nullptr; }
};

PA_LUA_CLASS(CClubListOptions, g_CClubListOptionsClassInfo);
extern int32_t g_CClubListOptionsRegistration;
// "CClubListOptions" (constructible, no arguments): sortByName,
// wantCreateNewIfPossible, wantAdd, mustHaveAtLeast1Lineup,
// mustNotContainPlayerId, mustNotHaveFullRoster, and fromList and
// fromOutsideList (a CClubList, copied when set, or nil).
void luaRegisterCClubListOptions(paLuaTableScope& scope);
