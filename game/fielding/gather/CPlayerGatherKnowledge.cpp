#include "game/fielding/gather/CPlayerGatherKnowledge.h"

#include "engine/core/jobs/paKernelArgs.h"

const int32_t CPlayerGatherKnowledge::kFetchSize = int32_t(sizeof(CPlayerGatherKnowledge));

const CGatherUnitResult* CPlayerGatherKnowledge::findUnit(uint32_t name) const
{
    for (int32_t i = 0; i < unitCount; ++i)
        if (units[i].name == name)
            return &units[i];
    return nullptr;
}

bool gatherResultBefore(const CGatherAttemptResult& a, const CGatherAttemptResult& b)
{
    if (a.canReach != b.canReach)
        return a.canReach != 0;
    if (!a.canReach)
        return false;
    if (a.priority != b.priority)
        return a.priority < b.priority;
    return a.cost < b.cost;
}

bool gatherKnowledgeArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const auto& k = *static_cast<const CPlayerGatherKnowledge*>(b.data);
    bool fits = k.unitCount >= 0 && k.unitCount <= CPlayerGatherKnowledge::kMaxUnits;
    for (int32_t u = 0; fits && u < k.unitCount; ++u) {
        const CGatherUnitResult& unit = k.units[u];
        fits = unit.resultCount >= 0 && unit.resultCount <= CGatherUnitResult::kMaxResults;
        for (int32_t r = 0; fits && r < unit.resultCount; ++r)
            fits = unit.results[r].windowCount >= 0 && unit.results[r].windowCount <= CGatherAttemptResult::kMaxWindows;
    }
    if (!fits)
        return args.fault()->set("%s: %s holds a count beyond its list's capacity", args.jobName(), what);
    return true;
}
