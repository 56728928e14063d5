// The score prediction and the ball-return knowledge: the score flags for
// landings and fielded points, the return ring's throttle and its three
// sources of an end's time, and both jobs over a flight on 1, 2 and 4
// workers giving the same bytes as on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/returns_jobs_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using fieldingtest::ReturnsWorld;

// Lands a bouncing ball at a chosen point, runs the score prediction in a world built for that
// case and compares its five flags. A landing inside the rope allows a single only if somebody
// fields the ball. One beyond the rope gives a six, which is definite unless the ball is fielded
// inside.
TEST(ScorePrediction, FlagsForLandingsAndFieldedPoints)
{
    struct Case {
        const char* what;
        vec2 landing;
        bool fielded;
        // Read only when fielded is true; its y is the ground's z.
        vec2 at;
        bool single, four, definiteFour, six, definiteSix;
    };
    // The rope is 60 m across the pitch; the outfield distance 75 m.
    const Case cases[] = {
        {"beyond the rope, 11 m short of the outfield distance", {64, 0}, false, {}, false, true, true, true, true},
        {"beyond the rope, fielded inside, 5 m short", {70, 0}, true, {40, 10}, false, true, false, true, false},
        {"beyond the rope, fielded outside", {70, 0}, true, {70, 0}, false, true, true, true, true},
        {"inside, nobody fields it", {20, 20}, false, {}, false, true, true, false, false},
        {"fielded in the infield in bounds", {20, 20}, true, {5, 12}, true, true, false, false, false},
        {"fielded in the close infield", {20, 20}, true, {1, 8}, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        ReturnsWorld w(2);
        // Sets the distance the case labels count from: a landing at 64 m is 11 m short of it, one
        // at 70 m is 5 m short.
        w.ground.outfieldDistance = 75.0f;
        w.selection.ballFieldedValid = c.fielded;
        w.selection.ballFieldedX = c.at.x;
        w.selection.ballFieldedZ = c.at.y;
        const Ring ring = fieldingtest::makeBounceRing(c.landing);
        w.runScore(*ring);
        EXPECT_EQ(w.score.possibleSingle, c.single) << c.what;
        EXPECT_EQ(w.score.possibleFour, c.four) << c.what;
        EXPECT_EQ(w.score.definiteFour, c.definiteFour) << c.what;
        EXPECT_EQ(w.score.possibleSix, c.six) << c.what;
        EXPECT_EQ(w.score.definiteSix, c.definiteSix) << c.what;
    }
}

// Each pass breaks one condition and leaves the other two as the world made them, so each is shown
// to clear the flags by itself.
TEST(ScorePrediction, NothingUnlessActiveLiveAndClean)
{
    const Ring ring = fieldingtest::makeBounceRing(vec2(64, 0));
    for (int32_t k = 0; k < 3; ++k) {
        ReturnsWorld w(2);
        // The previous step's flags are set so that carrying them over into the new score would
        // show.
        w.previousScore.possibleFour = w.previousScore.definiteSix = true;
        if (k == 0)
            w.clean.cleanHit = false;
        if (k == 1)
            w.rules->set("ballIsDead", CRuleValue::boolean(true));
        if (k == 2)
            w.rules->set("fieldingActive", CRuleValue::boolean(false));
        w.runScore(*ring);
        EXPECT_FALSE(w.score.possibleFour || w.score.possibleSix || w.score.definiteSix || w.score.possibleSingle ||
                     w.score.definiteFour)
            << k;
    }
}

// The ball's end times of the newest entry, in seconds after it was made.
void newestTimes(const ReturnsWorld& w, double* striker, double* nonStriker)
{
    const CBallReturnTimes* e = w.stumps.newestReturnTimes();
    // A fatal assertion leaves only this helper. The caller goes on with the values it passed in,
    // which is why callers start both at 0.
    ASSERT_NE(e, nullptr);
    *striker = Time::toSeconds(Time::subtract(e->strikerEndReturn, e->made));
    *nonStriker = Time::toSeconds(Time::subtract(e->nonStrikerEndReturn, e->made));
}

// The limit is 33300 microseconds and is inclusive: a gap of 33299 leaves one entry, a gap of
// 33300 gives two.
TEST(BallReturn, AtMostOneEntryPerThirtiethOfASecond)
{
    for (const auto& [gap, want] : {std::pair<int64_t, int32_t>{20000, 1}, {40000, 2}, {33300, 2}, {33299, 1}}) {
        ReturnsWorld w(3);
        // A holder gives both calls a time to record, so the number of entries depends on the gap
        // alone.
        w.ball.ownerId = 1;
        w.runReturn();
        w.clock.time = Time{w.clock.time.microseconds + gap};
        w.runReturn();
        EXPECT_EQ(w.returnEntries(), want) << gap;
    }
}

TEST(BallReturn, AHolderThrowsTheLongerThrowAddsUpToAThirdOfASecond)
{
    ReturnsWorld w(3);
    const float h = w.ground.pitchLength * 0.5f;
    w.ball.ownerId = 2;
    const float arm = w.derived.find(2)->arm_speed;
    for (float d : {10.0f, 50.0f}) {
        w.positions.find(2)->position = vec2(0.0f, h + d); // behind the striker's stumps
        // 100 ms is beyond the throttle, so each distance gets an entry of its own and newestTimes
        // doesn't read the earlier one.
        w.clock.time = Time{w.clock.time.microseconds + 100000};
        w.runReturn();
        double striker = 0, nonStriker = 0;
        newestTimes(w, &striker, &nonStriker);
        const float v = getThrowGroundSpeed(w.throws, w.ground, d, kThrowTarget_Person, kThrowUrgency_High, arm);
        // The extra time grows by 0.00666 s a metre: 10 m gives 0.0666 s and 50 m gives 0.333 s.
        // It comes on top of the flight time d / v and a fixed 0.33 s.
        const double extra = d >= 50.0f ? 0.333 : 0.0666;
        // Times are kept in whole microseconds, hence a tolerance of two of them.
        EXPECT_NEAR(striker, d / v + 0.33 + extra, 2e-6) << d;
        EXPECT_GT(nonStriker, striker) << "the far end takes longer";
    }
}

TEST(BallReturn, AKeeperHoldingTheBallAndTheBallsOwnPath)
{
    ReturnsWorld w(3);
    const float h = w.ground.pitchLength * 0.5f;
    w.ball.ownerId = 0;
    w.positions.find(0)->position = vec2(0.0f, h + 1.0f); // the keeper, a metre behind
    w.runReturn();
    double striker = 0, nonStriker = 0;
    newestTimes(w, &striker, &nonStriker);
    // For one metre the extra is a fiftieth of 0.333 s, that is 0.00666 s.
    EXPECT_NEAR(striker, 1.0 / getThrowGroundSpeed(w.throws, w.ground, 1.0f, 0, 1, w.derived.find(0)->arm_speed) +
                             0.33 + 0.00666,
                2e-6);
    // The ball itself passes the striker's stumps sooner: its time wins there.
    w.stumps.strikerEndClosestTime = Time{w.clock.time.microseconds + 150000};
    w.stumps.strikerEndClosestPosition = vec3(0.5f, 0.2f, h + 1.0f);
    // This time is even sooner than the striker's, but the position below lies 3 m from the
    // striker's stumps, almost a pitch away from the other end. It must not count there, so the
    // keeper's throw keeps that end's time above a second.
    w.stumps.nonStrikerEndClosestTime = Time{w.clock.time.microseconds + 50000};
    w.stumps.nonStrikerEndClosestPosition = vec3(0.0f, 0.0f, h - 3.0f); // not near the other end
    // 40 ms is enough to pass the throttle, and it also shortens what is left of the ball's own
    // path.
    w.clock.time = Time{w.clock.time.microseconds + 40000};
    w.runReturn();
    newestTimes(w, &striker, &nonStriker);
    // The ball was due 150 ms after the old clock and the clock has moved 40 ms, which leaves 0.11
    // s.
    EXPECT_NEAR(striker, 0.11, 2e-6);
    EXPECT_GT(nonStriker, 1.0);
}

TEST(BallReturn, TimesSaturateAndAHolderWithoutRecordsUsesThePath)
{
    ReturnsWorld w(3);
    w.ball.ownerId = 2;
    // With no arm speed the throw never arrives, so its time is beyond what an integer can hold
    // and must be clamped before it is added to the clock.
    w.derived.find(2)->arm_speed = 0.0f;
    w.positions.find(2)->position = vec2(40.0f, 0.0f); // an outfield throw with no arm
    w.runReturn();
    const CBallReturnTimes* e = w.stumps.newestReturnTimes();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->strikerEndReturn.microseconds, INT64_MAX) << "saturated, not wrapped";
    EXPECT_EQ(e->nonStrikerEndReturn.microseconds, INT64_MAX);

    w.ball.ownerId = 99; // in no pool
    w.clock.time = Time{w.clock.time.microseconds + 40000};
    w.runReturn();
    // An owner found in no pool still yields an entry. His throw can't be worked out, and as this
    // test gives the ball's path no closest times, both ends stay at the maximum.
    EXPECT_EQ(w.returnEntries(), 2);
    EXPECT_EQ(w.stumps.newestReturnTimes()->strikerEndReturn.microseconds, INT64_MAX);
}

// With no holder, the times come from fielders committed to an intercept. One due exactly now
// still counts; one due a microsecond ago does not.
TEST(BallReturn, CommittedCollectorsThrowFromWhereTheyStand)
{
    ReturnsWorld w(3);
    const float h = w.ground.pitchLength * 0.5f;
    w.positions.find(1)->position = vec2(0.0f, h + 20.0f);
    w.committed.find(1)->interceptTime = w.clock.time; // not before now
    // This fielder is 15 m nearer the stumps, so his throw would win if his late intercept were
    // not dropped.
    w.positions.find(2)->position = vec2(0.0f, h + 5.0f);
    w.committed.find(2)->interceptTime = Time{w.clock.time.microseconds - 1}; // too late
    w.runReturn();
    double striker = 0, nonStriker = 0;
    newestTimes(w, &striker, &nonStriker);
    // The intercept is due now, so no waiting is added to the 20 m throw.
    EXPECT_NEAR(striker, getReturnThrowTime(w.throws, w.ground, 20.0f, w.derived.find(1)->arm_speed), 1e-6);
}

TEST(BallReturn, CollectAndThrowAddsAnEntryWhenAnyPlayerHadAnEstimate)
{
    ReturnsWorld w(3);
    // Only the first of the side's three has a sprint wait; the last has none.
    CPlayerBallWait wait;
    // Intercept and wait add up to 1.5 s before the throw, which leaves from path node 2, the node
    // waitIndex names.
    wait.id = 0;
    wait.interceptTime = 1.0f;
    wait.waitTime = 0.5f;
    wait.waitIndex = 2;
    w.teamWaits.side(0).waits[3].push(wait);
    w.runReturn();
    // Player 0 comes first in the side and the last player has no estimate, so this fails if the
    // last player alone decides whether an entry is made.
    ASSERT_EQ(w.returnEntries(), 1);
    double striker = 0, nonStriker = 0;
    newestTimes(w, &striker, &nonStriker);
    const float h = w.ground.pitchLength * 0.5f;
    const float d = distance2(w.path.nodes[2].ground(), vec2(0.0f, h));
    EXPECT_NEAR(striker, 1.5 + getReturnThrowTime(w.throws, w.ground, d, w.derived.find(0)->arm_speed), 1e-5);

    // A second player's sprint collect: the smaller of the two per end.
    CPlayerBallCollectDistanceKnowledge* collect = w.collects.find(2);
    // The fourth component is the sprint's. The 9 s values for the other paces would give a
    // visibly later time if one of them were read instead.
    collect->distances.push(vec4(9.0f, 9.0f, 9.0f, 0.25f));
    w.clock.time = Time{w.clock.time.microseconds + 40000};
    w.runReturn();
    const CBallPathNode& last = w.path.nodes[w.path.nodeCount() - 1];
    const double viaCollect =
        0.25 + getReturnThrowTime(w.throws, w.ground, distance2(last.ground(), vec2(0.0f, h)), w.derived.find(2)->arm_speed);
    newestTimes(w, &striker, &nonStriker);
    // Each end keeps the smallest estimate over the players, so the expected value is the lesser
    // of the collect and the earlier wait.
    EXPECT_NEAR(striker, std::min(viaCollect, 1.5 + double(getReturnThrowTime(w.throws, w.ground, d,
                                                                               w.derived.find(0)->arm_speed))),
                1e-5);

    // Nobody with an estimate: no entry.
    ReturnsWorld none(3);
    none.runReturn();
    EXPECT_EQ(none.returnEntries(), 0);
    // Nor without a fielding side or any active flag.
    ReturnsWorld sideless(3);
    // A holder would normally be enough for an entry, so its absence here comes from the missing
    // fielding side.
    sideless.ball.ownerId = 1;
    sideless.rules->set("fieldingSide", CRuleValue::number(0));
    sideless.runReturn();
    EXPECT_EQ(sideless.returnEntries(), 0);
}

// The patterns in stepReturns repeat together after 36 steps (the periods are 9, 3 and 4), so 90
// steps run through them twice and a half.
constexpr int32_t kReturnSteps = 90;

// Both runs prepare their steps here, so their inputs differ only if the jobs' own output does.
void stepReturns(ReturnsWorld& w, int32_t s)
{
    w.flightStep(s, 40);
    w.runStage();
    w.clean.cleanHit = s % 9 != 4;
    w.selection.ballFieldedValid = s % 3 != 0;
    w.selection.ballFieldedX = float(s % 50);
    w.selection.ballFieldedZ = 10.0f;
    // One step in four puts the intercept 20 ms ahead, where it counts; in the others it is 20 ms
    // past and is ignored.
    w.committed.find(1)->interceptTime = Time{w.clock.time.microseconds + (s % 4 == 1 ? 20000 : -20000)};
    // Hands the last step's score on as input, so this must run after that step's jobs are done
    // and before the new ones start. A difference in one step can then carry into later ones.
    w.previousScore = w.score;
}

void appendReturnBytes(const ReturnsWorld& w, std::vector<uint8_t>* bytes)
{
    fieldingtest::appendBytes(bytes, &w.stumps, CBallStumpKnowledge::kFetchSize);
    fieldingtest::appendBytes(bytes, &w.score, paFetchSizeOf<CScorePredictionKnowledge>());
}

std::vector<uint8_t> returnStepsInline(CBallTrajectory& ring)
{
    ReturnsWorld w;
    std::vector<uint8_t> bytes;
    for (int32_t s = 0; s < kReturnSteps; ++s) {
        stepReturns(w, s);
        w.runScore(ring);
        w.runReturn();
        appendReturnBytes(w, &bytes);
    }
    // Without this, two runs that recorded nothing would compare equal.
    EXPECT_GT(w.returnEntries(), 20) << "the jobs did their work";
    return bytes;
}

std::vector<uint8_t> returnStepsOnWorkers(CBallTrajectory& ring, int32_t workers)
{
    // Only queue 0 varies in size; queue 1 keeps a single worker.
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    ReturnsWorld w;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch batch{manager, {}};
    for (int32_t s = 0; s < kReturnSteps; ++s) {
        stepReturns(w, s);
        // Both jobs share one batch. The world is not changed again until run() has returned.
        w.bindScore(batch.add(), ring);
        w.bindReturn(batch.add());
        // Returning early leaves the bytes short, so the caller's size check fails as well.
        if (!batch.run())
            return bytes;
        appendReturnBytes(w, &bytes);
    }
    return bytes;
}

class ReturnPredictionWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ReturnPredictionWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const Ring ring = fieldingtest::makeBounceRing(vec2(50.0f, 30.0f));
    const std::vector<uint8_t> expected = returnStepsInline(*ring);
    const std::vector<uint8_t> threaded = returnStepsOnWorkers(*ring, GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the records differ with " << GetParam() << " workers";
}

// One worker is tested too, because the reference is the run on the test's own thread and not a
// run with one worker.
INSTANTIATE_TEST_SUITE_P(Workers, ReturnPredictionWorkers, ::testing::Values(1, 2, 4));

} // namespace
