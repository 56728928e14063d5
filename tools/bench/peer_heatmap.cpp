// The bowler heat map beside oneTBB: the 36 grid-space jobs as one list (the
// project) or one parallel_for over the same kernel (oneTBB), on 2 and 4
// threads, over a 64 x 64 field with two reduced levels and 128 shots. As in
// peer_jobs.cpp, the calling thread works on both sides.
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/bowling/paBowlerHeatMapJob.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "tests/support/fetch_padded.h"
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A vector of these gives storage in 16-byte units for the objects built in place below.
struct alignas(16) Block {
    uint8_t bytes[16];
};

// The six inputs and the shared output of one heat map.
struct Inputs {
    tvtest::FetchPadded<CBoundaryConfig> field;
    std::vector<Block> pool, pair;
    // The dictionary is passed with a size of kFetchSize, which is more than the object itself;
    // the padding makes those extra bytes part of this struct.
    struct {
        CRuleDict dict;
        uint8_t padding[CRuleDict::kFetchSize - sizeof(CRuleDict)] = {};
    } rules;
    std::unique_ptr<CGridShotDirection> shots{new CGridShotDirection()};
    CBowlingKnowledge previous, out;
    // Holds raw pointers to the members above, so an Inputs must not be copied or moved, nor its
    // vectors resized, once this is filled. The kernel receives the buffers by position, so their
    // order matters.
    std::vector<CJobBuffer> in;

    Inputs()
    {
        field.pitchLength = 20.12f;
        const int32_t poolSize = CIdPool::totalSize(2, int32_t(sizeof(CPlayerIdentity)));
        // Counts whole blocks, so the size has to be a multiple of 16; the same goes for the pair
        // below.
        pool.resize(size_t(poolSize) / 16);
        auto* ids = new (pool.data()) CIdPool(2, int32_t(sizeof(CPlayerIdentity)));
        ids->count = 2;
        // Ids start at 1 and positions at 0: id 1 is the striker and id 2 the bowler, matching
        // strikerId and bowlerId in the rules.
        ids->idToPosition[1] = 0;
        ids->idToPosition[2] = 1;
        CPlayerIdentity striker, bowler;
        striker.flags = CPlayerIdentity::kBatRightHanded;
        // Matches the one row of shots->mentality that is filled below.
        bowler.mentality = 1;
        memcpy(ids->elementAt(0), &striker, sizeof(striker));
        memcpy(ids->elementAt(1), &bowler, sizeof(bowler));
        const int32_t mapSize = CHeatMap::fetchSize(64, 64, 2);
        const int32_t pairSize = int32_t(CSidePairBase::recordSize(uint32_t(mapSize)));
        pair.resize(size_t(pairSize) / 16);
        auto* sides = reinterpret_cast<CSidePairBase*>(pair.data());
        sides->elementSize = uint32_t(mapSize);
        // Cell values wrap at 256: on side 0, cell 7 gets 259 - 256 = 3. Since 37 is odd, the
        // pattern runs through all 256 values before repeating, and side 1 is one higher
        // throughout.
        for (int32_t side = 0; side < 2; ++side) {
            CHeatMap* map = CHeatMap::constructInPlace(sides->element(side), 64, 64, 2);
            for (int32_t i = 0; i < 64 * 64; ++i)
                map->cells()[i] = uint8_t(i * 37 + side);
        }
        rules.dict.set("strikerEnd", CRuleValue::number(1.0));
        rules.dict.set("strikerId", CRuleValue::number(1));
        rules.dict.set("bowlerId", CRuleValue::number(2));
        rules.dict.set("fieldingSide", CRuleValue::number(0));
        shots->shotCount = CGridShotDirection::kMaxShots;
        // Spreads zones 50 wide around the circle. Some cross zero: shot 50 in grid space 0 starts
        // at 350 and ends at 40.
        for (int32_t k = 0; k < CGridShotDirection::kMaxShots; ++k)
            for (int32_t g = 0; g < 36; ++g)
                shots->timing[k][g] = CTimingZone{-1, -1, (k * 7 + g * 11) % 360, (k * 7 + g * 11 + 50) % 360, -1, -1};
        for (int32_t g = 0; g < 36; ++g)
            shots->mentality[1][g] = 1.0f;
        in = {{paFetchSizeOf<CBoundaryConfig>(), &field},
              {poolSize, pool.data()},
              {pairSize, pair.data()},
              {CRuleDict::kFetchSize, &rules},
              {int32_t(sizeof(CGridShotDirection)), shots.get()},
              {int32_t(sizeof(CBowlingKnowledge)), &previous}};
    }
};

void projectHeatMap(benchmark::State& state)
{
    Inputs inputs;
    // Queue 0 gets one worker fewer than the thread count because the calling thread works too: 3
    // workers for the 4-thread row.
    const CJobQueueConfig configs[2] = {{int(state.range(0)) - 1, 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 1024, 256));
    CJobQueue* queue = manager->getDefaultJobQueue(0);
    CJobList* list = manager->createJobList(36, "heat map");
    for (int32_t g = 0; g < 36; ++g) {
        CJob* job = list->getJob(g);
        // The parameter tells the job which grid space to compute. All 36 jobs get the same inputs
        // and the same output buffer, so they depend on each keeping to its own grid space.
        job->setTypeWithParam(&g_bowlerHeatMapJobType, g);
        for (const CJobBuffer& buffer : inputs.in)
            job->addInput(buffer.data, buffer.size);
        job->addOutput(&inputs.out, int32_t(sizeof(CBowlingKnowledge)));
    }
    for (auto _ : state) {
        queue->pushJobList(list, 1);
        // Holds the notify job back until the list, pushed on tag 1, is done; deleting the notify
        // job then does the waiting. The same list is pushed again next time round, so it must
        // have finished by then.
        queue->pushSyncMask(1u << 1);
        manager->deleteJob(queue->pushNotifyJob(1));
        benchmark::DoNotOptimize(inputs.out.gridSpaces[35].heatValue);
    }
    // The list goes back before the manager that created it is destroyed at the end of the scope.
    manager->deleteJobList(list);
}

void tbbHeatMap(benchmark::State& state)
{
    Inputs inputs;
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        // The calling thread takes one of the arena's slots, so the thread count includes it, as
        // on the project's side.
        arena.execute([&] {
            tbb::parallel_for(0, 36, [&](int g) {
                CJobBuffer out{int32_t(sizeof(CBowlingKnowledge)), &inputs.out};
                // The 6 is the number of entries in inputs.in and must follow it.
                bowlerHeatMapKernel(g, inputs.in.data(), 6, &out, 1);
            });
        });
        benchmark::DoNotOptimize(inputs.out.gridSpaces[35].heatValue);
    }
}

} // namespace

// Wall time is what counts here, as the calling thread's CPU time would miss the work done on the
// other threads.
BENCHMARK(projectHeatMap)->Name("bowler_heat_map_36/project")->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tbbHeatMap)->Name("bowler_heat_map_36/tbb")->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
PEER_AIM("bowler_heat_map_36", "tbb", 1.2);
