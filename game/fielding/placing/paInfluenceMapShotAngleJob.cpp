/*
 * Settles the strikes in the batting knowledge, in one job with a shot direction searched on the
 * influence map, in the other without one. Both kernels begin with shotAngleStart, which makes the
 * output a copy of the previous step's knowledge and returns null when the strikes are to be left
 * alone. They then edit only the output. The settled flag carries over in the copy, so a settled
 * strike is not searched again while the flag stands.
 */
#include "game/fielding/placing/paInfluenceMapShotAngleJob.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/placing/paFielderInfluenceMapJob.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

namespace {

bool shotAngleShape(const paKernelArgs& a)
{
    return a.counts(5, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.poolRoom(a.in(1), "the player identity pool") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.sidePairRoom(a.in(3), "the influence maps") &&
           a.record(a.in(4), CBattingKnowledge::kFetchSize, "the batting knowledge") &&
           a.copyStep(a.in(4), a.out(0), "the batting knowledge");
}
bool shotAngleContents(const paKernelArgs& a)
{
    return a.pool(a.in(1), -1, "the player identity pool") && influenceMapPairArg(a, a.in(3), "the influence maps");
}

// The copy, then the map of the fielding side, or null when there is no
// striker or no fielding side.
const CHeatMap* shotAngleStart(const paKernelArgs& a)
{
    // Copied before any test, so a null return still leaves a complete output.
    paKernelArgs::copyOver(a.in(4), a.out(0));
    const auto& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    // 128 is the id taken here to mean that there is no striker.
    if (knowledgeRuleId(rules, "strikerId") == 128)
        return nullptr;
    const int32_t side = knowledgeFieldingSideIndex(rules);
    if (side < 0)
        return nullptr;
    const auto* maps = static_cast<const CSidePairBase*>(a.in(3).data);
    // The index is flipped just as in the job that refreshes the maps: fielding index 0 reads map
    // 1, which holds that side's stamps.
    return reinterpret_cast<const CHeatMap*>(maps->element(side == 0 ? 1 : 0));
}

void shotAngleKernel(const paKernelArgs& a)
{
    const CHeatMap* map = shotAngleStart(a);
    if (!map)
        return;
    auto& strikes = static_cast<CBattingKnowledge*>(a.out(0).data)->strikes;
    for (int32_t i = 0; i < strikes.size(); ++i) {
        CBattingArea& strike = strikes.entries[i];
        if (strike.shotDirectionDetermined)
            continue;
        // The map is flat, so only x and z go in and y is left out.
        const vec2 origin(strike.intersectionPoint.x, strike.intersectionPoint.z);
        strike.bestShotDirection = CHeatMap::searchBestDirection(*map, origin, strike.lowDirection,
                                                                 strike.highDirection, strike.minRange, strike.maxRange);
        // This flag tells that bestShotDirection was filled, the next one that the strike is
        // settled. hotspotKernel sets only the second.
        strike.hasBestShotDirection = 1;
        strike.shotDirectionDetermined = 1;
    }
}

// Needs shotAngleStart for its copy and its null test; the returned map is not read.
void hotspotKernel(const paKernelArgs& a)
{
    if (!shotAngleStart(a))
        return;
    auto& strikes = static_cast<CBattingKnowledge*>(a.out(0).data)->strikes;
    for (int32_t i = 0; i < strikes.size(); ++i)
        strikes.entries[i].shotDirectionDetermined = 1;
}

} // namespace

paJobType g_influenceMapShotAngleJobType =
    paKernelJobType<shotAngleShape, shotAngleContents, shotAngleKernel>(kInfluenceMapShotAngleJobName);
paJobType g_influenceMapHotspotJobType =
    paKernelJobType<shotAngleShape, shotAngleContents, hotspotKernel>(kInfluenceMapHotspotJobName);
