// The attribute update's two computations: the current attributes from the
// base and its influences, the derived quantities from those, and the gaits.
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/update/paAttributeComputation.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kA = kAttribute_catching; // the attribute each case varies

struct CurrentCase {
    const char* what;
    float base;
    float confidence;
    float confidenceMin;
    float confidenceMax;
    float stamina;
    float staminaModifier;
    int32_t side;
    float homeDifficulty;
    float weather;
    float replacement;
    float expected;
};

class CurrentAttributes : public ::testing::TestWithParam<CurrentCase> {};

TEST_P(CurrentAttributes, AddInfluencesProportionalToTheBase)
{
    const CurrentCase& c = GetParam();
    CAttributes base;
    base.values[kA] = c.base;
    CPlayerAttributeModifiers modifiers;
    modifiers.confidence = c.confidence;
    modifiers.stamina = c.stamina;
    modifiers.side = c.side;
    CTeamAttributeModifiers team;
    team.sides[0].values[kA] = c.homeDifficulty;
    team.sides[1].values[kA] = 0.75f; // Away: never read by these cases
    CGlobalAttributeModifiers global;
    global.weather.values[kA] = c.weather;
    global.overrides.values[kA] = c.replacement;
    CPlayerAttributeModifiersConfig config;
    config.confidenceConfig.values[kA] = {c.confidenceMin, c.confidenceMax};
    config.staminaModifiersConfig.values[kA] = c.staminaModifier;

    CAttributes current;
    for (float& v : current.values)
        v = -7.0f;
    computeCurrentAttributes(base, modifiers, team, global, config, &current);
    EXPECT_NEAR(current.values[kA], c.expected, 1e-6f) << c.what;
    // Attributes without influences keep their base (0 here).
    EXPECT_EQ(current.values[kAttribute_agility], 0.0f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentAttributes,
    ::testing::Values(
        CurrentCase{"confidence 0.5 adds nothing", 0.6f, 0.5f, -0.2f, 0.3f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f, 0.6f},
        CurrentCase{"confidence 0 with min -0.2 takes 20%", 0.5f, 0.0f, -0.2f, 0.0f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f,
                    0.4f},
        CurrentCase{"confidence 0.25 takes half of it", 0.5f, 0.25f, -0.2f, 0.0f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f,
                    0.45f},
        CurrentCase{"max -0.1 at confidence 1 adds 10%", 0.5f, 1.0f, 0.0f, -0.1f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f,
                    0.55f},
        CurrentCase{"stamina 1 contributes nothing", 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -0.4f, 1, 0.0f, 0.0f, 0.0f, 0.5f},
        CurrentCase{"stamina 0 contributes k times b", 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, -0.4f, 1, 0.0f, 0.0f, 0.0f, 0.3f},
        CurrentCase{"a base of 0 stays 0", 0.0f, 1.0f, -0.5f, 0.5f, 0.0f, 0.5f, 1, 0.5f, 0.5f, 0.0f, 0.0f},
        CurrentCase{"only an override moves a base of 0", 0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.3f,
                    0.3f},
        CurrentCase{"a sum above 1 is clamped", 0.8f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f, 1.0f},
        CurrentCase{"a sum below 0 is clamped", 0.8f, 0.0f, -0.8f, 0.0f, 0.0f, -0.8f, 1, 0.0f, 0.0f, 0.0f, 0.0f},
        CurrentCase{"an override of 1.2 stays 1.2", 0.8f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 1.2f, 1.2f},
        CurrentCase{"an override of 0 leaves the value", 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1, 0.0f, 0.0f, 0.0f,
                    0.5f},
        // Contributions come from the base, not from the running result:
        // +50% and -50% of 0.4 cancel exactly.
        CurrentCase{"influences add, they do not compound", 0.4f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1, 0.5f, -0.5f, 0.0f,
                    0.4f},
        CurrentCase{"the home side's modifier", 0.4f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1, 0.25f, 0.0f, 0.0f, 0.5f},
        CurrentCase{"no side has no team modifier", 0.4f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0, 0.25f, 0.0f, 0.0f, 0.4f},
        CurrentCase{"a side beyond 2 has no team modifier", 0.4f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 7, 0.25f, 0.0f, 0.0f,
                    0.4f}));

TEST(CurrentAttributesSides, TheAwaySideReadsTheSecondModifier)
{
    CAttributes base;
    base.values[kA] = 0.4f;
    CPlayerAttributeModifiers modifiers{0.5f, 1.0f, 2, 3, 3};
    CTeamAttributeModifiers team;
    team.sides[0].values[kA] = 0.5f;
    team.sides[1].values[kA] = -0.25f;
    CAttributes current;
    computeCurrentAttributes(base, modifiers, team, CGlobalAttributeModifiers{}, CPlayerAttributeModifiersConfig{},
                             &current);
    EXPECT_NEAR(current.values[kA], 0.3f, 1e-6f);
}

CPlayerAttributeModifiersConfig speedAndReach()
{
    CPlayerAttributeModifiersConfig config;
    CSpeedConfig& s = config.speedConfig;
    s.sprint_max_speed = 9.0f;
    s.sprint_min_speed = 7.0f;
    s.run_min_speed = 5.0f;
    s.run_max_speed = 6.0f;
    s.jog_speed = 3.0f;
    s.walk_speed = 1.5f;
    s.arm_speed_multiplier_min = 0.6f;
    s.arm_speed_multiplier_max = 1.2f;
    s.penalties[kSpeedPenalty_BattingPads] = 0.9f;
    s.penalties[kSpeedPenalty_WicketKeeperPads] = 0.8f;
    s.penalties[kSpeedPenalty_WicketKeeperArms] = 0.5f;
    CReachConfig& r = config.reachConfig;
    r.height_min = 1.6f;
    r.height_max = 2.1f;
    r.chest_minHeight = 1.1f;
    r.chest_maxHeight = 1.5f;
    r.knee_minHeight = 0.4f;
    r.knee_maxHeight = 0.6f;
    r.wingspan_to_height_ratio = 1.04f;
    r.reach_height_to_height_ratio = 1.3f;
    return config;
}

struct DerivedCase {
    const char* what;
    float runSpeed;
    float armSpeed;
    float stamina;
    int32_t movementPenalty;
    int32_t armPenalty;
    float sprint;
    float run;
    float arm;
};

class DerivedAttributes : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(DerivedAttributes, FollowTheSpeedConfiguration)
{
    const DerivedCase& c = GetParam();
    const CPlayerAttributeModifiersConfig config = speedAndReach();
    CAttributes current;
    current.values[kAttribute_height] = 0.5f;
    current.values[kAttribute_runSpeed] = c.runSpeed;
    current.values[kAttribute_armSpeed] = c.armSpeed;
    const CPlayerAttributeModifiers modifiers{0.5f, c.stamina, 1, c.movementPenalty, c.armPenalty};
    CDerivedAttributes derived;
    computeDerivedAttributes(current, &derived, modifiers, config);
    EXPECT_NEAR(derived.sprint_speed, c.sprint, 1e-5f) << c.what;
    EXPECT_NEAR(derived.run_speed, c.run, 1e-5f) << c.what;
    EXPECT_NEAR(derived.arm_speed, c.arm, 1e-5f) << c.what;
    EXPECT_EQ(derived.stamina, c.stamina) << c.what;
    EXPECT_EQ(derived.jog_speed, 3.0f);
    EXPECT_EQ(derived.walk_speed, 1.5f);
    EXPECT_NEAR(derived.height, 1.85f, 1e-6f);
    EXPECT_NEAR(derived.player_reach, 1.04f * 1.85f * 0.5f, 1e-6f);
    EXPECT_NEAR(derived.reach_height, 1.3f * 1.85f, 1e-6f);
    EXPECT_NEAR(derived.chest_height, 1.3f, 1e-6f);
    EXPECT_NEAR(derived.knee_height, 0.5f, 1e-6f);
    EXPECT_EQ(derived.unused, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DerivedAttributes,
    ::testing::Values(DerivedCase{"runSpeed 0 sprints at the minimum", 0.0f, 1.0f, 1.0f, 3, 3, 7.0f, 5.0f, 1.2f},
                      DerivedCase{"runSpeed 1 sprints at the maximum", 1.0f, 1.0f, 1.0f, 3, 3, 9.0f, 6.0f, 1.2f},
                      DerivedCase{"stamina 0 throws at the minimum", 0.5f, 1.0f, 0.0f, 3, 3, 8.0f, 5.5f, 0.6f},
                      DerivedCase{"stamina 0 with keeping gloves", 0.5f, 0.3f, 0.0f, 3, 2, 8.0f, 5.5f, 0.3f},
                      DerivedCase{"batting pads slow the legs, not the arm", 1.0f, 0.5f, 1.0f, 0, 3, 8.1f, 5.4f,
                                  0.9f},
                      DerivedCase{"keeping pads", 0.0f, 0.5f, 0.5f, 1, 3, 5.6f, 4.0f, 0.75f},
                      DerivedCase{"a penalty index outside 0 to 3 applies none", 1.0f, 1.0f, 1.0f, 9, -1, 9.0f,
                                  6.0f, 1.2f}));

struct GaitCase {
    float speed;
    int32_t index;
    const char* name;
};

TEST(SpeedGait, ClassifiesBySpeedUpToRunSpeed)
{
    CDerivedAttributes derived;
    derived.walk_speed = 1.5f;
    derived.jog_speed = 3.0f;
    derived.run_speed = 6.0f;
    derived.sprint_speed = 5.0f; // below run: never consulted
    const GaitCase cases[] = {
        {0.0f, 0, "Walk"},           {1.5f, 0, "Walk"}, // the walk boundary is a walk
        {1.5001f, 1, "Jog"},         {3.0f, 1, "Jog"},       {5.5f, 2, "Run"},
        {6.0f, 2, "Run"},            {6.0001f, 3, "Sprint"}, {40.0f, 3, "Sprint"},
    };
    for (const GaitCase& c : cases) {
        EXPECT_EQ(getSpeedGaitIndex(c.speed, derived), c.index) << c.speed;
        EXPECT_STREQ(getSpeedGait(c.speed, derived), c.name) << c.speed;
    }
}

} // namespace
