#pragma once
// One row of a league's standings.
#include <cstdint>

struct LadderEntry {
    uint8_t clubId;
    int32_t played;
    int32_t won;
    int32_t points; // bonus points included
    uint32_t runsFor;
    float oversFaced;
    uint32_t runsAgainst;
    float oversBowled;

    // Runs per over scored less runs per over conceded; a quotient whose
    // runs or overs are 0 counts 0.
    float getNetRunRate() const;
};
