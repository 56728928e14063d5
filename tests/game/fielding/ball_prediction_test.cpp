// The fielder ball prediction job weighs one strike against its predicted
// trajectory: a wrong six, four, catch or return time sets the wrong field
// every ball. The fielders of side 0 of the reach world field; each test
// moves them where it needs them.
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/batting/paFielderBallPredictionJob.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "tests/game/fielding/reach_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {



constexpr float kNever = 3.4028235e38f;

// A ring of `samples` samples of the drive from the stroke to `span` seconds.
Ring drivePart(double span, int32_t samples = 64)
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(-9.81f);
    const fieldingtest::Drive d = fieldingtest::makeDrive();
    for (int32_t i = 0; i < samples; ++i) {
        const double s = span * double(i) / double(samples - 1);
        ring->appendSample(fieldingtest::driveTime(s), fieldingtest::drivePosition(d, s), quat::identity(),
                           fieldingtest::kDriveDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

// A straight ball at 0.3 m along the pitch from z = 0 to z = 12, drifting
// from x = 1 to x = 0 at the +z stumps.
Ring towardStumps()
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(0.0f);
    for (int32_t i = 0; i < 61; ++i) {
        const float z = 12.0f * float(i) / 60.0f;
        const float x = (fieldingtest::kPitchLength * 0.5f - z) * 0.1f;
        ring->appendSample(fieldingtest::driveTime(0.01 * i), vec3(x, 0.3f, z), quat::identity(),
                           fieldingtest::kDriveDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

struct PredictionWorld : fieldingtest::ReachWorld {
    CBallKnowledgeConfig pathConfig = fieldingtest::makePathConfig();
    CThrowConfig throws;
    fieldingtest::CapabilityPool<CPlayerFieldingPosition> places;
    std::unique_ptr<CBattingKnowledge> batting = std::make_unique<CBattingKnowledge>();
    Ring ring;

    PredictionWorld()
    {
        throws.minPersonUrgentThrowSpeed = 15.0f;
        throws.closeInfieldMaxPersonUrgentThrowSpeed = 20.0f;
        throws.infieldMaxPersonUrgentThrowSpeed = 25.0f;
        throws.outfieldMaxPersonUrgentThrowSpeed = 30.0f;
        for (int32_t s = 0; s < 2; ++s)
            for (int32_t n = 0; n < 11; ++n)
                places.add(uint8_t(40 * s + n), ids)->position = FP_LongOff;
        for (int32_t n = 0; n < 11; ++n) // far behind the bowler
            place(uint8_t(n), vec2(-55.0f + float(n), -30.0f));
        CBattingArea strike{};
        strike.shotDirectionDetermined = 1;
        strike.collectorIndex = -1;
        batting->strikes.push(strike);
    }
    CBattingArea& strike() { return batting->strikes.entries[0]; }
    void run(paJobWord index = 0)
    {
        fieldingtest::runCapabilityKernel(g_fielderBallPredictionJobType, [&](CJob* job) { bind(job, index); });
    }
    void bind(CJob* job, paJobWord index, const void* target = nullptr, int32_t battingSize = CBattingKnowledge::kFetchSize)
    {
        {
            job->addParam(index);
            job->addParam(reinterpret_cast<paJobWord>(target ? target : batting.get()));
            job->addInput(&clock, CTimeKnowledge::kFetchSize);
            job->addInput(&pathConfig, CBallKnowledgeConfig::kFetchSize);
            job->addInput(&ground, CBoundaryConfig::kFetchSize);
            job->addInput(&throws, CThrowConfig::kFetchSize);
            job->addInput(rules, CRuleDict::kFetchSize);
            job->addInput(ring.get(), ring->getFetchSize());
            job->addInput(sides, int32_t(sides->recordSize()));
            job->addInput(positions.pool, positions.size());
            job->addInput(velocities.pool, velocities.size());
            job->addInput(states.pool, states.size());
            job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
            job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
            job->addInput(movement.pool, movement.size());
            job->addInput(&mover.config, CMovementConfig::kFetchSize);
            job->addInput(derived.pool, derived.size());
            job->addInput(batting.get(), battingSize);
            job->addInput(places.pool, places.size());
        }
    }
    float returnFrom(vec2 p, float arm)
    {
        const float half = ground.pitchLength * 0.5f;
        const float a = getReturnThrowTime(throws, ground, length2(p - vec2(0.0f, half)), arm);
        const float b = getReturnThrowTime(throws, ground, length2(p - vec2(0.0f, -half)), arm);
        return a < b ? a : b;
    }
};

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

} // namespace
