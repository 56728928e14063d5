/*
 * Fills one fielder's record with what the later reach scan needs: when the ball is inside each
 * animation group's height band, and where the ball sits relative to the animation's start. The
 * kernel resets the fielder's pool record, returns early unless he may gather, then gives
 * layOutGatherKnowledge a search span that starts no earlier than now. Results leave here with
 * valid at 0, because interceptGathers decides later whether a window can be met.
 * gatherHeadingRadians and gatherTurn serve both jobs, so the stored offsets and the scan share
 * one angle convention.
 */
#include "game/fielding/gather/paGatherKnowledgeJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paElementary.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/delivery/CTrainingEntity.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

#include <new>

namespace {

constexpr float kBandMargin = 0.05f;
constexpr float kLowestBandTop = 0.075f;
constexpr int32_t kAskedWindows = 8;

// The last attempt of the unit's range with that name (a later one replaces
// an earlier one of the same name).
const CGatherAttempt* unitAttemptNamed(const CGatherUnitJobData& data, const CGatherUnitEntry& unit, uint32_t name)
{
    // Searches backwards so that the first hit is the last attempt of that name, within this
    // unit's own range only.
    for (int32_t i = unit.attemptCount - 1; i >= 0; --i)
        if (data.attempts[unit.firstAttempt + i].animName == name)
            return &data.attempts[unit.firstAttempt + i];
    return nullptr;
}

void layOutGroup(const gatherDataInputs& in, const CGatherUnitEntry& unit, const CGatherAngleGroup& g,
                 CGatherAttemptResult* r)
{
    // An empty span leaves windowCount at 0, so interceptGathers has nothing to scan; the fields
    // further down are still filled.
    if (in.from < in.to) {
        const float low = g.minHeight - kBandMargin;
        // Only a group of one animation gets the margin on top: a single height of 0.5 gives the
        // band 0.45 to 0.55, while a group spanning 0.5 to 1.0 gives 0.45 to 1.0.
        float high = g.maxHeight + (g.animNameCount == 1 ? kBandMargin : 0.0f);
        high = high < kLowestBandTop ? kLowestBandTop : high;
        CHeightWindow windows[kAskedWindows];
        int32_t n = 0;
        in.trajectory->findHeightWindows(in.from, in.to, low, high, windows, kAskedWindows, &n);
        // The search can return eight windows but the record has room for six, so those after the
        // sixth are dropped.
        n = n < CGatherAttemptResult::kMaxWindows ? n : CGatherAttemptResult::kMaxWindows;
        if (n > 0)
            r->windowBase = windows[0].enter;
        // Times are kept as 32-bit microseconds after the first window's enter, which holds about
        // 2147 seconds; the scan adds windowBase back.
        for (int32_t w = 0; w < n; ++w) {
            r->timeWindows[w].start = int32_t(Time::subtract(windows[w].enter, r->windowBase).microseconds);
            r->timeWindows[w].end = int32_t(Time::subtract(windows[w].leave, r->windowBase).microseconds);
        }
        r->windowCount = n;
    }
    vec3 meanPosition(0.0f, 0.0f, 0.0f);
    vec3 meanFacing(0.0f, 0.0f, 0.0f);
    float meanSpeed = 0.0f;
    int32_t found = 0;
    for (int32_t k = 0; k < g.animNameCount; ++k) {
        const CGatherAttempt* t = unitAttemptNamed(*in.units, unit, g.animNames[k]);
        // A name without an attempt in this unit is left out of the means and of their divisor.
        if (!t)
            continue;
        ++found;
        meanPosition = vec3(meanPosition.x + t->interceptPosition.x, meanPosition.y + t->interceptPosition.y,
                            meanPosition.z + t->interceptPosition.z);
        meanFacing = vec3(meanFacing.x + t->originFacing.x, meanFacing.y + t->originFacing.y,
                          meanFacing.z + t->originFacing.z);
        meanSpeed += t->inSpeed;
        // The restriction is not averaged: the last found attempt that has one decides for the
        // whole group.
        if (t->restrictBallAngleSet) {
            r->restrictBallAngle = t->restrictBallAngle;
            r->restrictBallAngleSet = 1;
        }
    }
    // With no attempt found the sums stay zero, and the test avoids dividing by zero.
    if (found > 0) {
        const float n = float(found);
        meanPosition = vec3(meanPosition.x / n, meanPosition.y / n, meanPosition.z / n);
        meanFacing = vec3(meanFacing.x / n, meanFacing.y / n, meanFacing.z / n);
        meanSpeed /= n;
    }
    r->inSpeed = meanSpeed;
    // The scan turns this offset once more, by the heading of the facing it picks, and subtracts
    // it from the ball's ground position to get the start position.
    r->gatherOffset = gatherTurn(vec2(meanPosition.x, meanPosition.z), gatherHeadingRadians(meanFacing.tovec2()));
    r->rotationAngle = float(g.angle);
    // The scan looks the angle group up again by this key, so it must stay equal to the group's
    // angle.
    r->groupKey = int16_t(g.angle);
    r->animationCount = uint8_t(g.animNameCount);
    // The scan takes its event frame from the attempt with this name, here the group's last; 0
    // stands for a group without names.
    r->resultName = g.animNameCount > 0 ? g.animNames[g.animNameCount - 1] : 0;
    r->valid = 0;
}

} // namespace

float gatherHeadingRadians(const vec2& f)
{
    // +z gives 0 and +x gives minus a quarter turn, so gatherTurn of (0, 1) by the heading of f
    // points along f.
    return paAtan2(-f.x, f.y);
}

vec2 gatherTurn(const vec2& v, float radians)
{
    float s = 0.0f;
    float c = 1.0f;
    paSinCos(radians, &s, &c);
    return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

void layOutGatherKnowledge(const gatherDataInputs& in, CPlayerGatherKnowledge* out)
{
    for (const CGatherUnitEntrySlot& slot : in.units->units) {
        // Units and results are appended at the running counts, so the record must come in empty;
        // entries beyond its capacity are left out.
        if (out->unitCount == CPlayerGatherKnowledge::kMaxUnits)
            break;
        CGatherUnitResult& u = out->units[out->unitCount++];
        u.name = slot.name;
        u.bestPriority = 255;
        for (const CGatherAngleGroup& g : slot.entry.angleGroups) {
            if (u.resultCount == CGatherUnitResult::kMaxResults)
                break;
            layOutGroup(in, slot.entry, g, &u.results[u.resultCount++]);
        }
    }
}

bool gatherUnitJobDataArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    // Reads the record itself, so its size must have been checked before; the kernels then walk
    // the lists by their counts without testing them again.
    if (!static_cast<const CGatherUnitJobData*>(b.data)->fits())
        return args.fault()->set("%s: %s holds a count beyond its lists", args.jobName(), what);
    return true;
}

namespace {

bool dataShape(const paKernelArgs& a)
{
    // There is no output buffer: the result goes into the pool of parameter 1, which has to match
    // input 8.
    return a.counts(10, 0) && a.record(a.in(0), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(1), CTrainingEntity::kFetchSize, "the training entity") &&
           a.record(a.in(2), CIdList::kFetchSize, "the fielder list") &&
           a.sidePairRoom(a.in(3), "the side pair of player lists") &&
           a.record(a.in(4), CTimeKnowledge::kFetchSize, "the step clock") && ballRingRoom(a, a.in(5), "the trajectory") &&
           a.record(a.in(6), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(7), CFielderSelectionKnowledge::kFetchSize, "the fielder selection") &&
           a.poolAlias(8, "the gather knowledge pool") && a.poolParam(1, 8, "the gather knowledge pool") &&
           a.record(a.in(9), CGatherUnitJobData::kFetchSize, "the unit job data");
}

bool dataContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(2), "the fielder list") &&
           knowledgeSideListsArg(a, a.in(3), "the side pair of player lists") &&
           ballRingArg(a, a.in(5), "the trajectory") &&
           a.aliasedPool(1, CPlayerGatherKnowledge::kFetchSize, "the gather knowledge pool") &&
           gatherUnitJobDataArg(a, a.in(9), "the unit job data");
}

void dataKernel(const paKernelArgs& a)
{
    const uint8_t id = knowledgeListedId(a.in(2), a.param(0)); // 128 past the list: no record
    auto* record = paFindPoolRecord<CPlayerGatherKnowledge>(a.paramPool(1), id);
    if (!record)
        return;
    // The record is rebuilt before the conditions below, so every later return leaves an empty
    // record and not the previous step's results.
    CPlayerGatherKnowledge* out = ::new (record) CPlayerGatherKnowledge();
    const auto& rules = *static_cast<const CRuleDict*>(a.in(0).data);
    const auto& trajectory = *static_cast<const CBallTrajectory*>(a.in(5).data);
    const auto& training = *static_cast<const CTrainingEntity*>(a.in(1).data);
    const int32_t side = knowledgeFieldingSideIndex(rules);
    // Serves as the default of the rule lookup: getting it back means "strikerEnd" has no usable
    // value.
    const float noEnd = -3.4028235e38f;
    if (trajectory.isEmpty() || (training.trainingActive && training.nets) || side < 0 ||
        knowledgeRuleNumber(rules, "strikerEnd", noEnd) == noEnd)
        return;
    const auto& selection = *static_cast<const CFielderSelectionKnowledge*>(a.in(7).data);
    // The backup passes only while backupShouldSupport is off; the primary fielder passes either
    // way.
    if (id != selection.primaryFielder && (id != selection.backupFielder || selection.backupShouldSupport))
        return;
    const auto* sides = static_cast<const CSidePairBase*>(a.in(3).data);
    if (!reinterpret_cast<const CIdList*>(sides->element(side))->contains(id))
        return;
    const auto& ball = *static_cast<const CBallKnowledge*>(a.in(6).data);
    gatherDataInputs in{};
    in.trajectory = &trajectory;
    in.units = static_cast<const CGatherUnitJobData*>(a.in(9).data);
    // The span starts at the later of now and the oldest moment the trajectory holds, so no window
    // lies in the past.
    in.from = Time::max(static_cast<const CTimeKnowledge*>(a.in(4).data)->time, trajectory.tailTime());
    const int32_t off = ball.findFirstNodeOffPathToStumps();
    // A negative index means there is no such node; otherwise the search waits until that node's
    // time, if it is later.
    if (off >= 0)
        in.from = Time::max(in.from, ball.nodes[off].time);
    in.to = trajectory.headTime();
    layOutGatherKnowledge(in, out);
}

paJobType g_gatherDataJobType = paKernelJobType<dataShape, dataContents, dataKernel>(kGatherDataJobName);

} // namespace
