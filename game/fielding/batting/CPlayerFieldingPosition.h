#pragma once
// A player's fielding position as the per-player pools the fielding jobs
// read give it: a record whose first field is the 32-bit FieldingPosition.
#include "game/metagame/clubs/FieldingPosition.h"

#include <cstdint>

struct CPlayerFieldingPosition {
    static constexpr int32_t kFetchSize = 4;

    FieldingPosition position = FieldingPositionCount; // the count: no position
};
static_assert(sizeof(CPlayerFieldingPosition) == CPlayerFieldingPosition::kFetchSize);
