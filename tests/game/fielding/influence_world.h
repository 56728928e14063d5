/*
 * Sets up one complete run of the influence map job on the calling thread and lets a test judge
 * what it wrote. The constructor sizes both buffers, builds two heat maps stamped 0 as the
 * previous step and leaves the output zeroed. A test may then alter the rules, config, clock or
 * maps before run(), and afterwards reads the output through map(), cellUnder() and sameMap().
 */
#pragma once
// The influence job's records: the reach world's two sides (side 1
// fielding), the step clock 0.3 s after both maps' last update, strength 1,
// and a side pair of square heat maps as the previous step's and the
// output.
#include "game/fielding/batting/CBattingKnowledge.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/placing/CFielderPosition.h"
#include "game/fielding/placing/paFielderInfluenceMapJob.h"
#include "tests/game/fielding/reach_world.h"

#include <cstring>

namespace fieldingtest {

inline constexpr int32_t kInfluenceSide = 32;

struct InfluenceWorld : ReachWorld {
    CInfluenceMapJobControl control{};
    CFielderInfluenceMapConfig config{};
    int32_t mapSize;
    int32_t mapSide;
    // Members are initialised in the order they are declared, so mapSize has to stay above the two
    // buffers whose sizes are computed from it.
    AlignedBytes previousBytes{int32_t(CSidePairBase::recordSize(uint32_t(mapSize)))};
    AlignedBytes outBytes{int32_t(CSidePairBase::recordSize(uint32_t(mapSize)))};
    CSidePairBase* previous;
    CSidePairBase* out;

    explicit InfluenceWorld(int32_t perSide = 3, int32_t side = kInfluenceSide, int32_t levels = 2)
        : ReachWorld(perSide), mapSize(CHeatMap::fetchSize(side, side, levels)), mapSide(side)
    {
        previous = ::new (previousBytes.data()) CSidePairBase();
        previous->elementSize = uint32_t(mapSize);
        for (int32_t s = 0; s < 2; ++s)
            CHeatMap::constructInPlace(previous->element(s), side, side, levels)->updateTime = 0;
        out = reinterpret_cast<CSidePairBase*>(outBytes.data());
        // With the output zeroed, a job that writes nothing cannot pass sameMap() as if it had
        // copied the maps.
        memset(outBytes.data(), 0, size_t(previous->recordSize()));
        config.strength = 1.0f;
        clock.time = Time::fromSeconds(0.3);
    }
    CHeatMap& map(CSidePairBase* pair, int32_t s) { return *reinterpret_cast<CHeatMap*>(pair->element(s)); }
    void bind(CJob* job)
    {
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&control, CInfluenceMapJobControl::kFetchSize);
        job->addInput(&config, CFielderInfluenceMapConfig::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(positions.pool, positions.size());
        job->addInput(previous, int32_t(previous->recordSize()));
        job->addOutput(out, int32_t(previous->recordSize()));
    }
    void run() { runCapabilityKernel(g_fielderInfluenceMapJobType, [&](CJob* j) { bind(j); }); }
    uint8_t cellUnder(int32_t s, uint8_t id)
    {
        const vec2 p = positions.find(id)->position;
        // One cell spans 4 units and the origin lies at the middle of the map: x = 10 on a side of
        // 32 gives 2.5 + 16 = 18.5, cut to cell 18.
        return map(out, s).cell(int32_t(p.x * 0.25f + mapSide / 2), int32_t(p.y * 0.25f + mapSide / 2));
    }
    // The header is compared too, so a map with equal cells but a new updateTime counts as
    // changed.
    bool sameMap(int32_t s) { return memcmp(&map(out, s), &map(previous, s), size_t(mapSize)) == 0; }
};

} // namespace fieldingtest
