#include "game/players/update/paAttributeComputation.h"

#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"

#include <cmath>

namespace {

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The two accumulators of one attribute: every contribution goes to the gain
// when positive, its magnitude to the loss otherwise.
struct Balance {
    float gain = 0.0f;
    float loss = 0.0f;
    void add(float x)
    {
        if (x > 0.0f)
            gain += x;
        else
            loss += std::fabs(x);
    }
};

} // namespace

void computeCurrentAttributes(const CAttributes& base, const CPlayerAttributeModifiers& modifiers,
                              const CTeamAttributeModifiers& team, const CGlobalAttributeModifiers& global,
                              const CPlayerAttributeModifiersConfig& config, CAttributes* current)
{
    const float f = modifiers.confidence;
    const float s = modifiers.stamina;
    // A player without a side of 1 or 2 has no team modifier to read.
    const CDifficultyModifier* difficulty = team.forSide(modifiers.side);
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        const float b = base.values[i];
        Balance balance;
        const CConfidenceConfig::Pair& pair = config.confidenceConfig.values[i];
        if (f < 0.5f)
            balance.add(b * (pair.min + std::fabs(pair.min) * (2.0f * f)));
        else
            balance.add(b * std::fabs(pair.max) * (2.0f * f - 1.0f));
        balance.add(config.staminaModifiersConfig.values[i] * (1.0f - s) * b);
        if (difficulty)
            balance.add(difficulty->values[i] * b);
        balance.add(global.weather.values[i] * b);
        float v = b + balance.gain - balance.loss;
        if (v > 1.0f)
            v = 1.0f;
        else if (v < 0.0f)
            v = 0.0f;
        const float replacement = global.overrides.values[i];
        current->values[i] = replacement > 0.0f ? replacement : v;
    }
}

void computeDerivedAttributes(const CAttributes& current, CDerivedAttributes* derived,
                              const CPlayerAttributeModifiers& modifiers, const CPlayerAttributeModifiersConfig& config)
{
    const CSpeedConfig& speed = config.speedConfig;
    const CReachConfig& reach = config.reachConfig;
    const float h = current.values[kAttribute_height];
    const float rs = current.values[kAttribute_runSpeed];
    const float as = current.values[kAttribute_armSpeed];
    const float s = modifiers.stamina;
    const float movement = speed.penaltyFactor(modifiers.movementPenaltyIndex);
    const float arm = speed.penaltyFactor(modifiers.armPenaltyIndex);

    derived->sprint_speed = lerp(speed.sprint_min_speed, speed.sprint_max_speed, rs) * movement;
    derived->run_speed = lerp(speed.run_min_speed, speed.run_max_speed, rs) * movement;
    derived->jog_speed = speed.jog_speed;
    derived->walk_speed = speed.walk_speed;
    derived->stamina = s;
    derived->height = lerp(reach.height_min, reach.height_max, h);
    derived->player_reach = reach.wingspan_to_height_ratio * derived->height * 0.5f;
    derived->reach_height = reach.reach_height_to_height_ratio * derived->height;
    derived->chest_height = lerp(reach.chest_minHeight, reach.chest_maxHeight, h);
    derived->knee_height = lerp(reach.knee_minHeight, reach.knee_maxHeight, h);
    derived->arm_speed = lerp(speed.arm_speed_multiplier_min, speed.arm_speed_multiplier_max, s * as) * arm;
}
