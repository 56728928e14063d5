// The capability kernels: movement attributes, running knowledge per batter
// and for the side, and the times to the stumps, each against its
// computation called directly; the bad buffers a native push stops on.
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/paMovementAttributesUpdate.h"
#include "game/fielding/capability/paRunningKnowledge.h"
#include "tests/game/fielding/capability_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using fieldingtest::CapabilityWorld;
using fieldingtest::runCapabilityKernel;
namespace Q = paMovementQuantities;

// Factors of exactly 0 and 1 make each result one end of its range, so the test can compare floats
// for equality. Players 0 and 30 have the two factors swapped, so a quantity that followed the
// wrong attribute would show up at the opposite end.
TEST(MovementAttributesJob, LerpsBetweenTheRangesByAccelerationAndAgility)
{
    CapabilityWorld w;
    // Player 0 has acceleration 0 and agility 1; player 30 the other way round.
    w.derived.find(0)->sprint_speed = 7.123457f;
    // bindMovement gives the movement pool as both the previous input and the output, so the
    // results replace the synthetic player's attributes in w.movement.
    runCapabilityKernel(g_playerMovementAttributesUpdateJobType, [&](CJob* job) { w.bindMovement(job); });
    const CMovementAttributes& slow = *w.movement.find(0);
    const CMovementAttributes& quick = *w.movement.find(30);
    for (int32_t k = 0; k < Q::kCount; ++k) {
        // The world sets range k to (1 + k, 2 + 3k). For k = 2 that is (3, 8): if the quantity
        // follows agility, player 0 gets 8 and player 30 gets 3, and the other way round if it
        // follows acceleration.
        const vec2 range = w.ranges->ranges[k];
        const bool byAgility = Q::kSecondFactor[k];
        EXPECT_EQ(slow.values[k], byAgility ? range.y : range.x) << Q::kNames[k];
        EXPECT_EQ(quick.values[k], byAgility ? range.x : range.y) << Q::kNames[k];
    }
    EXPECT_FALSE(Q::kSecondFactor[Q::kStartFacePlayrate]) << "start_face_playrate follows acceleration";
    EXPECT_TRUE(Q::kSecondFactor[Q::kStopPlayrate]) << "stop_playrate follows agility";
    EXPECT_TRUE(Q::kSecondFactor[Q::kStrafeSpeed] && !Q::kSecondFactor[Q::kStrafeDecelerationLowspeed]);
    EXPECT_EQ(memcmp(&slow.maxSpeed, &w.derived.find(0)->sprint_speed, sizeof(float)), 0) << "bit for bit";
}

TEST(MovementAttributesJob, SkipsAPlayerMissingFromAPoolAndCopiesThePreviousPool)
{
    CapabilityWorld w;
    // Player 5 leaves the current attributes only. He stays in the side list and in the derived
    // and movement pools, so the missing record is the one reason to skip him.
    w.current.pool->removeAt(5, w.current.pool->positionOf(5));
    const CMovementAttributes before = *w.movement.find(5);
    fieldingtest::CapabilityPool<CMovementAttributes> out;
    // The output is redirected after binding to a separate pool, while the previous records stay
    // in w.movement. A value found in out must therefore have been written by this run.
    runCapabilityKernel(g_playerMovementAttributesUpdateJobType, [&](CJob* job) {
        w.bindMovement(job);
        job->outputs[0].data = out.pool;
    });
    EXPECT_EQ(memcmp(out.find(5), &before, sizeof before), 0) << "copied over, not computed";
    CMovementAttributes expected;
    // Player 6 still has all his records, so he must be computed as usual: acceleration 6/21,
    // agility 15/21, sprint speed 7.78.
    updateMovementAttributes(w.current.find(6)->values[kAttribute_acceleration],
                             w.current.find(6)->values[kAttribute_agility], w.derived.find(6)->sprint_speed, w.ranges,
                             &expected);
    EXPECT_EQ(memcmp(out.find(6), &expected, sizeof expected), 0);
}

TEST(MovementAttributesJobDeathTest, ABadBufferStopsANativePush)
{
    CapabilityWorld w;
    CJob job;
    job.reset();
    job.setType(&g_playerMovementAttributesUpdateJobType);
    w.bindMovement(&job);
    // Input 3 is the ranges record in bindMovement's order. Its plain sizeof is 248 bytes, short
    // of the padded fetch size of 256 that the kernel insists on.
    job.inputs[3].size = int32_t(sizeof(CMovementRangesConfig));
    EXPECT_DEATH(job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount),
                 "the movement ranges has 248 bytes where its fetch size is 256");
}

// One job runs per list index, then the team job, which reads the pool those jobs filled. Each
// result is compared byte for byte with a direct call on the same records.
TEST(RunningKnowledgeJobs, MatchTheComputationsCalledDirectly)
{
    CapabilityWorld w;
    for (int32_t i = 0; i < w.everyone.count + 2; ++i) // two indices beyond the list do nothing
        runCapabilityKernel(g_runningKnowledgeJobType, [&](CJob* job) { w.bindRunning(job, i); });
    runCapabilityKernel(g_teamRunningKnowledgeJobType, [&](CJob* job) { w.bindTeam(job); });
    // These are the striker, the non-striker and a fielder who is neither, so both the computed
    // and the cleared record are compared.
    for (uint8_t id : {uint8_t(3), uint8_t(24), uint8_t(7)}) {
        CRunningKnowledge expected;
        computeRunningKnowledge(id, w.boundary, *w.rules, *w.positions.find(id), *w.derived.find(id), w.runners,
                                w.intention, &expected);
        EXPECT_EQ(memcmp(w.running.find(id), &expected, sizeof expected), 0) << int(id);
    }
    EXPECT_EQ(w.running.find(3)->id, 3);
    EXPECT_EQ(w.running.find(7)->id, 0) << "not a batter: cleared";
    // The direct call updates its argument in place, so it starts from the previous team record,
    // the one the job reads as its third input before writing to teamOut.
    CTeamRunningKnowledge expected = w.team;
    computeTeamRunningKnowledge(*w.rules, *w.running.pool, &expected);
    EXPECT_EQ(memcmp(&w.teamOut, &expected, sizeof expected), 0);
    // Two set fields show that the byte comparison above did not merely match two zeroed records.
    EXPECT_TRUE(w.teamOut.strikerEndOutOfCrease && w.teamOut.runsDesired);
}

TEST(TimeToReachStumpsJob, FourSpeedsToBothEnds)
{
    struct Case {
        const char* label;
        double strikerEnd;
        bool active;
        float strikerZ, nonStrikerZ; // 0: untouched
    };
    // The pitch is 20 long, so the stumps stand at z = 10 and z = -10, and the sign of strikerEnd
    // decides which of them is the striker's.
    const Case cases[] = {
        {"striker's end +z", 1, true, 10, -10},
        {"striker's end -z", -1, true, -10, 10},
        {"strikerEnd 0: both at +z", 0, true, 10, 10},
        {"neither side active", 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        CapabilityWorld w;
        w.rules->set("strikerEnd", CRuleValue::number(c.strikerEnd));
        w.rules->set("fieldingActive", CRuleValue::boolean(c.active));
        // The call count runs on across cases, so each case measures the difference from its own
        // start.
        const int64_t callsBefore = timeToReachStumpsCalls();
        for (int32_t i = 0; i < w.everyone.count + 1; ++i)
            runCapabilityKernel(g_timeToReachStumpsJobType, [&](CJob* job) { w.bindStumps(job, i); });
        // Four speeds to two ends make 8 calls a player, 176 for the 22 listed. The extra index
        // past the list must add none, and with fielding inactive no call is made.
        EXPECT_EQ(timeToReachStumpsCalls() - callsBefore, c.active ? 8 * w.everyone.count : 0) << c.label;
        for (uint8_t id : {uint8_t(0), uint8_t(24)}) {
            const CTimeToReachStumpsKnowledge& k = *w.stumps.find(id);
            if (!c.active) {
                EXPECT_EQ(k.strikerEndTimes.x, 0.0f) << c.label;
                EXPECT_EQ(k.nonStrikerEndTimes.w, 0.0f) << c.label;
                continue;
            }
            // The position, velocity, movement attributes and state are the player's own. The
            // configuration, motions and units are the shared synthetic ones, whose bytes the job
            // reads through aligned copies.
            const paTimeToReachPlayer player{w.positions.find(id), w.velocities.find(id), w.movement.find(id),
                                             &w.mover.config, w.states.find(id), w.mover.motions, w.mover.units, 1.0f};
            const CDerivedAttributes& d = *w.derived.find(id);
            const float speeds[4] = {d.walk_speed, d.jog_speed, d.run_speed, d.sprint_speed};
            // The four times are read as an array from x onwards, in the order of speeds above:
            // walk, jog, run, sprint.
            const float* striker = &k.strikerEndTimes.x;
            const float* nonStriker = &k.nonStrikerEndTimes.x;
            for (int32_t s = 0; s < 4; ++s) {
                int32_t counter = 0;
                const vec2 from = player.position->position;
                for (int32_t end = 0; end < 2; ++end) {
                    const vec2 to(0.0f, end == 0 ? c.strikerZ : c.nonStrikerZ);
                    // The direction asked for at the stumps is the straight line there. Player 0
                    // stands at (-11, 30), so for the end at z = 10 the difference is (11, -20)
                    // and the length about 22.8. Neither player tested stands on the stumps, so
                    // the length is never zero here.
                    const vec2 d2(to.x - from.x, to.y - from.y);
                    const float length = std::sqrt(d2.x * d2.x + d2.y * d2.y);
                    const float expected =
                        timeToReachBasic(player, to, vec2(d2.x / length, d2.y / length), speeds[s], &counter);
                    EXPECT_EQ(end == 0 ? striker[s] : nonStriker[s], expected) << c.label << " speed " << s;
                }
            }
            EXPECT_LT(striker[3], striker[0]) << "sprinting beats walking";
        }
    }
}

TEST(TimeToReachStumpsJobDeathTest, ARecordOfTheWrongSizeStopsANativePush)
{
    CapabilityWorld w;
    CJob job;
    job.reset();
    job.setType(&g_timeToReachStumpsJobType);
    w.bindStumps(&job, 0);
    // Input 2 is the movement configuration in bindStumps's order.
    job.inputs[2].size = 164;
    EXPECT_DEATH(job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount),
                 "the movement configuration has 164 bytes where its fetch size is 584");
}

// What a blob's bytes say can change after a push: the kernel then writes
// nothing, and the push check names the fault.
TEST(TimeToReachStumpsJob, ABlobThatFailsItsCheckWritesNothing)
{
    // A case changes the size of one input, one of its bytes, or both; a byte of -1 leaves the
    // contents alone.
    struct Case {
        const char* label;
        int32_t input, sizeChange, byte;
        uint8_t value;
        const char* fault;
    };
    // Inputs 8 and 9 are the motion set and the animation units, in the order bindStumps adds
    // them. Both are blobs whose own bytes state their extent, so they are checked against the
    // size the job gives.
    const Case cases[] = {
        {"a motion set short of its stated size", 8, -4, -1, 0, "the motion set has"},
        {"a unit count beyond the bytes", 9, 0, 4, 0x7f, "the animation units"},
        {"motion records outside the fetched bytes", 8, 0, 8, 0xf0, "the motion set"},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps one case's damaged bytes out of the next, and starts the
        // stumps records at zero.
        CapabilityWorld w;
        CJob job;
        job.reset();
        job.setType(&g_timeToReachStumpsJobType);
        w.bindStumps(&job, 0);
        job.inputs[c.input].size += c.sizeChange;
        if (c.byte >= 0)
            static_cast<uint8_t*>(job.inputs[c.input].data)[c.byte] = c.value;
        paJobFault fault;
        EXPECT_FALSE(job.entry && g_timeToReachStumpsJobType.check(job, &fault)) << c.label;
        EXPECT_NE(std::string(fault.text).find(c.fault), std::string::npos) << c.label << ": " << fault.text;
        // The kernel is called although the check has just refused the job, as would happen if the
        // bytes changed between push and run. It must return without stopping the process, leaving
        // player 0's time at zero.
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        EXPECT_EQ(w.stumps.find(0)->strikerEndTimes.x, 0.0f) << c.label;
    }
}

} // namespace
