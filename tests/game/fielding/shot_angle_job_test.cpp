// The shot-angle and hotspot jobs bring the fielding side's influence map to
// the strokes of a delivery: a wrong map, a strike judged twice or a tie
// broken the wrong way and the batter finds the same gap every ball.
#include "tests/game/fielding/shot_angle_world.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fieldingtest::ShotAngleWorld;

// Low along +z from (2, 0), high along +x: twelve directions 7.5 degrees apart.
const vec2 kShotOrigin(2.0f, 0.0f), kShotLow(0.0f, 1.0f), kShotHigh(1.0f, 0.0f);

bool sameStrikes(const ShotAngleWorld& w)
{
    return memcmp(&w.strikes, &w.previousStrikes, sizeof w.strikes) == 0;
}

TEST(ShotAngleJob, WithoutStrikesOrStrikerTheOutputIsTheInput)
{
    for (const paJobType* type : {&g_influenceMapShotAngleJobType, &g_influenceMapHotspotJobType}) {
        ShotAngleWorld empty;
        empty.runStrikes(*type);
        EXPECT_TRUE(sameStrikes(empty)) << type->name;

        ShotAngleWorld noStriker;
        noStriker.strike(kShotOrigin, kShotLow, kShotHigh);
        noStriker.rules->set("strikerId", CRuleValue::nil());
        noStriker.runStrikes(*type);
        EXPECT_TRUE(sameStrikes(noStriker)) << type->name;
        EXPECT_EQ(noStriker.result(0).shotDirectionDetermined, 0);

        ShotAngleWorld noSide;
        noSide.strike(kShotOrigin, kShotLow, kShotHigh);
        noSide.rules->set("fieldingSide", CRuleValue::number(3));
        noSide.runStrikes(*type);
        EXPECT_TRUE(sameStrikes(noSide)) << type->name;
    }
}

TEST(ShotAngleJob, ASettledStrikeKeepsItsDirection)
{
    ShotAngleWorld w;
    CBattingArea& settled = w.strike(kShotOrigin, kShotLow, kShotHigh);
    settled.shotDirectionDetermined = 1;
    settled.bestShotDirection = vec2(-1.0f, 0.0f);
    settled.hasBestShotDirection = 1;
    w.strike(kShotOrigin, kShotLow, kShotHigh);
    w.runStrikes(g_influenceMapShotAngleJobType);
    EXPECT_EQ(w.result(0).bestShotDirection, vec2(-1.0f, 0.0f));
    EXPECT_EQ(w.result(1).shotDirectionDetermined, 1);
    EXPECT_EQ(w.result(1).hasBestShotDirection, 1);
}

TEST(ShotAngleJob, EqualHeatsGiveTheLowDirection)
{
    ShotAngleWorld w;
    w.fillMaps(0);
    w.strike(vec2(2.0f, 2.0f), kShotLow, kShotHigh);
    w.runStrikes(g_influenceMapShotAngleJobType);
    EXPECT_EQ(w.result(0).bestShotDirection, kShotLow);
    EXPECT_EQ(w.result(0).shotDirectionDetermined, 1);

    // On a uniform map of 127 the twelve line heats are equal only up to the
    // rounding of their lengths: the least of them wins, within a rounding
    // of the low direction's.
    ShotAngleWorld uniform;
    uniform.fillMaps(127);
    uniform.strike(vec2(2.0f, 2.0f), kShotLow, kShotHigh);
    uniform.runStrikes(g_influenceMapShotAngleJobType);
    const CHeatMap& map = uniform.map(uniform.previous, 1);
    const auto heat = [&](const vec2& d) {
        return CHeatMap::lineHeat(map, vec2(2.0f, 2.0f) + d * 4.0f, vec2(2.0f, 2.0f) + d * 40.0f);
    };
    const float best = heat(uniform.result(0).bestShotDirection);
    EXPECT_LE(best, heat(kShotLow));
    EXPECT_NEAR(best, 127.0f * 36.0f, 0.01f);
}

TEST(ShotAngleJob, AHotCellOnTheLowRayTurnsTheShotByATwelfth)
{
    // Side 1 fields: map 1 alone is read; map 0's heat must not count.
    for (int32_t fieldingSide : {1, 2}) {
        ShotAngleWorld w;
        w.fillMaps(0);
        const int32_t used = fieldingSide == 1 ? 1 : 0;
        // World (2, 20): only the low ray crosses the cell.
        w.map(w.previous, used).cell(16, 21) = 255;
        w.map(w.previous, 1 - used).cell(16 + 1, 21 + 1) = 255;
        w.rules->set("fieldingSide", CRuleValue::number(fieldingSide));
        w.strike(kShotOrigin, kShotLow, kShotHigh);
        w.runStrikes(g_influenceMapShotAngleJobType);
        EXPECT_NEAR(w.result(0).bestShotDirection.x, 0.1305262f, 1e-5f) << fieldingSide;
        EXPECT_NEAR(w.result(0).bestShotDirection.y, 0.9914449f, 1e-5f) << fieldingSide;
    }
}

TEST(ShotAngleJob, TheHotspotJobSettlesEveryStrikeAndNothingElse)
{
    ShotAngleWorld w;
    w.strike(kShotOrigin, kShotLow, kShotHigh).hotspotValue = 3.0f;
    w.strike(kShotOrigin, kShotHigh, kShotLow).bestShotDirection = vec2(0.5f, 0.5f);
    w.runStrikes(g_influenceMapHotspotJobType);
    for (int32_t i = 0; i < 2; ++i) {
        CBattingArea expected = w.previousStrikes.strikes.entries[i];
        expected.shotDirectionDetermined = 1;
        EXPECT_EQ(memcmp(&w.result(i), &expected, sizeof expected), 0) << i;
    }
    // Run after it, the shot-angle job finds them settled.
    memcpy(static_cast<void*>(&w.previousStrikes), &w.strikes, sizeof w.strikes);
    w.runStrikes(g_influenceMapShotAngleJobType);
    EXPECT_TRUE(sameStrikes(w));
}

} // namespace
