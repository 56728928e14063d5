// Confidence: changes clamp, resets do not, and a request carries its change
// on a grid of 0.0001 rounding up before any machine applies it.
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CConfidenceRequest.h"
#include "tests/game/players/player_state_fixture.h"

#include <gtest/gtest.h>

namespace {

using playertest::PlayerState;

struct ChangeCase {
    const char* what;
    float confidence;
    float change;
    float expected;
};

TEST(ConfidenceRequest, AppliesTheQuantisedChangeClamped)
{
    const ChangeCase cases[] = {
        {"0.95 + 0.2 gives 1", 0.95f, 0.2f, 1.0f},
        {"0.3 - 1.2, carried as -1, gives 0", 0.3f, -1.2f, 0.0f},
        {"a change of 0.00004 applies 0.0001", 0.5f, 0.00004f, 0.5001f},
        {"a change of -0.00004 applies nothing", 0.5f, -0.00004f, 0.5f},
        {"a change is carried to four decimals, rounded up", 0.25f, 0.12341f, 0.3735f},
    };
    for (const ChangeCase& c : cases) {
        PlayerState s;
        const uint32_t pool = s.addPool<CConfidenceInfo>("confidenceInfoPool");
        s.record<CConfidenceInfo>(pool, 7)->confidence = c.confidence;
        CConfidenceRequest* request = new CConfidenceRequest(7, c.change);
        bool write = false;
        ASSERT_TRUE(request->accepts(Time{5}, s.ref())) << c.what;
        request->apply(Time{5}, s.ref(), write);
        request->destroy();
        EXPECT_NEAR(s.find<CConfidenceInfo>(pool, 7)->confidence, c.expected, 1e-6f) << c.what;
    }
}

TEST(ConfidenceRequest, ChangesLiveOnTwentyThousandAndOneSteps)
{
    EXPECT_EQ(CConfidenceRequest(1, -1.0f).changeStep(), 0u);
    EXPECT_EQ(CConfidenceRequest(1, -3.0f).changeStep(), 0u);
    EXPECT_EQ(CConfidenceRequest(1, 0.0f).changeStep(), 10000u);
    EXPECT_EQ(CConfidenceRequest(1, 0.00004f).changeStep(), 10001u);
    EXPECT_EQ(CConfidenceRequest(1, -0.00004f).changeStep(), 10000u);
    EXPECT_EQ(CConfidenceRequest(1, 1.0f).changeStep(), 20000u);
    EXPECT_EQ(CConfidenceRequest(1, 5.0f).changeStep(), 20000u);
    EXPECT_NEAR(CConfidenceRequest(1, 0.25f).confidenceChange(), 0.25f, 1e-6f);
}

TEST(ConfidenceRequest, PlayersWithoutARecordAreNotChanged)
{
    PlayerState s;
    const uint32_t pool = s.addPool<CConfidenceInfo>("confidenceInfoPool");
    s.record<CConfidenceInfo>(pool, 2)->confidence = 0.5f;
    for (const uint8_t id : {uint8_t(3), uint8_t(128), uint8_t(255)}) {
        CConfidenceRequest* request = new CConfidenceRequest(id, 0.1f);
        EXPECT_FALSE(request->accepts(Time{5}, s.ref())) << int(id);
        bool write = false;
        request->apply(Time{5}, s.ref(), write); // even applied regardless, nothing changes
        request->destroy();
    }
    EXPECT_EQ(s.pool(pool)->count, 1);
    EXPECT_EQ(s.find<CConfidenceInfo>(pool, 2)->confidence, 0.5f);
    // A state without the pool accepts nothing.
    PlayerState none;
    CConfidenceRequest* request = new CConfidenceRequest(2, 0.1f);
    EXPECT_FALSE(request->accepts(Time{5}, none.ref()));
    request->destroy();
}

TEST(ConfidenceInfo, ResetsCopyTheirLevelUnclampedAndTheNextChangeClamps)
{
    CConfidenceInfo info;
    info.baseBattingConfidence = 1.3f;
    info.baseBowlingConfidence = -0.2f;
    info.resetToBattingBase();
    EXPECT_EQ(info.confidence, 1.3f);
    info.applyConfidenceChange(0.0f);
    EXPECT_EQ(info.confidence, 1.0f);
    info.resetToBowlingBase();
    EXPECT_EQ(info.confidence, -0.2f);
    info.applyConfidenceChange(0.1f);
    EXPECT_EQ(info.confidence, 0.0f);
}

} // namespace
