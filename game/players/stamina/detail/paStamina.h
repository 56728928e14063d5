#pragma once
// The stamina functions and their evaluation. Each function takes the start
// value a, the ceiling u, the start time t0 and the rate r, and (except hold)
// returns max(floor, min(u, raw)) with the floor the configuration's minimum
// stamina for the difficulty.
#include "engine/core/time/paTime.h"
#include "game/players/modifiers/CDifficultyModifier.h"
#include "game/players/stamina/detail/CStaminaConfig.h"

struct CAttributes;
struct CStaminaFunction;

struct paStaminaArguments {
    const CStaminaConfig* config;
    const CAttributes* attributes; // the fitness values
    Time now;
    CDifficultyLevel difficulty;
    float start;   // a
    float ceiling; // u
    Time startTime;
    float rate;
};

// One stamina function. Recovery with no record returns a unchanged; its
// forward steps of at most max_time_bracket stop once a step adds nothing.
float evaluateStaminaFunction(EStaminaFunction function, bool hasRecord, const paStaminaArguments& arguments);

// The stamina a record gives at now: 1 without a record; the hold function
// for a name the configuration does not register.
float calculateStamina(const CStaminaFunction* record, const CStaminaConfig& config, const CAttributes& attributes,
                       Time now, CDifficultyLevel difficulty, float rate);

// The stamina after resting `rest` seconds from what the record gives at now:
// recovery from that value, ceiling the record's max. 1 without a record.
float stamina_calculateRest(const CStaminaFunction* record, const CStaminaConfig& config,
                            const CAttributes& attributes, Time now, CDifficultyLevel difficulty, float rate,
                            float rest);
