#include "game/fielding/ball/paBallKnowledgeJob.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"

#include <cfloat>
#include <cstdint>

namespace {

// A path examines about this many samples however long the ring's span.
constexpr int32_t kSampledNodes = 80;
constexpr float kIndexStepPerSample = 0.0125f;
// The next segment starts this far past a bounce.
constexpr int64_t kAfterBounce = 10000;

// Seconds of the configuration as a time span; a NaN a script stored counts
// as no span rather than reaching the conversion.
Time configSpan(float seconds) { return Time::fromSeconds(seconds == seconds ? double(seconds) : 0.0); }

uint8_t heightBit(float y, const CBallKnowledgeConfig& config)
{
    if (y > config.maxChestHeight)
        return ballPathBit(kBallPathNode_HeightReach);
    if (y > config.minChestHeight)
        return ballPathBit(kBallPathNode_HeightChest);
    return ballPathBit(kBallPathNode_HeightPickup);
}

// The speed flags of the ground velocity at t (VeryFast when the ring gives none).
uint8_t speedFlags(const CBallTrajectory& ring, Time t, const CBallKnowledgeConfig& config)
{
    vec2 v;
    if (!ring.groundVelocityAt(t, &v))
        return ballPathBit(kBallPathNode_VeryFast);
    const float speed = vec2Length(v);
    uint8_t flags = 0;
    if (speed < config.stationaryThreshold)
        flags |= ballPathBit(kBallPathNode_Stationary);
    if (speed < config.verySlowThreshold)
        flags |= ballPathBit(kBallPathNode_VerySlow);
    if (speed > config.veryFastThreshold)
        flags |= ballPathBit(kBallPathNode_VeryFast);
    return flags;
}

// Where the aimed-at stumps stand; the pitch centre for any other value.
vec3 stumpTargetPosition(const CBallInfo& ball, const CBoundaryConfig& ground, const CRuleDict& rules)
{
    const float half = ground.pitchLength * 0.5f;
    const float se = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);
    if (ball.stumpTarget.value == kStump_StrikerEnd)
        return vec3(0.0f, 0.0f, se < 0.0f ? -half : half);
    if (ball.stumpTarget.value == kStump_NonStrikerEnd)
        return vec3(0.0f, 0.0f, se > 0.0f ? -half : half);
    return vec3::Zero();
}

// The nodes from the trajectory; false when no ring is usable.
bool samplePath(const paBallKnowledgeInputs& in, CBallKnowledge* out)
{
    const CBallKnowledgeConfig& config = *in.config;
    const CBallInfo& ball = *in.ball;
    const CBallTrajectory* ring = nullptr;
    bool highAccuracy = false;
    if (in.rings->isValid && in.highRes->isFull()) {
        ring = in.highRes;
        highAccuracy = true;
    } else if (in.rings->isLowResValid) {
        ring = in.lowRes;
    } else {
        return false;
    }
    out->disposalId = ball.disposalId;

    const Time start = Time::max(in.now, ring->tailTime());
    const Time head = ring->headTime();
    bool initialArc = in.bounceCount == 0;
    float step = 1.0f;
    const int32_t spanned = ring->indexForTime(head) - ring->indexForTime(start);
    if (spanned > kSampledNodes)
        step = float(spanned) * kIndexStepPerSample;

    bool headingForStumps = ball.stumpTarget.present != 0;
    int32_t stumpIndex = INT32_MAX;
    if (headingForStumps) {
        const vec3 target = stumpTargetPosition(ball, *in.ground, *in.rules);
        vec3 p = vec3::Zero();
        vec2 v(0.0f, 0.0f);
        ring->pos3At(start, &p);
        ring->groundVelocityAt(start, &v);
        if ((target.x - p.x) * v.x + (target.z - p.z) * v.y >= 0.0f) {
            Time closest;
            if (ring->closestTimeToPoint(start, head, target, &closest))
                stumpIndex = ring->indexForTime(closest);
        } else {
            headingForStumps = false;
        }
    }

    // The segments between bounces; one place stays for the last node.
    const uint8_t onPathBit = ballPathBit(kBallPathNode_OnPathToStumps);
    bool examined = false;
    vec3 lastExamined = vec3::Zero();
    Time segmentStart = start;
    bool found = false;
    do {
        // A bounce never lies before its segment's start in a ring whose
        // times grow; in any other record bound as a ring the walk ends
        // rather than finding the same bounce again.
        Time bounce = head;
        Time next;
        found = ring->findNextBounceAfter(segmentStart, head, &next) && segmentStart < next;
        if (found)
            bounce = next;
        const int32_t i0 = ring->indexForTime(segmentStart);
        const int32_t i1 = ring->indexForTime(bounce);
        vec3 previous(FLT_MAX, FLT_MAX, FLT_MAX);
        Time previousTime = segmentStart;
        // The walk counts from the segment's first index, so that a ring's
        // growing absolute indices never reach float's whole-number limit.
        float offset = 0.0f;
        for (int32_t i = i0; i < i1;) {
            CBallTrajectorySample sample;
            if (ring->readSample(i, &sample)) {
                const vec3 p = sample.position;
                examined = true;
                lastExamined = p;
                if (i == i0 || distance3(p, previous) > config.minimumDistancePerPathNode ||
                    knowledgeSecondsAfter(sample.time, previousTime) > config.maximumTimePerPathNode) {
                    uint8_t flags = speedFlags(*ring, sample.time, config);
                    if (!(flags & ballPathBit(kBallPathNode_VerySlow)) && headingForStumps && i < stumpIndex)
                        flags |= onPathBit;
                    if (initialArc)
                        flags |= ballPathBit(kBallPathNode_InitialArc);
                    flags |= heightBit(p.y, config);
                    if (out->count < CBallKnowledge::kCapacity - 1) {
                        CBallPathNode node;
                        node.position = p;
                        node.time = sample.time;
                        node.flags = flags;
                        out->pushNode(node);
                    }
                    previous = p;
                    previousTime = sample.time;
                }
            }
            offset += step;
            i = i0 + int32_t(offset);
        }
        segmentStart = Time::add(bounce, Time{kAfterBounce});
        initialArc = false;
    } while (found);

    // The last node: where the walk ended, or, when it examined no sample,
    // where the ball is at the start (the ball information's position when
    // the ring has none there either).
    vec3 position = lastExamined;
    if (!examined && !ring->pos3At(start, &position))
        position = vec3(ball.position.x, ball.height, ball.position.y);
    CBallPathNode last;
    last.position = position;
    last.flags = uint8_t(speedFlags(*ring, head, config) | heightBit(position.y, config));
    last.time = last.has(kBallPathNode_Stationary) ? Time::add(head, configSpan(config.stationaryTime)) : head;
    out->pushNode(last);
    out->isHighAccuracy = highAccuracy ? 1 : 0;
    return true;
}

// A held or dead ball: one node where it is, a little ahead of now.
void heldBall(const paBallKnowledgeInputs& in, CBallKnowledge* out)
{
    const CBallInfo& ball = *in.ball;
    CBallPathNode node;
    node.position = vec3(ball.position.x, ball.height, ball.position.y);
    node.time = Time::add(in.now, configSpan(in.config->heldTime));
    node.flags = uint8_t(ballPathBit(kBallPathNode_Stationary) | ballPathBit(kBallPathNode_VerySlow) |
                         heightBit(ball.height, *in.config));
    out->pushNode(node);
    out->disposalId = CGuid();
    out->isHighAccuracy = 0;
}

void initialArcSegment(CBallKnowledge* out)
{
    CBallPathSegment& s = out->initialArcSegment;
    const int32_t n = out->nodeCount();
    for (int32_t i = 0; i < n; ++i) {
        if (out->nodes[i].has(kBallPathNode_InitialArc)) {
            if (s.startIndex < 0)
                s.startIndex = i;
        } else if (s.startIndex >= 0) {
            s.endIndex = s.startIndex > i - 1 ? s.startIndex : i - 1;
            return;
        }
    }
    if (s.startIndex >= 0)
        s.endIndex = s.startIndex > n - 2 ? s.startIndex : n - 2;
}

void boundarySegment(const CBoundaryConfig& ground, CBallKnowledge* out)
{
    CBallPathSegment& s = out->currentToBoundarySegment;
    const int32_t n = out->nodeCount();
    bool someOutside = false;
    for (int32_t i = 0; i < n; ++i) {
        const CBallPathNode& node = out->nodes[i];
        if (ground.boundaryLine.containsPoint(node.ground())) {
            if (s.startIndex < 0)
                s.startIndex = i;
            continue;
        }
        someOutside = true;
        if (s.startIndex >= 0) {
            s.endIndex = s.startIndex > i - 1 ? s.startIndex : i - 1;
            out->positionWhileCrossingBoundary.value = node.position;
            out->positionWhileCrossingBoundary.present = 1;
            return;
        }
    }
    if (s.startIndex >= 0) {
        s.endIndex = s.startIndex > n - 2 ? s.startIndex : n - 2;
    } else if (someOutside) {
        out->positionWhileCrossingBoundary.value = out->nodes[0].position;
        out->positionWhileCrossingBoundary.present = 1;
    }
}

} // namespace

void computeBallKnowledge(const paBallKnowledgeInputs& in, CBallKnowledge* out)
{
    out->resetPath();
    if (in.ball->disposalId.isZero() || !samplePath(in, out))
        heldBall(in, out);
    initialArcSegment(out);
    boundarySegment(*in.ground, out);
}

namespace {

constexpr int32_t kBallKnowledgeInputs = 10;

bool ballKnowledgeShape(const paKernelArgs& a)
{
    return a.counts(kBallKnowledgeInputs, 1) &&
           a.record(a.in(0), CBallKnowledgeConfig::kFetchSize, "the ball knowledge configuration") &&
           a.record(a.in(1), paFetchSizeOf<CBoundaryConfig>(), "the field dimensions") &&
           a.record(a.in(2), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(3), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(4), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(5), CBallTrajectoryKnowledge::kFetchSize, "the trajectory knowledge") &&
           ballRingRoom(a, a.in(6), "the high-resolution ring") && ballRingRoom(a, a.in(7), "the low-resolution ring") &&
           a.record(a.in(8), CPhysicsState::kFetchSize, "the physics state") &&
           a.record(a.in(9), CBallKnowledge::kFetchSize, "the previous ball knowledge") &&
           a.record(a.out(0), CBallKnowledge::kFetchSize, "the ball knowledge output") &&
           a.copyStep(a.in(9), a.out(0), "the ball knowledge");
}

// The rings state their own sizes, which a script can change after its push
// (by binding another ring's memory anew it cannot, but a ring is a record
// like any other): checked at the push and again by the kernel.
bool ballKnowledgeContents(const paKernelArgs& a)
{
    return ballRingArg(a, a.in(6), "the high-resolution ring") && ballRingArg(a, a.in(7), "the low-resolution ring");
}

void ballKnowledgeBody(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(9), a.out(0));
    const paBallKnowledgeInputs in{static_cast<const CBallKnowledgeConfig*>(a.in(0).data),
                                   static_cast<const CBoundaryConfig*>(a.in(1).data),
                                   static_cast<const CTimeKnowledge*>(a.in(2).data)->time,
                                   static_cast<const CBallInfo*>(a.in(3).data),
                                   static_cast<const CRuleDict*>(a.in(4).data),
                                   static_cast<const CBallTrajectoryKnowledge*>(a.in(5).data),
                                   static_cast<const CBallTrajectory*>(a.in(6).data),
                                   static_cast<const CBallTrajectory*>(a.in(7).data),
                                   static_cast<const CPhysicsState*>(a.in(8).data)->ballState.bounceCount};
    computeBallKnowledge(in, static_cast<CBallKnowledge*>(a.out(0).data));
}

} // namespace

void ballKnowledgeKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    paKernel<ballKnowledgeShape, ballKnowledgeContents, ballKnowledgeBody>(job, inputs, inputCount, outputs,
                                                                           outputCount);
}

paJobType g_ballKnowledgeJobType =
    paKernelJobType<ballKnowledgeShape, ballKnowledgeContents, ballKnowledgeBody>(kBallKnowledgeJobName);
