#pragma once
// The reconciliation of a profile's clubs and players (the local managers)
// with the shipped default data (the on-disc managers). Clubs are the same
// club when their name and era match, players when their first and last
// names do. It needs both managers, so it sits above the clubs, and its
// script members are added to the club manager's class from here.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CClubManager;
class CPlayerManager;

// Rebuilds the local managers against the default data, keeping the user's
// edits and creations, and logs each decision to "upgrade.099a.log" in the
// home folder (one line each, ended by "\r\n" and flushed at once; no log
// when the file cannot be made). A user club or player that finds no free
// id is left out rather than given an id the tables cannot hold.
void upgradeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                      const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers);
// The same, with the log written to logPath (null: no log).
void upgradeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                      const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers,
                                      const char* logPath);

// Copies every on-disc club under a new local id, with its players added
// once each under new ids (a player on two clubs is shared). Stops at the
// first club that finds no free id.
void mergeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                    const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers);

// Let the player manager renumber players, then follow the new ids in
// every club's roster and lineups.
void fixupUserCreatedPlayerIdsInClubs(CClubManager& clubs, CPlayerManager& players);
void fixupDefaultPlayerIdsInClubs(CClubManager& clubs, CPlayerManager& players);

extern int32_t g_ClubDataUpgradeRegistration;
// Adds to "CClubManager" (self the local clubs):
// fixupClubsAndPlayersFromOnDiscClubAndPlayerManagers(localPlayers,
// onDiscClubs, onDiscPlayers), addClubsAndPlayersFromOnDiscClubAndPlayerManagers
// (the same arguments), fixupUserCreatedPlayerIds(players) and
// fixupDefaultPlayerIds(players). A player manager whose footprint is
// reduced is a Lua error.
void luaRegisterClubDataUpgrade(paLuaTableScope& scope);
