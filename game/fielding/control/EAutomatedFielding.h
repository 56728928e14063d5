#pragma once
// How much of a human side's fielding the game does for the player.
#include <cstdint>

enum EAutomatedFielding : int32_t {
    EAutomatedFielding_FullyAutomated = 0,
    EAutomatedFielding_SemiAutomated = 1,
    EAutomatedFielding_Manual = 2,
    EAutomatedFielding_Count = 3,
};
