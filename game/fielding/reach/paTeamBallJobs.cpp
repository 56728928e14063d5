/*
 * Gathers the per-fielder ball records into ranked lists, four bands for each of the two sides.
 * One kernel template serves both jobs: it copies the previous side pair to the output, then has a
 * builder clear and refill each side's lists from two record pools. The builders visit the players
 * in list order, add at most one entry per player and band, and sort only when all are in. The
 * pools must already hold the step's per-fielder results, so these jobs come after the ones that
 * write them.
 */
#include "game/fielding/reach/paTeamBallJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/reach/CTeamBallKnowledge.h"
#include "game/sim/ids/CSide.h"

#include <cstdint>

namespace {

// A node index as a sort key: none (negative) after every node.
int64_t nodeKey(int32_t index) { return index < 0 ? INT64_MAX : int64_t(index); }

bool collectBefore(const CPlayerBallCollect& a, const CPlayerBallCollect& b)
{
    // The node decides first, whatever the distance: an entry at node 12 with 0.9 left goes before
    // one at node 15 with 0.1 left. Equal entries keep the player list's order, because the sort
    // is stable.
    if (nodeKey(a.index) != nodeKey(b.index))
        return nodeKey(a.index) < nodeKey(b.index);
    return a.distance < b.distance;
}
bool waitBefore(const CPlayerBallWait& a, const CPlayerBallWait& b)
{
    if (nodeKey(a.waitIndex) != nodeKey(b.waitIndex))
        return nodeKey(a.waitIndex) < nodeKey(b.waitIndex);
    // At the same node the longer wait goes first, and the time to get there is looked at only
    // when the waits are equal too.
    if (a.waitTime != b.waitTime)
        return a.waitTime > b.waitTime;
    return a.interceptTime < b.interceptTime;
}

template <class Team>
bool teamListsShape(const paKernelArgs& a)
{
    // The pools at inputs 2 and 3 are checked only for room here; what records they hold is
    // checked against First and Second in the contents check.
    return a.counts(5, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.sidePairRoom(a.in(1), "the side pair of player lists") && a.poolRoom(a.in(2), "the first pool") &&
           a.poolRoom(a.in(3), "the second pool") && a.sidePairRoom(a.in(4), "the previous side pairs") &&
           a.copyStep(a.in(4), a.out(0), "the side pairs");
}
template <class First, class Second, class Team>
bool teamListsContents(const paKernelArgs& a)
{
    if (!knowledgeSideListsArg(a, a.in(1), "the side pair of player lists"))
        return false;
    return a.pool(a.in(2), First::kFetchSize, "the first pool") &&
           a.pool(a.in(3), Second::kFetchSize, "the second pool") &&
           a.sidePair(a.in(4), Team::kFetchSize, "the previous side pairs") &&
           a.sidePair(a.out(0), Team::kFetchSize, "the side pairs");
}

// The side's collects of one band.
void addCollect(uint8_t id, const CPlayerBallPathKnowledge& path, const CPlayerBallCollectDistanceKnowledge& collect,
                int32_t band, CPlayerBallCollectList* out)
{
    const CBallPathSegmentList& segments = collect.withinBoundsSegments[band];
    const int32_t known = collect.distances.size();
    CPlayerBallCollect best;
    // A flag is needed because best.distance starts at 0, which no positive distance could beat.
    bool found = false;
    for (int32_t s = 0; s < segments.size(); ++s) {
        const CBallPathSegment& segment = segments.entries[s];
        // The range is cut to the entries that exist, so a segment reaching past the distance list
        // is read only up to its end.
        for (int32_t i = segment.startIndex < 0 ? 0 : segment.startIndex; i <= segment.endIndex && i < known; ++i) {
            const vec4& d = collect.distances.entries[i];
            const float value = playerBallBandValue(d, band);
            // The strict comparison keeps the earliest node among equals. For a segment [5, 9]
            // with distances 1.1, 0.4, 0.4, 0.7 and 0.8, the result is node 6 with endIndex 9.
            if (!found || value < best.distance) {
                found = true;
                best.distance = value;
                best.index = i;
                best.endIndex = segment.endIndex;
            }
        }
    }
    // Without a usable node in this band he gets no entry, so a fielder can be in the sprint list
    // and missing from the walk list.
    if (!found)
        return;
    best.id = id;
    // The straight distance comes from the other pool's record, whose list may be shorter; a node
    // beyond it gives 0.
    best.nodeDistance = best.index < path.nodeDistances.size() ? path.nodeDistances.entries[best.index] : 0.0f;
    out->push(best);
}

// Calls add(id, first, second) for each listed player, in list order, that
// has a record in both pools; one without both is skipped.
template <class First, class Second, class Add>
void forEachWithBoth(const CIdList& side, CIdPool* firsts, CIdPool* seconds, Add add)
{
    const int32_t n = paClampCount(side.count, kIdCount);
    for (int32_t p = 0; p < n; ++p) {
        const uint8_t id = side.ids[p];
        const auto* first = paFindPoolRecord<First>(firsts, id);
        const auto* second = paFindPoolRecord<Second>(seconds, id);
        if (first && second)
            add(id, *first, *second);
    }
}

void buildCollects(const CIdList& side, CIdPool* paths, CIdPool* collects, CTeamBallCollectDistanceKnowledge* out)
{
    // The output starts as a copy of the previous pair, so without this the new entries would be
    // added behind the old ones.
    out->reset();
    forEachWithBoth<CPlayerBallPathKnowledge, CPlayerBallCollectDistanceKnowledge>(
        side, paths, collects,
        [out](uint8_t id, const CPlayerBallPathKnowledge& path, const CPlayerBallCollectDistanceKnowledge& collect) {
            for (int32_t b = 0; b < 4; ++b)
                addCollect(id, path, collect, b, &out->withinBoundsCollects[b]);
        });
    for (CPlayerBallCollectList& l : out->withinBoundsCollects)
        knowledgeSortStably(&l, &collectBefore);
}

void buildWaits(const CIdList& side, CIdPool* interceptions, CIdPool* waits, CTeamBallWaitKnowledge* out)
{
    out->reset();
    forEachWithBoth<CPlayerBallInterceptionKnowledge, CPlayerBallWaitKnowledge>(
        side, interceptions, waits,
        [out](uint8_t id, const CPlayerBallInterceptionKnowledge& times, const CPlayerBallWaitKnowledge& wait) {
            for (int32_t b = 0; b < 4; ++b) {
                // No segment means he is never at the path in time at this band, so he is left out
                // of its list.
                if (wait.waitSegments[b].empty())
                    continue;
                // Segments are pushed in path order, so the first node of the first one is the
                // earliest place he can wait.
                const int32_t g = wait.waitSegments[b].entries[0].startIndex;
                CPlayerBallWait entry;
                entry.id = id;
                // A node beyond a list counts as not computed.
                const vec4 never(kPlayerBallNotComputed, kPlayerBallNotComputed, kPlayerBallNotComputed,
                                 kPlayerBallNotComputed);
                const vec4& t = g >= 0 && g < times.interceptions.size() ? times.interceptions.entries[g] : never;
                const vec4 w = g >= 0 && g < wait.waits.size() ? wait.waits.entries[g] : never;
                // The two values need not add up to the ball's time at the node. Where the ball is
                // stationary the wait job counts his time as zero, so with the ball there in 4 s
                // and a sprint of 6 s, interceptTime is 6 and waitTime is 4.
                entry.interceptTime = playerBallBandValue(t, b);
                entry.waitTime = playerBallBandValue(w, b);
                entry.waitIndex = g;
                out->waits[b].push(entry);
            }
        });
    // Sorting has to wait until the last player is in; it is what puts the earliest fielder at the
    // front of each list.
    for (CPlayerBallWaitList& l : out->waits)
        knowledgeSortStably(&l, &waitBefore);
}

template <class First, class Second, class Team, void (*Build)(const CIdList&, CIdPool*, CIdPool*, Team*)>
void teamListsKernel(const paKernelArgs& a)
{
    // Copying first carries over whatever the pair holds besides the lists; the builders then
    // rewrite the lists within that copy.
    paKernelArgs::copyOver(a.in(4), a.out(0));
    const auto* sides = static_cast<const CSidePairBase*>(a.in(1).data);
    auto* teams = static_cast<CSidePairBase*>(a.out(0).data);
    // Both sides are built, whichever one is fielding; players without both records simply add
    // nothing.
    for (int32_t side = 0; side < 2; ++side)
        Build(*reinterpret_cast<const CIdList*>(sides->element(side)), static_cast<CIdPool*>(a.in(2).data),
              static_cast<CIdPool*>(a.in(3).data), reinterpret_cast<Team*>(teams->element(side)));
}

} // namespace

// Input 2 is the path pool and input 3 the collect pool. The kernel passes both on as plain
// CIdPool pointers, so the compiler would not notice if the contents check and buildCollects
// disagreed on the order.
paJobType g_teamBallCollectDistanceKnowledgeJobType =
    paKernelJobType<teamListsShape<CTeamBallCollectDistanceKnowledge>,
                    teamListsContents<CPlayerBallPathKnowledge, CPlayerBallCollectDistanceKnowledge,
                                      CTeamBallCollectDistanceKnowledge>,
                    teamListsKernel<CPlayerBallPathKnowledge, CPlayerBallCollectDistanceKnowledge,
                                    CTeamBallCollectDistanceKnowledge, &buildCollects>>(
        kTeamBallCollectDistanceKnowledgeJobName);
// The same holds here, with the interception pool at input 2 and the wait pool at input 3.
paJobType g_teamBallWaitKnowledgeJobType =
    paKernelJobType<teamListsShape<CTeamBallWaitKnowledge>,
                    teamListsContents<CPlayerBallInterceptionKnowledge, CPlayerBallWaitKnowledge,
                                      CTeamBallWaitKnowledge>,
                    teamListsKernel<CPlayerBallInterceptionKnowledge, CPlayerBallWaitKnowledge,
                                    CTeamBallWaitKnowledge, &buildWaits>>(kTeamBallWaitKnowledgeJobName);
