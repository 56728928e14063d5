/*
 * Turns the plane hits of a reflex query into animation blends, picks the best one for a player,
 * and ranks such best results across a side. Selection looks up plane and triangulation by the
 * hit's name, blends them into a stored result, then scores the stored results to fill a
 * CReflexBestResult. The sort job takes a pool of those records and changes their ranks. Both
 * kernels copy the incoming data to the output first and then edit the copy. A name of 0 marks a
 * best result without a reflex, which the ranking relies on.
 */
#include "game/fielding/reflex/paReflexJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

namespace {

constexpr float kSecondsPerFrame = 0.033333335f;
constexpr int32_t kLateFrames = 5;
constexpr float kFarthest = 3.4028235e38f;
constexpr float kSuccessBonus = 1000.0f;
constexpr int32_t kMaxRanked = 13;

// The three corners of a blend by vertex: slot hashInt32(vertex) mod 4,
// filled in the triangle's order and visited in slot order.
using CornerMap = paInlineHashMap<paBlendWeightSlot, 3>;
static_assert(CornerMap::kSlotCount == 4, "the corner map has 4 slots");

} // namespace

// Success needs a hit that is not late, weights from weighAt and a triangle containing the point.
// Without success the corners are still blended when weighAt supplied them, so a near miss has
// animations to play. With no weights, the start time stays at the hit time.
CReflexAnimationWeight blendReflexHit(const CReflexPlaneHits& hit, const CReflexPlane& plane,
                                      const CDelaunayBlender& blender)
{
    CReflexAnimationWeight w;
    const int32_t n = plane.size();
    int32_t corners[3];
    float weights[3];
    const bool weighed = n > 0 && blender.weighAt(hit.localHit, n - 1, corners, weights) >= 0;
    w.success = !hit.latePlaneHit && weighed && blender.findTriangle(hit.localHit) >= 0;
    w.startTime = hit.hitTime;
    float nearest = kFarthest;
    if (weighed) {
        CornerMap map;
        for (int32_t k = 0; k < 3; ++k) {
            bool found = false;
            paBlendWeightSlot& slot = map.slotAt(map.insert(corners[k], &found));
            // Outside the triangles a corner can weigh less than zero; such weights are cut to 0
            // and the others stay as they are. Weights 1.2, -0.3 and 0.1 become 1.2, 0 and 0.1.
            slot.weight = !w.success && weights[k] < 0.0f ? 0.0f : weights[k];
        }
        int32_t k = 0;
        for (const paBlendWeightSlot& slot : map) {
            if (slot.index >= n)
                continue; // a triangulation of other points
            const CReflexAttempt& a = plane.attempts[slot.index];
            // The blend starts early enough for the corner with the latest event frame. Frames 12,
            // 15 and 18 give offsets of 0.4, 0.5 and 0.6 s, so a hit at 2.0 s starts at 1.4 s. A
            // late hit takes 5 frames off each, stopping at 0: 18 becomes 13, about 0.43 s.
            int32_t frames = a.eventFrame;
            if (hit.latePlaneHit)
                frames = frames > kLateFrames ? frames - kLateFrames : 0;
            const int64_t offset = int64_t(float(frames) * kSecondsPerFrame * 1000000.0f);
            w.startTime = Time::min(w.startTime, Time::subtract(hit.hitTime, Time{offset}));
            w.anims[k] = a.animationId;
            w.indices[k] = slot.index + 1;
            w.weights[k] = slot.weight;
            const float distance = distance2(a.localSpacePosition, hit.localHit);
            nearest = distance < nearest ? distance : nearest;
            // Branch frames are not blended: each usable corner overwrites them, so the last one
            // in slot order decides.
            w.throwBranchFrame = a.throwBranchFrame;
            w.turnBranchFrame = a.turnBranchFrame;
            ++k;
        }
    }
    // Still kFarthest when no corner was usable, which puts this result behind those with a real
    // distance when selectReflex scores them.
    w.error = nearest;
    w.interceptTime = hit.hitTime;
    w.planePriority = hit.priority;
    w.latePlaneHit = hit.latePlaneHit;
    w.isDivePlane = hit.isDivePlane;
    return w;
}

// Hits lacking a plane or a blender of their name produce no new result. The best result is
// written once a candidate is chosen; otherwise it is left untouched, so the caller has to clear
// it beforehand.
void selectReflex(const CReflexPlaneJobData& planes, const CReflexPlaneNaturalNeighbours& blenders, Time now,
                  CReflexQueryResult* query, CReflexBestResult* best)
{
    for (const CReflexHitSlot& slot : query->hits) {
        const CReflexPlane* plane = planes.findPlane(slot.name);
        const CDelaunayBlender* blender = blenders.findBlender(slot.name);
        if (plane && blender)
            query->setResult(slot.name, blendReflexHit(slot.hit, *plane, *blender));
    }
    const CReflexWeightSlot* chosen = nullptr;
    float bestScore = 0.0f;
    for (const CReflexWeightSlot& slot : query->results) {
        const CReflexAnimationWeight& w = slot.weight;
        // The lowest score wins, so a larger planePriority counts against a plane. A success with
        // priority 2 and error 0.5 scores -997.5 and beats a failure with priority 0 and error
        // 0.1, which scores 0.1. On equal scores the later slot wins.
        const float score = float(w.planePriority) + w.error - (w.success ? kSuccessBonus : 0.0f);
        if (!chosen || score <= bestScore) {
            chosen = &slot;
            bestScore = score;
        }
    }
    if (!chosen)
        return;
    best->name = chosen->name;
    best->success = chosen->weight.success;
    best->interceptTime = chosen->weight.interceptTime;
    // Relative to the step clock, and therefore negative when the animation should already have
    // started.
    best->timeUntilStart = Time::subtract(chosen->weight.startTime, now);
    best->latePlaneHit = chosen->weight.latePlaneHit;
}

namespace {

// ---------------------------------------------------------------- "paPlayerReflexSelection_job_"

bool selectionShape(const paKernelArgs& a)
{
    return a.counts(8, 2) && a.record(a.in(0), CIdList::kFetchSize, "the fielder list") &&
           a.record(a.in(1), CIdList::kFetchSize, "the reflex list") &&
           a.record(a.in(2), CReflexQueryResult::kFetchSize, "the query result") &&
           a.record(a.in(3), CReflexPlaneJobData::kFetchSize, "the plane data") &&
           a.record(a.in(4), CReflexPlaneNaturalNeighbours::kFetchSize, "the triangulations") &&
           a.record(a.in(5), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.sidePairRoom(a.in(6), "the side pair of player lists") &&
           a.record(a.in(7), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.out(0), CReflexQueryResult::kFetchSize, "the query result output") &&
           a.record(a.out(1), CReflexBestResult::kFetchSize, "the best result output") &&
           a.copyStep(a.in(2), a.out(0), "the query result");
}

bool selectionContents(const paKernelArgs& a)
{
    // The kernel walks these lists, maps and triangulations directly, so their contents have to
    // hold up before it runs.
    return knowledgeIdListArg(a, a.in(0), "the fielder list") && knowledgeIdListArg(a, a.in(1), "the reflex list") &&
           reflexQueryResultArg(a, a.in(2), "the query result") && reflexPlaneJobDataArg(a, a.in(3), "the plane data") &&
           reflexNaturalNeighboursArg(a, a.in(4), "the triangulations") &&
           knowledgeSideListsArg(a, a.in(6), "the side pair of player lists");
}

void selectionKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(2), a.out(0));
    const paJobWord position = a.param(0);
    const auto& fielders = *static_cast<const CIdList*>(a.in(0).data);
    // The position is a job parameter and is bounded here before it indexes the fielder list. Out
    // of range, the best result is not written at all.
    if (position < 0 || position >= fielders.count)
        return;
    auto* best = static_cast<CReflexBestResult*>(a.out(1).data);
    // Cleared before the membership tests, so a player who fails one ends with name 0. The ranking
    // then ignores his success flag and intercept time.
    best->name = 0;
    best->interceptTime = Time{};
    best->timeUntilStart = Time{};
    const uint8_t id = knowledgeListedId(a.in(0), int64_t(position));
    if (!static_cast<const CIdList*>(a.in(1).data)->contains(id))
        return;
    // A "fieldingSide" other than 1 or 2 counts as absent: no side to be on.
    const int32_t side = knowledgeFieldingSideIndex(*static_cast<const CRuleDict*>(a.in(7).data));
    const auto* sides = static_cast<const CSidePairBase*>(a.in(6).data);
    // Applied when the rules give a side index; with a negative index the reflex list alone
    // decides.
    if (side >= 0 && !reinterpret_cast<const CIdList*>(sides->element(side))->contains(id))
        return;
    selectReflex(*static_cast<const CReflexPlaneJobData*>(a.in(3).data),
                 *static_cast<const CReflexPlaneNaturalNeighbours*>(a.in(4).data),
                 static_cast<const CTimeKnowledge*>(a.in(5).data)->time, static_cast<CReflexQueryResult*>(a.out(0).data),
                 best);
}

paJobType g_reflexSelectionJobType =
    paKernelJobType<selectionShape, selectionContents, selectionKernel>(kReflexSelectionJobName);

// ---------------------------------------------------------------- "paReflexSort_job_"

struct RankEntry {
    // The entry points at the pool record, so sorting moves small entries while the records stay
    // in place and receive their rank through the pointer.
    uint8_t id;
    CReflexBestResult* result;
};

// Named first; then successful first; then the earlier intercept.
bool rankBefore(const RankEntry& x, const RankEntry& y)
{
    const CReflexBestResult& a = *x.result;
    const CReflexBestResult& b = *y.result;
    if ((a.name != 0) != (b.name != 0))
        return a.name != 0;
    // Two unnamed results compare as equal, which leaves them in list order under the stable sort.
    if (a.name == 0)
        return false;
    if (a.success != b.success)
        return a.success != 0;
    return a.interceptTime < b.interceptTime;
}

} // namespace

void rankReflexes(const CIdList& players, uint8_t keeper, const CBallInfo& ball, CIdPool* pool)
{
    // An id of 128 turns a rule off: here the keeper restriction, further down the promotion of
    // the ball's target.
    const bool keeperOnly = ball.disposalType == paDisposalTypes::kBowl && keeper != 128;
    // The first 13 players with a record; only the keeper for a bowled ball.
    CKnowledgeList<RankEntry, kMaxRanked> entries;
    entries.setCapacity();
    // Pass 0 accepts the keeper alone; pass 1 accepts everyone and runs when pass 0 was skipped or
    // found no record for him. Players beyond the thirteenth entry keep the rank they had.
    for (int32_t pass = keeperOnly ? 0 : 1; pass < 2 && entries.empty(); ++pass)
        for (int32_t i = 0; i < players.usedCount() && entries.size() < kMaxRanked; ++i) {
            const uint8_t id = players.at(i);
            auto* result = paFindPoolRecord<CReflexBestResult>(pool, id);
            if (result && (pass == 1 || id == keeper))
                entries.push(RankEntry{id, result});
        }
    knowledgeSortStably(&entries, &rankBefore);
    const int32_t n = entries.size();
    for (int32_t i = 0; i < n; ++i)
        entries.entries[i].result->rank = int16_t(i);
    if (ball.targetId == 128)
        return;
    // The ball's target moves to rank 0 and those ahead of him drop by one. With A, B, C, D ranked
    // 0 to 3 and C as target, the ranks become A 1, B 2, C 0, D 3. The walk ends at the first
    // unnamed entry that is not the target.
    for (int32_t i = 0; i < n; ++i) {
        const RankEntry e = entries.entries[i];
        if (e.id == ball.targetId) {
            if (e.result->rank != 0) {
                for (int32_t j = 0; j < i; ++j)
                    entries.entries[j].result->rank = int16_t(j + 1);
                e.result->rank = 0;
            }
            return;
        }
        if (e.result->name == 0)
            return;
    }
}

namespace {

bool sortShape(const paKernelArgs& a)
{
    return a.counts(4, 1) && a.record(a.in(0), CIdList::kFetchSize, "the side's players") &&
           a.record(a.in(1), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(2), CBallInfo::kFetchSize, "the ball information") &&
           a.poolRoom(a.in(3), "the best result pool") && a.poolRoom(a.out(0), "the best result pool output") &&
           a.copyStep(a.in(3), a.out(0), "the best result pool");
}

bool sortContents(const paKernelArgs& a)
{
    // The pool is checked against the size of a best result because rankReflexes looks records up
    // by player id and writes into them.
    return knowledgeIdListArg(a, a.in(0), "the side's players") &&
           a.pool(a.in(3), CReflexBestResult::kFetchSize, "the best result pool");
}

void sortKernel(const paKernelArgs& a)
{
    // Ranks are written into the output pool, so it must hold the records before ranking begins.
    paKernelArgs::copyOver(a.in(3), a.out(0));
    rankReflexes(*static_cast<const CIdList*>(a.in(0).data),
                 knowledgeRuleId(*static_cast<const CRuleDict*>(a.in(1).data), "keeperId"),
                 *static_cast<const CBallInfo*>(a.in(2).data), static_cast<CIdPool*>(a.out(0).data));
}

paJobType g_reflexSortJobType = paKernelJobType<sortShape, sortContents, sortKernel>(kReflexSortJobName);

} // namespace
