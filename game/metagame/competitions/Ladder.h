#pragma once
// A league's standings: one row per club in ladder order.
#include "game/metagame/competitions/LadderEntry.h"

#include <cstdint>

struct Ladder {
    static constexpr int32_t kMaxEntries = 16;

    int32_t count = 0;
    LadderEntry entries[kMaxEntries] = {};
};
