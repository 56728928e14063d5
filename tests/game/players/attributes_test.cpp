// Stored attributes and their normalised form: the normalisation's end
// points, and randomise's draws, which a seed must reproduce exactly.
#include "engine/core/math/random/paRandom.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CPlayerAttributes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

CPlayerAttributes storedWith(int32_t height, int32_t weight, int32_t rating)
{
    CPlayerAttributes stored;
    stored.values[kAttribute_height] = uint8_t(height);
    stored.values[kAttribute_weight] = uint8_t(weight);
    stored.setAllThatCountTowardsBudgetToValue(uint8_t(rating));
    return stored;
}

struct NormalisationCase {
    int32_t height;
    int32_t weight;
    int32_t rating;
    float height01;
    float weight01;
    float rating01;
};

class AttributeNormalisation : public ::testing::TestWithParam<NormalisationCase> {};

TEST_P(AttributeNormalisation, MapsTheStoredBytesOntoZeroToOne)
{
    const NormalisationCase& c = GetParam();
    CAttributes a;
    a.initialiseFromPlayerAttributes(storedWith(c.height, c.weight, c.rating));
    EXPECT_EQ(a.values[kAttribute_height], c.height01) << c.height;
    EXPECT_NEAR(a.values[kAttribute_weight], c.weight01, 1e-6f) << c.weight;
    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i)
        EXPECT_NEAR(a.values[i], c.rating01, 1e-6f) << c.rating;
}

INSTANTIATE_TEST_SUITE_P(EndPointsAndMiddle, AttributeNormalisation,
                         ::testing::Values(NormalisationCase{160, 60, 0, 0.0f, 0.0f, 0.0f},
                                           NormalisationCase{185, 105, 33, 0.5f, 0.5f, 1.0f / 3.0f},
                                           NormalisationCase{210, 150, 99, 1.0f, 1.0f, 1.0f},
                                           // Beyond the ranges: clamped.
                                           NormalisationCase{220, 200, 120, 1.0f, 1.0f, 1.0f},
                                           NormalisationCase{150, 40, 0, 0.0f, 0.0f, 0.0f}));

TEST(PlayerAttributesRandomise, ASeedMakesTheSamePlayer)
{
    // Golden players, worked out independently of this code from the
    // generator's steps and the order of draws.
    struct Golden {
        int32_t seed;
        int32_t start;
        int32_t budget;
        uint8_t values[kAttributeCount];
        int32_t stateAfter;
    };
    const Golden goldens[] = {
        {12345, 0, 300, {195, 86, 27, 28, 29, 25, 26, 28, 26, 28, 34, 20, 29}, 2053986998},
        {2026, 40, 150, {183, 100, 59, 56, 55, 50, 54, 55, 54, 52, 49, 53, 53}, 2045314911},
    };
    for (const Golden& g : goldens) {
        CPlayerAttributes a = storedWith(0, 0, g.start);
        Random random(g.seed);
        a.randomise(random, g.budget);
        for (int32_t i = 0; i < kAttributeCount; ++i)
            EXPECT_EQ(a.values[i], g.values[i]) << "seed " << g.seed << ", attribute " << i;
        EXPECT_EQ(random.state, g.stateAfter) << "seed " << g.seed;
    }
}

TEST(PlayerAttributesRandomise, ABudgetOfZeroSetsOnlyHeightAndWeight)
{
    CPlayerAttributes a = storedWith(0, 0, 17);
    Random random(99);
    a.randomise(random, 0);
    EXPECT_GE(a.values[kAttribute_height], 175);
    EXPECT_LE(a.values[kAttribute_height], 197);
    EXPECT_GE(a.values[kAttribute_weight], 70);
    EXPECT_LE(a.values[kAttribute_weight], 109);
    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i)
        EXPECT_EQ(a.values[i], 17);
    // Two integers and the eleven thresholds were drawn all the same.
    Random expected(99);
    for (int32_t i = 0; i < 13; ++i)
        expected.nextInt31();
    EXPECT_EQ(random.state, expected.state);
}

TEST(PlayerAttributesRandomise, AttributesAllAtTheMaximumEndAfterOnePass)
{
    CPlayerAttributes a = storedWith(0, 0, 99);
    Random random(5);
    a.randomise(random, 1000);
    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i)
        EXPECT_EQ(a.values[i], 99);
    // The pass draws nothing for an attribute at 99.
    Random expected(5);
    for (int32_t i = 0; i < 13; ++i)
        expected.nextInt31();
    EXPECT_EQ(random.state, expected.state);
}

TEST(PlayerAttributesRandomise, SpendsTheWholeBudgetWhileRoomIsLeft)
{
    CPlayerAttributes a = storedWith(0, 0, 98);
    Random random(77);
    a.randomise(random, 5);
    int32_t total = 0;
    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i)
        total += a.values[i];
    EXPECT_EQ(total, 98 * 11 + 5);
    // With more budget than room, every attribute stops at 99.
    a = storedWith(0, 0, 98);
    a.randomise(random, 1000);
    for (int32_t i = kFirstBudgetAttribute; i < kAttributeCount; ++i)
        EXPECT_EQ(a.values[i], 99);
}

} // namespace
