#pragma once
// The shot-angle and hotspot jobs' records over the influence world: its
// rules (side 1 fielding) with a striker, its maps as the influence maps,
// its position pool as the identity pool (read by the pool rule alone) and
// batting knowledge in and out. strike(origin, low, high) adds an open
// strike judged from 4 to 40 units out.
#include "game/fielding/placing/paInfluenceMapShotAngleJob.h"
#include "tests/game/fielding/influence_world.h"

#include <cstring>

namespace fieldingtest {

struct ShotAngleWorld : InfluenceWorld {
    CBattingKnowledge previousStrikes;
    CBattingKnowledge strikes;

    explicit ShotAngleWorld(int32_t side = kInfluenceSide, int32_t levels = 2, int32_t perSide = 3)
        : InfluenceWorld(perSide, side, levels)
    {
        rules->set("strikerId", CRuleValue::number(40));
        memset(static_cast<void*>(&strikes), 0xEE, sizeof strikes); // the copy must overwrite it all
    }
    CBattingArea& strike(const vec2& origin, const vec2& low, const vec2& high)
    {
        CBattingArea area{};
        area.intersectionPoint = vec3(origin.x, 0.5f, origin.y);
        area.lowDirection = low;
        area.highDirection = high;
        area.minRange = 4.0f;
        area.maxRange = 40.0f;
        previousStrikes.strikes.push(area);
        return previousStrikes.strikes.entries[previousStrikes.strikes.size() - 1];
    }
    // Every cell of both maps' base levels.
    void fillMaps(uint8_t v)
    {
        for (int32_t s = 0; s < 2; ++s)
            memset(map(previous, s).cells(), v, size_t(mapSide) * size_t(mapSide));
    }
    void bindStrikes(CJob* job)
    {
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(positions.pool, positions.size());
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(previous, int32_t(previous->recordSize()));
        job->addInput(&previousStrikes, CBattingKnowledge::kFetchSize);
        job->addOutput(&strikes, CBattingKnowledge::kFetchSize);
    }
    void runStrikes(const paJobType& type) { runCapabilityKernel(type, [&](CJob* j) { bindStrikes(j); }); }
    const CBattingArea& result(int32_t i) const { return strikes.strikes.entries[i]; }
};

} // namespace fieldingtest
