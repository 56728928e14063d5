#pragma once
// The two prediction jobs' records over the reach world (reach_world.h):
// the throw speeds, every fielder's arm, the stump knowledge whose ring the
// return job fills, the clean-hit flag, a trajectory ring whose first bounce
// lands where a test puts it, and binders in the kernels' orders.
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/returns/CScorePredictionKnowledge.h"
#include "game/fielding/returns/paReturnPredictionJobs.h"
#include "tests/game/fielding/reach_world.h"
#include "tests/game/fielding/returns_world.h"
#include "tests/support/fetch_padded.h"

namespace fieldingtest {

// A ball struck from the pitch centre at height 1 that first lands at
// `landing` two seconds later and bounces on, sampled 64 times over 3 s.
inline Ring makeBounceRing(vec2 landing, Time start = kDriveStart)
{
    Ring ring(CBallTrajectory::create(64));
    ring->reset(-float(kGravity));
    const double flight = 2.0;
    const double vy = (0.5 * kGravity * flight * flight - 1.0) / flight;
    for (int32_t i = 0; i < 64; ++i) {
        const double s = 3.0 * double(i) / 63.0;
        const double along = s / flight;
        double y;
        if (s <= flight) {
            y = 1.0 + vy * s - 0.5 * kGravity * s * s;
        } else {
            const double t = s - flight;
            y = 0.4 * vy * t - 0.5 * kGravity * t * t;
            if (y < 0.0)
                y = 0.0;
        }
        ring->appendSample(Time{start.microseconds + int64_t(s * 1e6)},
                           vec3(float(landing.x * along), float(y), float(landing.y * along)), quat::identity(),
                           kDriveDisposal, s > flight ? CBallTrajectory::FLAG_HAS_BOUNCED : 0u);
    }
    ring->publishPendingSample();
    return ring;
}

// The reach world is a virtual base (as for RolesWorld).
struct ReturnsWorld : virtual ReachWorld {
    CThrowConfig throws = makeThrowConfig();
    CBallStumpKnowledge stumps;
    tvtest::FetchPadded<CCleanHitInfo> clean;
    tvtest::FetchPadded<CScorePredictionKnowledge> previousScore;
    tvtest::FetchPadded<CScorePredictionKnowledge> score;
    AlignedBytes anyBytes{16};

    explicit ReturnsWorld(int32_t perSide = 11) : ReachWorld(perSide)
    {
        for (int32_t i = 0; i < everyone.count; ++i)
            derived.find(everyone.ids[i])->arm_speed = 0.8f + 0.02f * float(i);
        clean.cleanHit = true;
        rules->set("battingActive", CRuleValue::boolean(true));
    }

    void bindScore(CJob* job, CBallTrajectory& ring)
    {
        job->setType(&g_scorePredictionJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&clean, paFetchSizeOf<CCleanHitInfo>());
        job->addInput(&ring, int32_t(ring.getFetchSize()));
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&selection, CFielderSelectionKnowledge::kFetchSize);
        job->addInput(&previousScore, paFetchSizeOf<CScorePredictionKnowledge>());
        job->addOutput(&score, paFetchSizeOf<CScorePredictionKnowledge>());
    }
    // The stump knowledge is updated in place.
    void bindReturn(CJob* job)
    {
        job->setType(&g_ballReturnKnowledgeJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&throws, CThrowConfig::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(derived.pool, derived.size());
        job->addInput(positions.pool, positions.size());
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(anyBytes.data(), 16);
        job->addInput(&stumps, CBallStumpKnowledge::kFetchSize);
        job->addInput(teamWaits.pair, teamWaits.size());
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(collects.pool, collects.size());
        job->addInput(committed.pool, committed.size());
        job->addOutput(&stumps, CBallStumpKnowledge::kFetchSize);
    }
    // Both jobs on this thread.
    void runReturn() { run([&](CJob* j) { bindReturn(j); }); }
    void runScore(CBallTrajectory& ring) { run([&](CJob* j) { bindScore(j, ring); }); }
    // The number of return-time entries in the ring.
    int32_t returnEntries() const
    {
        int32_t n = 0;
        for (int32_t s = stumps.nextReturnSlot(-1); s >= 0; s = stumps.nextReturnSlot(s))
            n += stumps.returnTimes[s].made.microseconds != -1 ? 1 : 0;
        return n;
    }
};

} // namespace fieldingtest
