#pragma once
// What a hosted match is, as a host publishes it in its session settings and
// an online search filters on it: the match format, the weather, ranking and
// tournament. The format is the game's match type record (108 bytes, its
// wire form), held here as its bytes: the game writes its CMatchType there.
#include <cstddef>
#include <cstdint>

struct CSessionMatchingInfo {
    static constexpr int32_t kMatchTypeBytes = 108;

    uint8_t matchType[kMatchTypeBytes] = {};
    int32_t weatherType = 0;
    uint32_t tournamentId = 0;
    int32_t tournamentRank = 0;
    uint8_t ranked = 0;
    uint8_t isTournament = 0;
};

static_assert(sizeof(CSessionMatchingInfo) == 124, "matching info is 124 bytes inside the session settings");
static_assert(offsetof(CSessionMatchingInfo, weatherType) == 108 && offsetof(CSessionMatchingInfo, ranked) == 120);
