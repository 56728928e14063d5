#pragma once
// Player managers for tests: one with its table made, and a new record
// added at an id.
#include "game/metagame/playermanager/CPlayerManager.h"

#include <memory>

namespace tvtest {

inline std::unique_ptr<CPlayerManager> madePlayerManager(int32_t capacity = CPlayerManager::kCapacity,
                                                         int32_t firstLinkableId = 0)
{
    auto players = std::make_unique<CPlayerManager>(capacity, firstLinkableId);
    players->increaseMemoryFootprint(false);
    return players;
}

// The stored record, or null when the manager refused it.
inline CPlayer* addPlayerAt(CPlayerManager& players, int32_t id)
{
    CPlayer player;
    player.id = id;
    return players.getPlayer(players.addPlayer(player));
}

} // namespace tvtest
