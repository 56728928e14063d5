// The ball's trajectory ring: its layout, the packed orientation, the append
// rules (the 1 ms replacement of a pending sample, full rings, no published
// sample rewritten), the interpolating queries, and a parabola-bounce-roll
// ring whose bounce, descent, roll, crossing, window and cursor answers were
// worked out by hand.
#include "engine/core/math/paQuat.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "tests/game/physics/trajectory_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>

namespace {

Ring makeRing(int32_t capacity) { return Ring(CBallTrajectory::create(capacity)); }

Time ms(int64_t m) { return Time{m * 1000}; }
Time us(int64_t u) { return Time{u}; }

void append(CBallTrajectory& r, Time t, vec3 p, uint32_t flags = 0, quat q = quat::identity(), CGuid id = CGuid(7))
{
    ASSERT_TRUE(r.appendSample(t, p, q, id, flags)) << "dropped at " << t.microseconds;
}

// ---- layout ---------------------------------------------------------------------------

struct LayoutRow {
    int32_t capacity;
    int32_t size;
};

class TrajectoryLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(TrajectoryLayout, BlockSizeAndHeaderOffsets)
{
    const LayoutRow row = GetParam();
    Ring r = makeRing(row.capacity);
    const int32_t n = row.capacity;
    EXPECT_EQ(CBallTrajectory::sizeFor(n), row.size);
    EXPECT_EQ(r->getFetchSize(), row.size);
    const int32_t* w = r->headerWords();
    const int32_t expected[12] = {n, n - 1, 0, 0, 0, 48, 48 + 8 * n, 48 + 16 * n, 48 + 24 * n, 48 + 28 * n,
                                  48 + 32 * n, row.size};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(w[i], expected[i]) << "header word at offset " << 4 * i;
    // The flags array's last slot ends inside the block.
    EXPECT_LE(48 + 33 * n, row.size);
}

INSTANTIATE_TEST_SUITE_P(Capacities, TrajectoryLayout,
                         ::testing::Values(LayoutRow{512, 16944}, LayoutRow{1, 96}, LayoutRow{2, 128},
                                           LayoutRow{4096, 135216}));

TEST(TrajectoryLayoutRules, CapacityMustBeAPowerOfTwoWithinTheScriptLimit)
{
    EXPECT_TRUE(CBallTrajectory::isValidCapacity(1));
    EXPECT_TRUE(CBallTrajectory::isValidCapacity(1 << 20));
    EXPECT_FALSE(CBallTrajectory::isValidCapacity(0));
    EXPECT_FALSE(CBallTrajectory::isValidCapacity(-4));
    EXPECT_FALSE(CBallTrajectory::isValidCapacity(3));
    EXPECT_FALSE(CBallTrajectory::isValidCapacity(1 << 21));
}

// ---- packed orientation -----------------------------------------------------------------

TEST(PackedOrientation, IdentityHasAllSignBitsAndNoTilt)
{
    const uint32_t p = packQuaternion(quat::identity());
    EXPECT_EQ(p >> 28, 0xFu);
    EXPECT_EQ((p >> 18) & 1023u, 0u);
    const quat q = unpackQuaternion(p);
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}

TEST(PackedOrientation, RandomUnitQuaternionsComeBackWithinTheQuantisation)
{
    // One step of each angle: pi/2 over 1023, 511 and 511.
    const float bound = 1.5707964f * (1.0f / 1023.0f + 2.0f / 511.0f) + 1e-5f;
    std::mt19937 rng(1234);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const quat q = normalizeQ(quat(n(rng), n(rng), n(rng), n(rng)));
        const quat u = unpackQuaternion(packQuaternion(q));
        EXPECT_NEAR(u.x, q.x, bound) << i;
        EXPECT_NEAR(u.y, q.y, bound) << i;
        EXPECT_NEAR(u.z, q.z, bound) << i;
        EXPECT_NEAR(u.w, q.w, bound) << i;
        EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z + u.w * u.w, 1.0f, 1e-5f);
    }
}

TEST(PackedOrientation, NotANumberPacksWithoutTilt)
{
    const float nan = std::nanf("");
    const uint32_t p = packQuaternion(quat(nan, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ((p >> 18) & 1023u, 0u);
}

// ---- append, drop and interpolation -------------------------------------------------------

TEST(TrajectoryAppend, ASampleWithinOneMillisecondReplacesThePendingOne)
{
    Ring r = makeRing(8);
    append(*r, us(0), vec3(0, 1, 0));
    append(*r, us(10000), vec3(1, 1, 0));
    append(*r, us(10500), vec3(2, 1, 0)); // replaces the sample at 10000
    r->publishPendingSample();
    ASSERT_EQ(r->sampleCount(), 2);
    EXPECT_EQ(r->timeForIndex(1).microseconds, 10500);
    vec3 p;
    ASSERT_TRUE(r->sampleAt(1, &p));
    EXPECT_EQ(p.x, 2.0f);
}

TEST(TrajectoryAppend, PublishedSamplesAreNeverRewritten)
{
    Ring r = makeRing(8);
    append(*r, us(0), vec3(0, 1, 0));
    append(*r, us(5000), vec3(1, 1, 0));
    r->publishPendingSample();
    // Not after the newest published sample: refused, whatever the gap.
    EXPECT_FALSE(r->appendSample(us(5000), vec3(9, 9, 9), quat::identity(), CGuid(), 0));
    EXPECT_FALSE(r->appendSample(us(4800), vec3(9, 9, 9), quat::identity(), CGuid(), 0));
    // Later but within 1 ms of a published sample: a sample of its own.
    append(*r, us(5400), vec3(2, 1, 0));
    r->publishPendingSample();
    ASSERT_EQ(r->sampleCount(), 3);
    vec3 p;
    ASSERT_TRUE(r->sampleAt(1, &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(r->timeForIndex(2).microseconds, 5400);
}

TEST(TrajectoryAppend, TheNewestSampleIsPendingUntilALaterOneOrThePublish)
{
    Ring r = makeRing(8);
    append(*r, us(0), vec3(0, 1, 0));
    EXPECT_TRUE(r->hasPendingSample());
    EXPECT_EQ(r->sampleCount(), 0);
    vec3 p;
    EXPECT_FALSE(r->pos3At(us(0), &p));
    append(*r, us(2000), vec3(1, 1, 0));
    EXPECT_EQ(r->sampleCount(), 1);
    r->publishPendingSample();
    EXPECT_FALSE(r->hasPendingSample());
    EXPECT_EQ(r->sampleCount(), 2);
}

TEST(TrajectoryAppend, AFullRingDropsNewSamples)
{
    Ring r = makeRing(4);
    for (int i = 0; i < 4; ++i)
        append(*r, ms(10 * i), vec3(float(i), 1, 0));
    EXPECT_TRUE(r->isFullForWriter());
    EXPECT_FALSE(r->isFull()); // the fourth is still pending
    EXPECT_FALSE(r->appendSample(ms(40), vec3(4, 1, 0), quat::identity(), CGuid(), 0));
    EXPECT_TRUE(r->isFull());
    EXPECT_EQ(r->timeForIndex(r->headIndex() - 1).microseconds, 30000);
    // Room again once the oldest go.
    r->dropSamplesBefore(ms(20));
    EXPECT_EQ(r->tailIndex(), 2);
    append(*r, ms(50), vec3(5, 1, 0));
    r->publishPendingSample();
    EXPECT_EQ(r->sampleCount(), 3);
    EXPECT_EQ(r->timeForIndex(4).microseconds, 50000);
}

TEST(TrajectoryAppend, DroppingFromATimeRemovesLaterAndPendingSamples)
{
    Ring r = makeRing(8);
    for (int i = 0; i < 5; ++i)
        append(*r, ms(10 * i), vec3(float(i), 1, 0));
    r->dropSamplesFrom(ms(25));
    EXPECT_FALSE(r->hasPendingSample());
    EXPECT_EQ(r->sampleCount(), 3);
    append(*r, ms(31), vec3(0, 0, 0));
    append(*r, ms(35), vec3(0, 0, 0));
    r->publishPendingSample();
    EXPECT_EQ(r->sampleCount(), 5);
    r->reset(-9.8f);
    EXPECT_TRUE(r->isEmpty());
    EXPECT_FALSE(r->hasPendingSample());
    EXPECT_EQ(r->verticalAcceleration(), -9.8f);
}

TEST(TrajectoryQueries, TheNewestSampleAnswersOnlyAtItsOwnTime)
{
    Ring r = makeRing(8);
    append(*r, us(0), vec3(0, 1, 0));
    append(*r, us(10000), vec3(1, 2, 3));
    r->publishPendingSample();
    vec3 p;
    ASSERT_TRUE(r->pos3At(us(10000), &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_FALSE(r->pos3At(us(10001), &p));
    EXPECT_FALSE(r->pos3At(us(-1), &p));
    ASSERT_TRUE(r->pos3At(us(2500), &p));
    EXPECT_FLOAT_EQ(p.z, 0.75f);
}

TEST(TrajectoryQueries, VelocityInTheFirstIntervalUsesTheFirstSample)
{
    Ring r = makeRing(8);
    // A stale slot before the tail must never count.
    append(*r, ms(0), vec3(100, 0, 100));
    append(*r, ms(10), vec3(0, 0, 0));
    append(*r, ms(20), vec3(1, 0, 2));
    append(*r, ms(30), vec3(2, 0, 4));
    r->publishPendingSample();
    r->dropSamplesBefore(ms(10));
    vec2 v;
    ASSERT_TRUE(r->groundVelocityAt(ms(15), &v));
    EXPECT_FLOAT_EQ(v.x, 100.0f);
    EXPECT_FLOAT_EQ(v.y, 200.0f);
    // Later intervals span the previous sample to the upper one.
    ASSERT_TRUE(r->groundVelocityAt(ms(25), &v));
    EXPECT_FLOAT_EQ(v.x, 100.0f);
    EXPECT_FLOAT_EQ(v.y, 200.0f);
}

TEST(TrajectoryQueries, OrientationTakesTheShorterArc)
{
    Ring r = makeRing(8);
    const quat a = quat::identity();
    const quat b = quat::fromAxisRot(vec3(0, 1, 0), 1.5707964f);
    append(*r, ms(0), vec3(0, 1, 0), 0, a);
    // Stored with every sign flipped: the same orientation.
    append(*r, ms(10), vec3(0, 1, 0), 0, quat(-b.x, -b.y, -b.z, -b.w));
    // Two orientations a hundredth of a degree apart interpolate linearly.
    const quat c = quat::fromAxisRot(vec3(0, 1, 0), 1.5709709f);
    append(*r, ms(20), vec3(0, 1, 0), 0, c);
    r->publishPendingSample();
    quat q;
    ASSERT_TRUE(r->orientationAt(ms(5), &q));
    const quat half = quat::fromAxisRot(vec3(0, 1, 0), 0.7853982f);
    const float d = q.x * half.x + q.y * half.y + q.z * half.z + q.w * half.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, 2e-3f) << "not the 45 degree turn";
    ASSERT_TRUE(r->orientationAt(ms(15), &q));
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-3f);
}

// Flags gained at sample k answer k for any window holding k - 1 and k.
TEST(TrajectoryQueries, FlagsFirstSetAnswerTheirSampleForEveryWindow)
{
    Ring r = makeRing(16);
    constexpr int kFirst = 5;
    for (int i = 0; i < 10; ++i)
        append(*r, ms(10 * i), vec3(0, 1, 0), i >= kFirst ? CBallTrajectory::FLAG_HAS_BOUNCED : 0u);
    r->publishPendingSample();
    for (int from = 0; from <= kFirst - 1; ++from) {
        for (int to = kFirst; to < 10; ++to) {
            Time t;
            ASSERT_TRUE(r->findTimeFlagsFirstSet(ms(10 * from), ms(10 * to + 3), CBallTrajectory::FLAG_HAS_BOUNCED, &t))
                << from << ".." << to;
            EXPECT_EQ(t.microseconds, 10000 * kFirst);
        }
    }
    Time t;
    EXPECT_FALSE(r->findTimeFlagsFirstSet(ms(0), ms(40), CBallTrajectory::FLAG_HAS_BOUNCED, &t)) << "not set yet";
    EXPECT_FALSE(r->findTimeFlagsFirstSet(ms(50), ms(90), CBallTrajectory::FLAG_HAS_BOUNCED, &t)) << "set throughout";
    EXPECT_FALSE(r->findTimeFlagsFirstSet(ms(0), ms(90), CBallTrajectory::FLAG_HIT_STUMP_OR_BAIL, &t));
    uint32_t f = 0;
    ASSERT_TRUE(r->flagsAt(ms(55), &f));
    EXPECT_EQ(f, uint32_t(CBallTrajectory::FLAG_HAS_BOUNCED));
    EXPECT_FALSE(r->flagsAt(ms(-1), &f));
}

// ---- a parabola, a bounce, a hop, then a roll ---------------------------------------------

// Samples every 100 ms; the ball moves at (1, 10) m/s over the ground.
constexpr float kHeights[] = {1.0f,  1.5f,   1.8f, 1.9f, 1.8f,   1.5f,   1.0f,   0.3f, 0.05f,
                              0.4f,  0.6f,   0.4f, 0.036f, 0.1f, 0.036f, 0.036f, 0.036f};
constexpr int kSamples = int(sizeof kHeights / sizeof kHeights[0]);

class BouncingRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kSamples; ++i) {
            const float s = 0.1f * float(i);
            append(*ring, ms(100 * i), vec3(s, kHeights[i], 10.0f * s), i >= 8 ? CBallTrajectory::FLAG_HAS_BOUNCED : 0u);
        }
        ring->publishPendingSample();
        ASSERT_EQ(ring->sampleCount(), kSamples);
    }
    Time answer(bool (CBallTrajectory::*query)(Time, Time*) const, Time t)
    {
        Time out{-1};
        EXPECT_TRUE((ring.get()->*query)(t, &out)) << "no answer at " << t.microseconds;
        return out;
    }
    Ring ring = makeRing(32);
};

TEST_F(BouncingRing, BounceDescentAndRoll)
{
    EXPECT_EQ(answer(&CBallTrajectory::nextBounceTime, ms(0)).microseconds, 800000);
    EXPECT_EQ(answer(&CBallTrajectory::nextBounceTime, ms(850)).microseconds, 1200000);
    vec2 p;
    ASSERT_TRUE(ring->nextBouncePos(ms(0), &p));
    EXPECT_FLOAT_EQ(p.x, 0.8f);
    EXPECT_FLOAT_EQ(p.y, 8.0f);
    Time t;
    // The rise after the bounce lies beyond a limit of 800 ms.
    EXPECT_FALSE(ring->findNextBounceAfter(ms(0), ms(800), &t));
    ASSERT_TRUE(ring->findNextBounceAfter(ms(0), ms(900), &t));
    EXPECT_EQ(t.microseconds, 800000);
    ASSERT_TRUE(ring->nextBouncePositionBefore(ms(0), ms(900), &p));
    EXPECT_FLOAT_EQ(p.y, 8.0f);
    // After the last hop the ball only rolls: no bounce.
    EXPECT_FALSE(ring->nextBounceTime(ms(1250), &t));

    EXPECT_EQ(answer(&CBallTrajectory::nextDescent, ms(0)).microseconds, 300000);
    EXPECT_EQ(answer(&CBallTrajectory::nextDescent, ms(850)).microseconds, 1000000);
    // Already falling: the sample after, never before the time asked.
    EXPECT_EQ(answer(&CBallTrajectory::nextDescent, ms(350)).microseconds, 400000);
    EXPECT_FALSE(ring->nextDescent(ms(1450), &t));

    EXPECT_EQ(answer(&CBallTrajectory::rollTime, ms(0)).microseconds, 1400000);
    EXPECT_FALSE(ring->rollTime(ms(1500), &t));
}

TEST_F(BouncingRing, ClosestTimesAndCrossings)
{
    Time t;
    ASSERT_TRUE(ring->closestTimeToPoint(ms(0), ms(1600), vec3(0.52f, 1.4f, 5.1f), &t));
    EXPECT_EQ(t.microseconds, 500000);
    // The newest sample is never a candidate.
    ASSERT_TRUE(ring->closestTimeToPoint(ms(0), ms(1600), vec3(1.6f, 0.036f, 16.0f), &t));
    EXPECT_EQ(t.microseconds, 1500000);

    // The ground line z = 5.5 is crossed halfway from 500 to 600 ms.
    ASSERT_TRUE(ring->closestTimeToLine(ms(0), ms(1600), vec2(0.0f, 5.5f), vec2(0.0f, 1.0f), &t));
    EXPECT_NEAR(double(t.microseconds), 550000.0, 2.0);
    // A line never crossed: the nearest sample.
    ASSERT_TRUE(ring->closestTimeToLine(ms(0), ms(1600), vec2(0.0f, 30.0f), vec2(0.0f, 1.0f), &t));
    EXPECT_EQ(t.microseconds, 1500000);

    // The plane y = 1.2: up through it at 40 ms, down through it at 560 ms.
    ASSERT_TRUE(ring->timeCrossedPlane(ms(0), ms(1600), vec3(0, 1.2f, 0), vec3(0, 1, 0), &t));
    EXPECT_NEAR(double(t.microseconds), 40000.0, 2.0);
    ASSERT_TRUE(ring->timeCrossedPlane(ms(350), ms(1600), vec3(0, 1.2f, 0), vec3(0, 1, 0), &t));
    EXPECT_NEAR(double(t.microseconds), 560000.0, 2.0);
    EXPECT_FALSE(ring->timeCrossedPlane(ms(0), ms(1600), vec3(0, 5.0f, 0), vec3(0, 1, 0), &t));
}

TEST_F(BouncingRing, HeightWindows)
{
    CHeightWindow w[4];
    int32_t count = 0;
    EXPECT_EQ(ring->findHeightWindows(ms(0), ms(1600), 0.5f, 1.6f, w, 4, &count), CBallTrajectory::kBelow);
    ASSERT_EQ(count, 3);
    const double expected[3][2] = {{0.0, 133333.0}, {466667.0, 671429.0}, {950000.0, 1050000.0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(double(w[i].enter.microseconds), expected[i][0], 3.0) << i;
        EXPECT_NEAR(double(w[i].leave.microseconds), expected[i][1], 3.0) << i;
    }

    // A narrow band crossed between two samples, below to above and back.
    EXPECT_EQ(ring->findHeightWindows(ms(0), ms(1600), 1.2f, 1.3f, w, 4, &count), CBallTrajectory::kBelow);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(double(w[0].enter.microseconds), 40000.0, 3.0);
    EXPECT_NEAR(double(w[0].leave.microseconds), 60000.0, 3.0);
    EXPECT_NEAR(double(w[1].enter.microseconds), 540000.0, 3.0);
    EXPECT_NEAR(double(w[1].leave.microseconds), 560000.0, 3.0);

    // Pairs beyond the capacity are dropped.
    EXPECT_EQ(ring->findHeightWindows(ms(0), ms(1600), 1.2f, 1.3f, w, 1, &count), CBallTrajectory::kBelow);
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(double(w[0].enter.microseconds), 40000.0, 3.0);

    // A walk ending inside closes at its last sample.
    EXPECT_EQ(ring->findHeightWindows(ms(0), ms(550), 0.5f, 1.6f, w, 4, &count), CBallTrajectory::kInside);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(w[1].leave.microseconds, 600000);

    Ring empty = makeRing(4);
    EXPECT_EQ(empty->findHeightWindows(ms(0), ms(10), 0.0f, 1.0f, w, 4, &count), CBallTrajectory::kNoClass);
    EXPECT_EQ(count, 0);
}

TEST_F(BouncingRing, CursorWalk)
{
    CBallTrajectoryCursor c;
    ring->initCursor(&c, ms(50));
    ASSERT_TRUE(c.valid);
    CBallTrajectory::advanceCursor(&c, ms(150));
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.lower, 1);
    EXPECT_EQ(c.upper, 2);
    EXPECT_FLOAT_EQ(c.fraction, 0.5f);
    Time t;
    ASSERT_TRUE(CBallTrajectory::cursorTime(c, &t));
    EXPECT_EQ(t.microseconds, 150000);
    const vec3 p = CBallTrajectory::cursorPosition(c);
    EXPECT_FLOAT_EQ(p.x, 0.15f);
    EXPECT_FLOAT_EQ(p.y, 1.65f);
    EXPECT_FLOAT_EQ(p.z, 1.5f);
    const vec2 v = CBallTrajectory::cursorGroundVelocity(c);
    EXPECT_NEAR(v.x, 1.0f, 1e-4f);
    EXPECT_NEAR(v.y, 10.0f, 1e-3f);
    // Several samples at once.
    CBallTrajectory::advanceCursor(&c, ms(1010));
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.upper, 11);
    // Not forward: invalid, the time kept.
    CBallTrajectory::advanceCursor(&c, ms(1010));
    EXPECT_FALSE(c.valid);
    EXPECT_FALSE(CBallTrajectory::cursorTime(c, &t));
    EXPECT_EQ(c.time.microseconds, 1010000);
    // An invalid cursor only stores the time.
    CBallTrajectory::advanceCursor(&c, ms(1200));
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.time.microseconds, 1200000);
    // Walking past the newest sample ends the walk.
    ring->initCursor(&c, ms(1550));
    ASSERT_TRUE(c.valid);
    CBallTrajectory::advanceCursor(&c, ms(1700));
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.time.microseconds, 1700000);
}

// A ring of capacity 8 holding samples k = first .. first + count - 1 at
// k * 100 ms, x = k, appended from 0 so that the oldest slots were rewritten.
Ring wrappedRing(int32_t first, int32_t count)
{
    Ring r = makeRing(8);
    for (int32_t k = 0; k < first + count; ++k) {
        // Room for the next sample: the newest 8 fit.
        r->dropSamplesBefore(ms(int64_t(k - 7) * 100));
        EXPECT_TRUE(r->appendSample(ms(int64_t(k) * 100), vec3(float(k), 1.0f, 2.0f * float(k)), quat::identity(),
                                    CGuid(7), 0));
    }
    r->publishPendingSample();
    r->dropSamplesBefore(ms(int64_t(first) * 100));
    return r;
}

TEST(TrajectorySearch, IndexForTimeMatchesAScanForEveryCountAndWrap)
{
    for (int32_t first = 0; first < 12; ++first) {
        for (int32_t count = 1; count <= 8; ++count) {
            Ring r = wrappedRing(first, count);
            ASSERT_EQ(r->tailIndex(), first);
            ASSERT_EQ(r->sampleCount(), count);
            for (int64_t m = int64_t(first) * 100 - 150; m <= int64_t(first + count) * 100 + 50; m += 25) {
                // The last sample at or before the time; the tail before it.
                int32_t expected = first;
                for (int32_t k = first; k < first + count; ++k)
                    if (int64_t(k) * 100 <= m)
                        expected = k;
                EXPECT_EQ(r->indexForTime(ms(m)), expected) << "first " << first << " count " << count << " at " << m;
            }
        }
    }
}

TEST(TrajectoryCursorDrops, AKeptCursorAnswersFromItsSamplesAfterTheyWereRewritten)
{
    Ring r = wrappedRing(0, 8);
    CBallTrajectoryCursor c;
    r->initCursor(&c, ms(150));
    ASSERT_TRUE(c.valid);
    const vec3 before = CBallTrajectory::cursorPosition(c);
    const vec2 velocityBefore = CBallTrajectory::cursorGroundVelocity(c);
    EXPECT_FLOAT_EQ(before.x, 1.5f);
    EXPECT_FLOAT_EQ(before.z, 3.0f);
    EXPECT_NEAR(velocityBefore.x, 10.0f, 1e-4f);
    EXPECT_NEAR(velocityBefore.y, 20.0f, 1e-4f);
    // The writer moves on: samples 0 to 2 go, and the slots of 0 and 1 take
    // the samples at 900 and 1000 ms.
    r->dropSamplesBefore(ms(300));
    ASSERT_TRUE(r->appendSample(ms(900), vec3(9.0f, 1.0f, 18.0f), quat::identity(), CGuid(7), 0));
    ASSERT_TRUE(r->appendSample(ms(1000), vec3(10.0f, 1.0f, 20.0f), quat::identity(), CGuid(7), 0));
    r->publishPendingSample();
    const vec3 after = CBallTrajectory::cursorPosition(c);
    const vec2 velocityAfter = CBallTrajectory::cursorGroundVelocity(c);
    EXPECT_FLOAT_EQ(after.x, before.x);
    EXPECT_FLOAT_EQ(after.y, before.y);
    EXPECT_FLOAT_EQ(after.z, before.z);
    EXPECT_FLOAT_EQ(velocityAfter.x, velocityBefore.x);
    EXPECT_FLOAT_EQ(velocityAfter.y, velocityBefore.y);
}

TEST(TrajectoryCursorDrops, AWalkWhoseSamplesWereDroppedNeverReadsTheirSlots)
{
    struct Row {
        int64_t toMs;
        bool valid;
        int32_t lower;
        int32_t upper;
        float x; // the cursor's position
    };
    // Samples 0 to 4 were dropped and their slots rewritten with 8 to 12:
    // a walk from sample 0 continues among the held samples 5 to 12.
    const Row rows[] = {
        {450, false, 0, 0, 0.0f}, // before the oldest held sample
        {500, true, 5, 6, 5.0f},  // exactly at it
        {550, true, 5, 6, 5.5f},
        {1250, false, 0, 0, 0.0f}, // past the newest
    };
    for (const Row& row : rows) {
        Ring r = wrappedRing(0, 8);
        CBallTrajectoryCursor c;
        r->initCursor(&c, ms(50));
        ASSERT_TRUE(c.valid);
        r->dropSamplesBefore(ms(500));
        for (int32_t k = 8; k <= 12; ++k)
            ASSERT_TRUE(r->appendSample(ms(int64_t(k) * 100), vec3(float(k), 1.0f, 0.0f), quat::identity(), CGuid(7), 0));
        r->publishPendingSample();
        CBallTrajectory::advanceCursor(&c, ms(row.toMs));
        EXPECT_EQ(c.valid, row.valid) << row.toMs;
        EXPECT_EQ(c.time.microseconds, row.toMs * 1000);
        if (!row.valid)
            continue;
        EXPECT_EQ(c.lower, row.lower) << row.toMs;
        EXPECT_EQ(c.upper, row.upper) << row.toMs;
        EXPECT_FLOAT_EQ(CBallTrajectory::cursorPosition(c).x, row.x) << row.toMs;
    }
}

TEST_F(BouncingRing, CopyNeedsEqualCapacities)
{
    Ring same = makeRing(32);
    ASSERT_TRUE(same->copy(*ring));
    EXPECT_EQ(same->sampleCount(), kSamples);
    Time t;
    ASSERT_TRUE(same->nextBounceTime(ms(0), &t));
    EXPECT_EQ(t.microseconds, 800000);
    Ring other = makeRing(16);
    EXPECT_FALSE(other->copy(*ring));
    EXPECT_TRUE(other->isEmpty());
}

} // namespace
