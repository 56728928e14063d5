#pragma once
// The fielder ball prediction job's records: the reach world's fielders
// (side 0 fielding, all far behind the bowler unless a test moves them),
// the throw speeds, each fielder's position (LongOff), one strike whose
// direction is chosen, and rings of the drive or of a ball at the stumps.
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/batting/paFielderBallPredictionJob.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "tests/game/fielding/reach_world.h"

#include <memory>

namespace fieldingtest {

inline constexpr float kNever = 3.4028235e38f;

// A ring of `samples` samples of the drive from the stroke to `span` seconds.
inline Ring drivePart(double span, int32_t samples = 64)
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(-9.81f);
    const Drive d = makeDrive();
    for (int32_t i = 0; i < samples; ++i) {
        const double s = span * double(i) / double(samples - 1);
        ring->appendSample(driveTime(s), drivePosition(d, s), quat::identity(),
                           kDriveDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

// A straight ball at 0.3 m along the pitch from z = 0 to z = 12, drifting
// from x = 1 to x = 0 at the +z stumps.
inline Ring towardStumps()
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(0.0f);
    for (int32_t i = 0; i < 61; ++i) {
        const float z = 12.0f * float(i) / 60.0f;
        const float x = (kPitchLength * 0.5f - z) * 0.1f;
        ring->appendSample(driveTime(0.01 * i), vec3(x, 0.3f, z), quat::identity(),
                           kDriveDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

struct PredictionWorld : ReachWorld {
    CBallKnowledgeConfig pathConfig = makePathConfig();
    CThrowConfig throws;
    CapabilityPool<CPlayerFieldingPosition> places;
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
    // Strikes 1 to n - 1 like the first (n at most 32).
    void addStrikes(int32_t n)
    {
        while (batting->strikes.size() < n)
            batting->strikes.push(batting->strikes.entries[0]);
    }
    void run(paJobWord index = 0)
    {
        runCapabilityKernel(g_fielderBallPredictionJobType, [&](CJob* job) { bind(job, index); });
    }
    void bind(CJob* job, paJobWord index, const void* target = nullptr, int32_t battingSize = CBattingKnowledge::kFetchSize,
              CBallTrajectory* strikeRing = nullptr)
    {
        {
            job->addParam(index);
            job->addParam(reinterpret_cast<paJobWord>(target ? target : batting.get()));
            job->addInput(&clock, CTimeKnowledge::kFetchSize);
            job->addInput(&pathConfig, CBallKnowledgeConfig::kFetchSize);
            job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
            job->addInput(&throws, CThrowConfig::kFetchSize);
            job->addInput(rules, CRuleDict::kFetchSize);
            CBallTrajectory* r = strikeRing ? strikeRing : ring.get();
            job->addInput(r, r->getFetchSize());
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

} // namespace fieldingtest
