#include "game/fielding/gather/CPlayerGatherKnowledge.h"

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
