// Throw speeds over the three bands (close infield 15 m, infield 27.43 m,
// outfield 45 m on the test ground), the kinds of throw, the bands of no
// width, and the return throw time the knowledge jobs use.
#include "game/fielding/returns/CThrowConfig.h"
#include "game/players/field/CBoundaryConfig.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/returns_world.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(ThrowSpeed, BandsKindsAndFactor)
{
    const CThrowConfig c = fieldingtest::makeThrowConfig();
    const CBoundaryConfig g = fieldingtest::makeGround(); // Rc 15, Ri 27.43, Ro 45
    const float ro_rc = 45.0f - 15.0f;
    struct Case {
        const char* what;
        float distance;
        int32_t target, urgency;
        float factor, want;
    };
    const Case cases[] = {
        {"distance 0 gives the minimum", 0.0f, 0, 1, 1.0f, 10.0f},
        {"1 m gives the minimum", 1.0f, 1, 1, 0.3f, 12.0f},
        {"Rc gives closeMax exactly, whatever the factor", 15.0f, 0, 1, 0.1f, 20.0f},
        {"just past Rc never below closeMax", 15.01f, 0, 1, 0.1f, 20.0f},
        {"the infield fraction runs over Ro - Rc", 27.0f, 0, 1, 1.0f, 20.0f + 12.0f / ro_rc * 8.0f},
        {"factor 0.5 halves an infield speed above closeMax", 27.0f, 0, 0, 0.5f,
         (6.0f + 12.0f / ro_rc * 24.0f) * 0.5f},
        {"factor 0.5 keeps the infield at closeMax", 27.0f, 0, 1, 0.5f, 20.0f},
        {"factor 0.5 halves the outfield, no floor", 40.0f, 1, 0, 0.5f,
         (18.0f + (40.0f - 27.43f) / (45.0f - 27.43f) * 3.0f) * 0.5f},
        {"beyond Ro is Ro", 100.0f, 0, 1, 1.0f, 32.0f},
        {"urgency 2 reads as low", 0.0f, 0, 2, 1.0f, 5.0f},
        {"target 2 reads as a person", 0.0f, 2, 1, 1.0f, 10.0f},
        {"stumps, not urgent", 0.0f, 1, 0, 1.0f, 7.0f},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(getThrowGroundSpeed(c, g, k.distance, k.target, k.urgency, k.factor), k.want) << k.what;
    EXPECT_LT(getThrowGroundSpeed(c, g, 27.43f, 0, 1, 1.0f), 28.0f) << "below infieldMax at Ri";
}

TEST(ThrowSpeed, BandsOfNoWidthGiveTheirMaximum)
{
    const CThrowConfig c = fieldingtest::makeThrowConfig();
    struct Case {
        const char* what;
        float rc, ri, ro, distance, want;
    };
    const Case cases[] = {
        {"close band of no width (Rc 1)", 1.0f, 20.0f, 40.0f, 0.5f, 20.0f},
        {"infield reaching from Rc to Ro of no width", 0.5f, 2.0f, 0.5f, 3.0f, 28.0f},
        {"outfield of no width", 0.5f, 0.5f, 0.5f, 3.0f, 32.0f},
        {"an all-zero ground", 0.0f, 0.0f, 0.0f, 10.0f, 32.0f},
    };
    for (const Case& k : cases) {
        CBoundaryConfig g;
        g.closeInfieldDistance = k.rc;
        g.infieldDistance = k.ri;
        g.outfieldDistance = k.ro;
        const float speed = getThrowGroundSpeed(c, g, k.distance, 0, 1, 1.0f);
        EXPECT_TRUE(std::isfinite(speed)) << k.what;
        EXPECT_FLOAT_EQ(speed, k.want) << k.what;
    }
}

TEST(ThrowSpeed, ReturnThrowTimeAddsUpToAThirdOfASecondForLongThrows)
{
    const CThrowConfig c = fieldingtest::makeThrowConfig();
    const CBoundaryConfig g = fieldingtest::makeGround();
    for (float d : {10.0f, 50.0f, 60.0f}) {
        const float v = getThrowGroundSpeed(c, g, d, kThrowTarget_Person, kThrowUrgency_High, 1.0f);
        const float extra = d >= 50.0f ? 0.333f : 0.0666f;
        EXPECT_NEAR(getReturnThrowTime(c, g, d, 1.0f) - d / v - 0.33f, extra, 1e-5f) << d;
    }
    CThrowConfig still; // every speed zero: an arm that cannot throw
    EXPECT_EQ(getReturnThrowTime(still, g, 30.0f, 0.0f), FLT_MAX);
    EXPECT_EQ(getReturnThrowTime(c, g, 40.0f, 0.0f), FLT_MAX) << "an outfield throw with no arm";
}

class ThrowSpeedLua : public playertest::PlayersLuaTest {};

TEST_F(ThrowSpeedLua, ScriptsSetTheTableAndAskForASpeed)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local c = CThrowConfig()
        assert(CThrowConfig.getFetchSize() == 68)
        c.minStumpsUrgentThrowSpeed = 12
        c.closeInfieldMaxStumpsUrgentThrowSpeed = 22
        c.nonUrgentRunOutTimePenalty = 1.5
        local copy = CThrowConfig()
        copy:copy(c)
        assert(copy.nonUrgentRunOutTimePenalty == 1.5)
        local g = CBoundaryConfig()
        g.closeInfieldDistance = 15
        g.infieldDistance = 27
        g.outfieldDistance = 45
        assert(getThrowGroundSpeed(c, g, 0, CThrowTarget.Target_Stumps, CThrowUrgency.Urgency_High, 1) == 12)
        assert(getThrowGroundSpeed(c, g, 15, CThrowTarget.Target_Stumps, CThrowUrgency.Urgency_High, 0.5) == 22)
        assert(getThrowGroundSpeed(c, g, 0, CThrowTarget.Target_Person, CThrowUrgency.Urgency_Low, 1) == 0)
    )lua"),
              "");
}

} // namespace
