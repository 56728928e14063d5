#pragma once
// The player manager's members that fill the game UI's lists (the player
// menu and the two statistics tables): the manager's library sits below the
// widgets' and cannot name them, so they are added to its class from here.
#include "engine/luabind/paLuaClassInfo.h"

// Adds to "CPlayerManager": addPlayersToMenu(menu, clubManager,
// otherClubManager or nil, options, addCreateEntry),
// addPlayersFromOtherClubsToMenu(menu, clubManager, otherClubManager or nil,
// club, options, addCreateEntry), showBattingStatistics(table, filters,
// includeBase, includeEarned, international, matchType) and
// showBowlingStatistics alike. A match type outside the chosen blocks
// (0 to 3, 0 to 2 international) is a Lua error. Run by the game widget hub
// after the player menu.
void luaRegisterPlayerManagerLists(paLuaTableScope& scope);
