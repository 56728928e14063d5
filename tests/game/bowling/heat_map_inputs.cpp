/*
 * Fills the records that the heat-map kernel reads and runs the kernel over them. The constructor
 * lays out an identity pool and a pair of coverage maps in 16-byte blocks, then writes rules that
 * name the players by id and shot timings for each grid space. The buffers handed out point into
 * this object's own storage, so it must outlive the jobs that use them.
 */
#include "tests/game/bowling/heat_map_inputs.h"

#include "engine/core/ids/CIdPool.h"
#include "game/bowling/paBowlerHeatMapJob.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/sim/ids/CSide.h"

#include <cstring>
#include <new>

namespace bowltest {

namespace {

uint8_t* aligned(std::vector<Block16>& bytes, int32_t size)
{
    // Rounds up to whole zeroed blocks: 33 bytes take (33 + 15) / 16 = 3 blocks. The returned
    // pointer holds until the vector is next assigned.
    bytes.assign(size_t(size + 15) / 16, Block16{});
    return bytes.data()->bytes;
}

} // namespace

HeatMapInputs::HeatMapInputs() : shots(new CGridShotDirection())
{
    field.pitchLength = 20.12f;

    poolSize = CIdPool::totalSize(4, int32_t(sizeof(CPlayerIdentity)));
    auto* pool = new (aligned(poolBytes, poolSize)) CIdPool(4, int32_t(sizeof(CPlayerIdentity)));
    CPlayerIdentity striker, bowler;
    striker.flags = CPlayerIdentity::kBatRightHanded;
    // Matches the mentality row 3 that the constructor fills for the shots below.
    bowler.mentality = 3;
    // The two mappings must agree: ids 1 and 2 lead to slots 0 and 1, and the slots lead back to
    // those ids. setStrikerRightHanded relies on the striker being in slot 0.
    pool->count = 2;
    pool->idToPosition[kStriker] = 0;
    pool->idToPosition[kBowler] = 1;
    memcpy(pool->elementAt(0), &striker, sizeof(striker));
    memcpy(pool->elementAt(1), &bowler, sizeof(bowler));
    pool->positionToId()[0] = kStriker;
    pool->positionToId()[1] = kBowler;

    const int32_t mapSize = CHeatMap::fetchSize(kMapSide, kMapSide, 1);
    pairSize = int32_t(CSidePairBase::recordSize(uint32_t(mapSize)));
    // No constructor runs for the pair: the zeroed blocks are used as its header, and the element
    // size is written before element() is asked for a map.
    auto* pair = reinterpret_cast<CSidePairBase*>(aligned(pairBytes, pairSize));
    pair->elementSize = uint32_t(mapSize);
    for (int32_t side = 0; side < 2; ++side) {
        CHeatMap* m = CHeatMap::constructInPlace(pair->element(side), kMapSide, kMapSide, 1);
        // Cells differ along both axes and between the sides, so a swapped index or side shows:
        // column 3, row 2 holds 21 + 26 = 47 on side 0 and 97 on side 1.
        for (int32_t row = 0; row < kMapSide; ++row)
            for (int32_t column = 0; column < kMapSide; ++column)
                m->cell(column, row) = uint8_t((column * 7 + row * 13 + side * 50) % 256);
    }

    rules.set("strikerEnd", CRuleValue::number(1.0));
    rules.set("strikerId", CRuleValue::number(kStriker));
    rules.set("bowlerId", CRuleValue::number(kBowler));
    rules.set("fieldingSide", CRuleValue::number(0));

    // Shot 0 has a window in every grid space; shot 1, which wins where it
    // has one, wraps through 360 in the even grid spaces.
    shots->shotCount = 2;
    // Shot 0 covers 40 degrees from g * 10, so grid space 35 runs from 350 to 390, past the full
    // circle. In odd grid spaces shot 1 starts at -1, which leaves it without a window there. The
    // mentality factor climbs from 1.0 to 4.5.
    for (int32_t g = 0; g < 36; ++g) {
        shots->timing[0][g] = CTimingZone{-1, -1, g * 10, g * 10 + 40, -1, -1};
        shots->timing[1][g] = CTimingZone{-1, -1, g % 2 ? -1 : 350, 30, -1, -1};
        shots->mentality[3][g] = 1.0f + float(g) * 0.1f;
    }
}

CHeatMap* HeatMapInputs::map(int32_t side)
{
    return reinterpret_cast<CHeatMap*>(reinterpret_cast<CSidePairBase*>(pairBytes.data()->bytes)->element(side));
}

void HeatMapInputs::mirrorSideOneFromSideZero()
{
    for (int32_t row = 0; row < kMapSide; ++row)
        for (int32_t column = 0; column < kMapSide; ++column)
            map(1)->cell(kMapSide - 1 - column, row) = map(0)->cell(column, row);
}

void HeatMapInputs::setStrikerRightHanded(bool right)
{
    auto* pool = reinterpret_cast<CIdPool*>(poolBytes.data()->bytes);
    // Writes the whole flags field, so other flags set on the striker would be lost.
    static_cast<CPlayerIdentity*>(pool->elementAt(0))->flags = right ? CPlayerIdentity::kBatRightHanded : 0;
}

std::vector<CJobBuffer> HeatMapInputs::inputs()
{
    // The kernel takes its inputs by position, and the push checks pick them by this same index, 0
    // to 5. The rules are passed with their padded fetch size, which is why their storage is
    // larger than CRuleDict.
    return {
        {paFetchSizeOf<CBoundaryConfig>(), &field},
        {poolSize, poolBytes.data()->bytes},
        {pairSize, pairBytes.data()->bytes},
        {CRuleDict::kFetchSize, &ruleStorage},
        {int32_t(sizeof(CGridShotDirection)), shots.get()},
        {int32_t(sizeof(CBowlingKnowledge)), &previous},
    };
}

void HeatMapInputs::runSerial()
{
    std::vector<CJobBuffer> in = inputs();
    CJobBuffer o = output();
    for (int32_t g = 0; g < CBowlingKnowledge::kGridSpaces; ++g)
        bowlerHeatMapKernel(g, in.data(), int32_t(in.size()), &o, 1);
}

} // namespace bowltest
