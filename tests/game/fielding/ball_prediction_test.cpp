// The fielder ball prediction job weighs one strike against its predicted
// trajectory: a wrong six, four, catch or return time sets the wrong field
// every ball. The fielders of side 0 of the reach world field; each test
// moves them where it needs them.
#include "tests/game/fielding/prediction_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using fieldingtest::drivePart;
using fieldingtest::kNever;
using fieldingtest::PredictionWorld;
using fieldingtest::towardStumps;

TEST(FielderBallPrediction, ADriveNobodyReachesCrossesTheRope)
{
    PredictionWorld w;
    w.ring = fieldingtest::makeDriveRing(256, 256);
    w.run();
    const CBattingArea& s = w.strike();
    EXPECT_TRUE(s.fielderPredictionComplete);
    EXPECT_FALSE(s.possibleSix) << "the first bounce is inside";
    EXPECT_TRUE(s.possibleFour);
    EXPECT_NEAR(s.timeInAir, fieldingtest::makeDrive().bounceTimes[0], 0.02);
    EXPECT_EQ(s.timeUntilInterception, kNever);
    EXPECT_FALSE(s.canBeCaught);
    EXPECT_EQ(s.collectorIndex, -1);
}

TEST(FielderBallPrediction, ABallEndingInsideUnreachedIsCollectedAfterEightSeconds)
{
    PredictionWorld w;
    w.ring = drivePart(1.2);
    w.run();
    const CBattingArea& s = w.strike();
    const vec3 end = fieldingtest::drivePosition(fieldingtest::makeDrive(), 1.2);
    EXPECT_FALSE(s.possibleSix);
    EXPECT_FALSE(s.possibleFour);
    EXPECT_TRUE(s.interceptionInBounds);
    EXPECT_EQ(s.timeUntilInterception, 8.0f);
    EXPECT_NEAR(s.timeUntilReturn, 8.0f + w.returnFrom(vec2(end.x, end.z), 1.0f), 1e-4f);
}

TEST(FielderBallPrediction, AFielderOnThePathCatchesAndReturns)
{
    PredictionWorld w;
    w.ring = drivePart(1.2);
    const fieldingtest::Drive d = fieldingtest::makeDrive();
    const vec3 at = fieldingtest::drivePosition(d, 0.9); // about 2.5 m up
    w.place(4, vec2(at.x, at.z));
    w.derived.find(4)->arm_speed = 1.0f;
    w.run();
    const CBattingArea& s = w.strike();
    EXPECT_TRUE(s.canBeCaught);
    EXPECT_EQ(s.collectorIndex, 4);
    EXPECT_LT(s.timeUntilInterception, 1.2f);
    EXPECT_TRUE(s.interceptionInBounds);
    EXPECT_NEAR(s.timeUntilReturn, s.timeUntilInterception + w.returnFrom(s.interceptionPosition, 1.0f), 1e-4f);

    // Above every reach height: nobody intercepts, nobody catches.
    PredictionWorld high;
    high.ring = drivePart(1.2);
    high.place(4, vec2(at.x, at.z));
    for (int32_t n = 0; n < 11; ++n)
        high.derived.find(uint8_t(n))->reach_height = -1.0f;
    high.run();
    EXPECT_FALSE(high.strike().canBeCaught);
    EXPECT_EQ(high.strike().timeUntilInterception, 8.0f);
    EXPECT_EQ(high.strike().collectorIndex, -1);
}

TEST(FielderBallPrediction, CloseCatchersAreLeftOutAndNoPositionCountsForTheCatchOnly)
{
    const vec3 at = fieldingtest::drivePosition(fieldingtest::makeDrive(), 0.9);
    for (FieldingPosition p : {FP_SillyPoint, FP_WicketKeeper, FieldingPositionCount}) {
        PredictionWorld w;
        w.ring = drivePart(1.2);
        w.place(4, vec2(at.x, at.z));
        w.places.find(4)->position = p;
        w.run();
        EXPECT_EQ(w.strike().canBeCaught, p == FieldingPositionCount) << p;
        EXPECT_EQ(w.strike().collectorIndex, -1) << p;
        EXPECT_EQ(w.strike().timeUntilInterception, 8.0f) << p;
    }
}

TEST(FielderBallPrediction, TheStrikerEndPlacesHisStumps)
{
    for (int32_t end : {1, -1}) {
        PredictionWorld w;
        w.ring = towardStumps();
        w.rules->set("strikerEnd", CRuleValue::number(float(end)));
        w.run();
        EXPECT_EQ(w.strike().hitsOwnStumps, end == 1) << end;
    }
}

TEST(FielderBallPrediction, AnUnchosenOrMissingStrikeIsLeftAlone)
{
    PredictionWorld w;
    w.ring = drivePart(1.2);
    w.strike().shotDirectionDetermined = 0;
    w.run();
    EXPECT_FALSE(w.strike().fielderPredictionComplete);
    w.strike().shotDirectionDetermined = 1;
    w.run(1);
    w.run(-1);
    EXPECT_FALSE(w.strike().fielderPredictionComplete);
    w.rules->set("fieldingSide", CRuleValue::number(3)); // no fielding side: only the ball is weighed
    w.run();
    EXPECT_TRUE(w.strike().fielderPredictionComplete);
    EXPECT_EQ(w.strike().timeUntilInterception, 8.0f);
}

TEST(FielderBallPrediction, ThePushCheckRefusesAStrayWriteAddress)
{
    PredictionWorld w;
    w.ring = drivePart(1.2);
    CBattingKnowledge elsewhere;
    const struct {
        const void* target;
        int32_t battingSize;
        const char* fault;
    } cases[] = {
        {nullptr, CBattingKnowledge::kFetchSize, nullptr},
        {&elsewhere, CBattingKnowledge::kFetchSize, "parameter 1 does not address the batting knowledge"},
        {nullptr, CBattingKnowledge::kFetchSize - 16, "the batting knowledge"},
    };
    for (const auto& c : cases) {
        CJob job;
        job.reset();
        job.setType(&g_fielderBallPredictionJobType);
        w.bind(&job, 0, c.target, c.battingSize);
        paJobFault fault;
        const bool ok = g_fielderBallPredictionJobType.check(job, &fault);
        EXPECT_EQ(ok, c.fault == nullptr) << fault.text;
        if (c.fault)
            EXPECT_NE(std::string(fault.text).find(c.fault), std::string::npos) << fault.text;
    }
    EXPECT_FALSE(w.strike().fielderPredictionComplete) << "a check writes nothing";
}

// A ball along +x at 20 m/s from (0, 5), sampled every 0.02 s for 4 s:
// it bounces at its third sample and runs on at 0.35 m, over the rope at
// about x = 60.
Ring lowBallAlongX()
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(0.0f);
    for (int32_t i = 0; i < 201; ++i)
        ring->appendSample(fieldingtest::driveTime(0.02 * i), vec3(0.4f * float(i), i < 3 ? 0.9f - 0.3f * float(i) : 0.35f, 5.0f),
                           quat::identity(), fieldingtest::kDriveDisposal, i >= 2 ? CBallTrajectory::FLAG_HAS_BOUNCED : 0u);
    ring->publishPendingSample();
    return ring;
}

// A fielder standing where the ball passes 0.3 s after the stroke is there
// early, but not 0.5 s early: he does not wait for it, so the ball that
// runs to the rope is still a possible four; one who stands where it
// passes after 1 s waits for it inside the field, and it is no four.
TEST(FielderBallPrediction, AFielderOnlyWaitsWithHalfASecondToSpare)
{
    const struct {
        float x;
        bool four;
    } cases[] = {{6.0f, true}, {20.0f, false}};
    for (const auto& c : cases) {
        PredictionWorld w;
        w.ring = lowBallAlongX();
        w.place(4, vec2(c.x, 5.0f));
        w.run();
        const CBattingArea& s = w.strike();
        EXPECT_EQ(s.possibleFour, c.four) << c.x;
        EXPECT_EQ(s.collectorIndex, 4) << c.x;
        EXPECT_LE(s.timeUntilInterception, c.x / 20.0f + 1e-4f) << c.x;
        EXPECT_TRUE(s.interceptionInBounds);
        EXPECT_FALSE(s.possibleSix);
        EXPECT_FALSE(s.canBeCaught) << "along the ground";
    }
}

TEST(FielderBallPrediction, AFirstBounceBeyondTheRopeIsAPossibleSix)
{
    PredictionWorld w;
    w.ring = fieldingtest::makeDriveRing(256, 256);
    const float bounce = fieldingtest::makeDrive().bounceTimes[0];
    const vec3 at = fieldingtest::drivePosition(fieldingtest::makeDrive(), bounce);
    // A rope just short of the first bounce.
    const float r = 0.9f * length2(vec2(at.x, at.z));
    w.ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), r, r);
    w.run();
    EXPECT_TRUE(w.strike().possibleSix);
    EXPECT_FALSE(w.strike().possibleFour) << "a six is not also a four";
    EXPECT_NEAR(w.strike().timeInAir, bounce, 0.02);
}

} // namespace
