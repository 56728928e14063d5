#pragma once
// The fielding tests' world: a ground with a boundary ellipse, and a driven
// ball that bounces twice, crosses the boundary in the air after its second
// bounce and rolls out, sampled into a high- and a low-resolution trajectory
// ring the test owns. Everything is built from closed-form arcs, so every
// test and benchmark sees the same bits.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/core/jobs/paJob.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/paBallKnowledgeJob.h"
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/rules/format/CRuleDict.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/sim/ids/CGuid.h"
#include "tests/game/physics/trajectory_ring.h"
#include "tests/support/fetch_padded.h"

#include <cmath>
#include <cstdint>

namespace fieldingtest {

constexpr float kPitchLength = 20.12f;
// The rope: an ellipse about the pitch centre, wider along the pitch.
constexpr float kBoundaryRadiusX = 60.0f;
constexpr float kBoundaryRadiusZ = 65.0f;

inline CBoundaryConfig makeGround()
{
    CBoundaryConfig ground;
    ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), kBoundaryRadiusX, kBoundaryRadiusZ);
    ground.fenceLine = CEllipse(vec2(0.0f, 0.0f), kBoundaryRadiusX + 4.0f, kBoundaryRadiusZ + 4.0f);
    ground.pitchLength = kPitchLength;
    ground.pitchWidth = 3.05f;
    ground.creaseLength = 1.22f;
    ground.closeInfieldDistance = 15.0f;
    ground.infieldDistance = 27.43f;
    ground.outfieldDistance = 45.0f;
    ground.stumpRadius = 0.02f;
    ground.stumpWidth = 0.115f;
    ground.stumpHeight = 0.71f;
    ground.bailRadius = 0.01f;
    return ground;
}

// The path's thresholds: a node every metre or tenth of a second, chest
// height from 0.5 to 1.8 m.
inline CBallKnowledgeConfig makePathConfig()
{
    CBallKnowledgeConfig c;
    c.minimumDistancePerPathNode = 1.0f;
    c.maximumTimePerPathNode = 0.1f;
    c.stationaryThreshold = 0.1f;
    c.verySlowThreshold = 1.0f;
    c.veryFastThreshold = 20.0f;
    c.stationaryTime = 0.5f;
    c.heldTime = 0.25f;
    c.minReachHeight = 2.5f;
    c.minChestHeight = 0.5f;
    c.maxChestHeight = 1.8f;
    c.interceptStrafeDistance = 3.0f;
    return c;
}

// The drive: struck at the striker's end at kDriveStart, from (0, 1, 9) at
// (30, 6, -4) m/s; each bounce halves the rise and keeps 0.8 of the ground
// speed; the third landing turns into a roll that loses 3 m/s each second.
struct DriveArc {
    double start;   // seconds after the stroke
    double x, y, z; // where the arc begins
    double vx, vy, vz;
};

constexpr double kGravity = 9.81;
constexpr double kRollDeceleration = 3.0;
constexpr Time kDriveStart{10000000};
// How long the rings cover, in seconds after the stroke.
constexpr double kDriveSpan = 2.56;
const CGuid kDriveDisposal(0x00A1B2C300000001ull);

// The three arcs and where the roll begins.
struct Drive {
    DriveArc arcs[3];
    DriveArc roll;
    double bounceTimes[2];
};

inline Drive makeDrive()
{
    Drive d{};
    DriveArc arc{0.0, 0.0, 1.0, 9.0, 30.0, 6.0, -4.0};
    for (int i = 0; i < 3; ++i) {
        d.arcs[i] = arc;
        // y + vy t - g t^2 / 2 = 0
        const double flight = (arc.vy + std::sqrt(arc.vy * arc.vy + 2.0 * kGravity * arc.y)) / kGravity;
        const double landing = arc.start + flight;
        const double fall = arc.vy - kGravity * flight;
        if (i < 2)
            d.bounceTimes[i] = landing;
        const double keep = i < 2 ? 0.8 : 1.0;
        arc = DriveArc{landing, arc.x + arc.vx * flight, 0.0, arc.z + arc.vz * flight, arc.vx * keep,
                       i < 2 ? -0.5 * fall : 0.0, arc.vz * keep};
    }
    d.roll = arc;
    return d;
}

// The ball's position s seconds after the stroke.
inline vec3 drivePosition(const Drive& d, double s)
{
    if (s < d.roll.start) {
        int i = 2;
        while (i > 0 && s < d.arcs[i].start)
            --i;
        const DriveArc& a = d.arcs[i];
        const double t = s - a.start;
        return vec3(float(a.x + a.vx * t), float(a.y + a.vy * t - 0.5 * kGravity * t * t), float(a.z + a.vz * t));
    }
    const DriveArc& r = d.roll;
    const double speed = std::sqrt(r.vx * r.vx + r.vz * r.vz);
    double t = s - r.start;
    if (t > speed / kRollDeceleration)
        t = speed / kRollDeceleration;
    const double along = speed * t - 0.5 * kRollDeceleration * t * t;
    return vec3(float(r.x + r.vx / speed * along), 0.0f, float(r.z + r.vz / speed * along));
}

// A ring of `capacity` slots holding `samples` evenly spaced samples of the
// drive over kDriveSpan, all published.
inline Ring makeDriveRing(int32_t capacity, int32_t samples)
{
    Ring ring(CBallTrajectory::create(capacity));
    ring->reset(-float(kGravity));
    const Drive d = makeDrive();
    for (int32_t i = 0; i < samples; ++i) {
        const double s = kDriveSpan * double(i) / double(samples - 1);
        const uint32_t flags = s >= d.bounceTimes[0] ? CBallTrajectory::FLAG_HAS_BOUNCED : 0u;
        ring->appendSample(Time{kDriveStart.microseconds + int64_t(s * 1e6)}, drivePosition(d, s), quat::identity(),
                           kDriveDisposal, flags);
    }
    ring->publishPendingSample();
    return ring;
}

constexpr int32_t kHighResCapacity = 256;
constexpr int32_t kLowResCapacity = 64;

// The drive at both resolutions; the high-resolution ring full unless
// `highResSamples` says fewer.
struct DriveRings {
    Ring highRes;
    Ring lowRes;
};

inline DriveRings makeDriveRings(int32_t highResSamples = kHighResCapacity)
{
    return DriveRings{makeDriveRing(kHighResCapacity, highResSamples), makeDriveRing(kLowResCapacity, kLowResCapacity)};
}

// When the drive is s seconds old.
inline Time driveTime(double s) { return Time{kDriveStart.microseconds + int64_t(s * 1e6)}; }

// The records of the ball's two jobs at one moment of the drive, bound in
// the kernels' orders.
struct BallJobRecords {
    CBallKnowledgeConfig config = makePathConfig();
    tvtest::FetchPadded<CBoundaryConfig> ground = makeGround();
    CTimeKnowledge clock;
    CBallInfo ball;
    CRuleDict rules;
    CBallTrajectoryKnowledge rings;
    CPhysicsState physics;
    CBallKnowledge previousPath;
    CBallKnowledge path;
    CBallStumpKnowledge stumps;

    BallJobRecords()
    {
        ball.disposalId = kDriveDisposal;
        rules.set("strikerEnd", CRuleValue::number(1));
        rings.isValid = 1;
        rings.isLowResValid = 1;
    }
    // The clock and the ball s seconds into the drive.
    void at(const Drive& drive, double s)
    {
        clock.time = driveTime(s);
        const vec3 p = drivePosition(drive, s);
        ball.position = vec2(p.x, p.z);
        ball.height = p.y;
        physics.ballState.bounceCount = s > drive.bounceTimes[1] ? 2 : s > drive.bounceTimes[0] ? 1 : 0;
    }
    // The path job reads the previous path from the output itself, or from
    // a record apart.
    void bind(const CBallTrajectory& high, const CBallTrajectory& low, CJob* pathJob, CJob* stumpJob, bool inPlace)
    {
        pathJob->setType(&g_ballKnowledgeJobType);
        pathJob->addInput(&config, CBallKnowledgeConfig::kFetchSize);
        pathJob->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        pathJob->addInput(&clock, CTimeKnowledge::kFetchSize);
        pathJob->addInput(&ball, CBallInfo::kFetchSize);
        pathJob->addInput(&rules, CRuleDict::kFetchSize);
        pathJob->addInput(&rings, CBallTrajectoryKnowledge::kFetchSize);
        pathJob->addInput(const_cast<CBallTrajectory*>(&high), high.getFetchSize());
        pathJob->addInput(const_cast<CBallTrajectory*>(&low), low.getFetchSize());
        pathJob->addInput(&physics, CPhysicsState::kFetchSize);
        pathJob->addInput(inPlace ? &path : &previousPath, CBallKnowledge::kFetchSize);
        pathJob->addOutput(&path, CBallKnowledge::kFetchSize);
        stumpJob->setType(&g_ballStumpKnowledgeJobType);
        stumpJob->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        stumpJob->addInput(&clock, CTimeKnowledge::kFetchSize);
        stumpJob->addInput(&rules, CRuleDict::kFetchSize);
        stumpJob->addInput(&ball, CBallInfo::kFetchSize);
        stumpJob->addInput(&rings, CBallTrajectoryKnowledge::kFetchSize);
        stumpJob->addInput(const_cast<CBallTrajectory*>(&high), high.getFetchSize());
        stumpJob->addInput(&stumps, CBallStumpKnowledge::kFetchSize);
        stumpJob->addOutput(&stumps, CBallStumpKnowledge::kFetchSize);
    }
};

// Hand-built paths for the per-fielder jobs, starting at `start`.
//
// A straight ground ball along +x on z = 0: a node every metre from x = 0,
// 0.1 s apart (10 m/s), at pick-up height, all within the field. The three
// fielders of kGroundBallFielders stand beside it.
constexpr int32_t kGroundBallNodes = 20;
inline const vec2 kGroundBallFielders[3] = {vec2(5.0f, 3.0f), vec2(10.0f, -4.0f), vec2(15.0f, 0.0f)};

inline CBallKnowledge makeGroundBallPath(Time start, int32_t nodes = kGroundBallNodes)
{
    CBallKnowledge path;
    path.disposalId = kDriveDisposal;
    path.isHighAccuracy = 1;
    for (int32_t i = 0; i < nodes; ++i) {
        CBallPathNode node;
        node.position = vec3(float(i), 0.0f, 0.0f);
        node.time = Time{start.microseconds + int64_t(i) * 100000};
        node.flags = ballPathBit(kBallPathNode_HeightPickup);
        path.pushNode(node);
    }
    path.currentToBoundarySegment.startIndex = 0;
    path.currentToBoundarySegment.endIndex = nodes - 1;
    return path;
}

// A lofted ball along +z from (0, 1, 0): twelve nodes 0.1 s and 1.5 m apart
// in its initial arc (rising through chest to reach height and falling back
// to pick-up height), bouncing at node 11, then eight more on the ground.
// Heights: pick-up up to 0.5 m, chest to 1.8 m, reach above.
constexpr int32_t kLoftedBallNodes = 20;
constexpr int32_t kLoftedBallBounce = 11;

inline CBallKnowledge makeLoftedBallPath(Time start)
{
    CBallKnowledge path;
    path.disposalId = kDriveDisposal;
    for (int32_t i = 0; i < kLoftedBallNodes; ++i) {
        const float t = float(i) * 0.1f;
        const float y = i < kLoftedBallBounce ? 1.0f + 5.0f * t - 4.905f * t * t : 0.0f;
        CBallPathNode node;
        node.position = vec3(0.0f, y < 0.0f ? 0.0f : y, 1.5f * float(i));
        node.time = Time{start.microseconds + int64_t(i) * 100000};
        const CBallPathNodeFlags height =
            node.position.y > 1.8f ? kBallPathNode_HeightReach
            : node.position.y > 0.5f ? kBallPathNode_HeightChest : kBallPathNode_HeightPickup;
        node.flags = ballPathBit(height);
        if (i <= kLoftedBallBounce)
            node.flags |= ballPathBit(kBallPathNode_InitialArc);
        path.pushNode(node);
    }
    path.initialArcSegment.startIndex = 0;
    path.initialArcSegment.endIndex = kLoftedBallBounce;
    path.currentToBoundarySegment.startIndex = 0;
    path.currentToBoundarySegment.endIndex = kLoftedBallNodes - 1;
    return path;
}

} // namespace fieldingtest
