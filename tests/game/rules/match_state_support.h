#pragma once
// Match states for the match-state tests: records on the heap (one is
// 236 KB), clubs with a lineup of players, and a fixed creation time.
#include "engine/core/time/UTCTime.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/rules/match/detail/CMatchState.h"

#include <cstdint>
#include <memory>

namespace matchstatetest {

// 2026-12-14 12:00 UTC in file time.
inline int64_t fixedFileTime()
{
    return kUnixEpochFileTime + int64_t(1797249600) * 10'000'000;
}

// Sets the UTC clock to a fixed time while it lives, so that records made
// on two machines (or two runs) hold the same creation time.
struct FixedClock {
    paFileTimeClock previous = setUtcFileTimeClock(fixedFileTime);
    ~FixedClock() { setUtcFileTimeClock(previous); }
};

inline std::unique_ptr<CMatchState> newMatchState()
{
    FixedClock clock;
    return std::make_unique<CMatchState>();
}

// A player whose twelve skills are `skill` each.
inline CPlayer makePlayer(int32_t id, uint16_t skill = 100)
{
    CPlayer player;
    player.id = id;
    for (uint16_t& s : player.skills.skills)
        s = skill;
    return player;
}

// The club's roster and lineup: players first, first + 1, ... (12 of them).
inline void fillClub(CMatchClub* club, int32_t first, uint16_t skill = 100)
{
    for (int32_t i = 0; i < 12; ++i) {
        club->tryAddPlayer(makePlayer(first + i, skill));
        club->lineup.players[i] = first + i;
    }
}

} // namespace matchstatetest
