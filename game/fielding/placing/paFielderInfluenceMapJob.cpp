/*
 * Refreshes one of two heat maps with the places where the fielding side's players stand. The
 * kernel casts its buffers without testing them, so it relies on both checks: the shape check for
 * counts, sizes and room, the contents check for the lists, the pool and the map headers. It
 * copies the previous maps to the output and works on that copy, so an early return hands the
 * previous state on. The map's own updateTime travels with the copy and decides when the next
 * refresh is due.
 */
#include "game/fielding/placing/paFielderInfluenceMapJob.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/placing/CFielderPosition.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

#include <cstring>
#include <vector>

namespace {

// At most this often per map.
constexpr double kInfluenceInterval = 0.2;

} // namespace

bool influenceMapPairArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    // The pair is checked first because its elements and elementSize are read straight after.
    if (!a.sidePair(b, -1, what))
        return false;
    const auto* pair = static_cast<const CSidePairBase*>(b.data);
    for (int32_t s = 0; s < 2; ++s)
        if (!CHeatMap::isValid(pair->element(s), int32_t(pair->elementSize)))
            return a.fault()->set("%s: %s: map %d is not a heat map of %u bytes", a.jobName(), what, s,
                                  pair->elementSize);
    return true;
}

namespace {

bool influenceShape(const paKernelArgs& a)
{
    // counts comes first: && stops there when the number of buffers is wrong, before they are
    // looked up by index.
    return a.counts(7, 1) && a.record(a.in(0), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(1), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(2), CInfluenceMapJobControl::kFetchSize, "the job control") &&
           a.record(a.in(3), CFielderInfluenceMapConfig::kFetchSize, "the influence configuration") &&
           a.sidePairRoom(a.in(4), "the side pair of player lists") && a.poolRoom(a.in(5), "the player pool") &&
           a.sidePairRoom(a.in(6), "the previous influence maps") &&
           a.copyStep(a.in(6), a.out(0), "the influence maps");
}
bool influenceContents(const paKernelArgs& a)
{
    if (!knowledgeSideListsArg(a, a.in(4), "the side pair of player lists") || !a.pool(a.in(5), -1, "the player pool") ||
        !influenceMapPairArg(a, a.in(6), "the previous influence maps"))
        return false;
    // The ground position is the records' first two floats.
    const int32_t element = static_cast<const CIdPool*>(a.in(5).data)->elementSize;
    // The kernel copies 8 bytes, two 4-byte floats, from the start of a record; a smaller record
    // would be read past its end.
    if (element < 8)
        return a.fault()->set("%s: the player pool's records of %d bytes hold no ground position", a.jobName(), element);
    return true;
}

// The worker's own scratch map, grown to the largest map it has blurred.
CHeatMap* influenceScratch(const CHeatMap& like, int32_t size)
{
    // One buffer per thread, so jobs running side by side do not blur into the same memory.
    // Growing may move it, so the address is worked out anew on each call.
    thread_local std::vector<uint8_t> bytes;
    if (bytes.size() < size_t(size) + 16)
        bytes.resize(size_t(size) + 16);
    // Rounds up to a multiple of 16, using the 16 spare bytes: an address ending in hex 8 gives 8
    // + 15 = 23, masked to 16, so 8 bytes are skipped.
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15));
    return CHeatMap::constructInPlace(aligned, like.width, like.height, like.levels);
}

void influenceKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(6), a.out(0));
    const int32_t side = knowledgeFieldingSideIndex(*static_cast<const CRuleDict*>(a.in(0).data));
    if (side < 0)
        return;
    const Time now = static_cast<const CTimeKnowledge*>(a.in(1).data)->time;
    auto* maps = static_cast<CSidePairBase*>(a.out(0).data);
    auto* map = reinterpret_cast<CHeatMap*>(maps->element(side == 0 ? 1 : 0));
    // 0.15 s after the last refresh the copy stays as it is; after 0.25 s the work goes on.
    // updateTime is written only by a full refresh, so short steps add up.
    if (!(Time::toSeconds(Time::subtract(now, Time{map->updateTime})) > kInfluenceInterval))
        return;
    // Old heat is faded and spread before the fielders are stamped, so the new stamps go in
    // unblurred at the configured strength.
    CHeatMap::fade(map);
    CHeatMap::blur(map, influenceScratch(*map, int32_t(maps->elementSize)));
    const float strength = static_cast<const CFielderInfluenceMapConfig*>(a.in(3).data)->strength;
    const auto* list = &knowledgeSideElement<const CIdList>(a.in(4), side);
    const auto* players = static_cast<const CIdPool*>(a.in(5).data);
    for (int32_t at = list->nextPosition(-1); at >= 0; at = list->nextPosition(at)) {
        const auto* record = static_cast<const uint8_t*>(players->find(list->at(at)));
        if (!record)
            continue;
        float ground[2];
        memcpy(ground, record, sizeof ground);
        CHeatMap::setHeatAtWorld(map, vec2(ground[0], ground[1]), strength);
    }
    // Comes after the last heat write; made earlier, it would miss the new stamps.
    CHeatMap::generateMinMaxMap(map);
    map->updateTime = now.microseconds;
}

} // namespace

paJobType g_fielderInfluenceMapJobType =
    paKernelJobType<influenceShape, influenceContents, influenceKernel>(kFielderInfluenceMapJobName);
