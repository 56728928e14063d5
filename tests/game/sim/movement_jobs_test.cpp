#include "engine/core/containers/paBlockPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPlayers = 22;

// What one player's job writes: its attributes and the behaviour its
// flowchart chose.
struct alignas(16) PlayerOut {
    CMovementAttributes attributes;
    uint32_t behaviour;
    uint32_t pad[3];
};

// The player's factors and flags from its index, as a knowledge job would
// derive them from its records.
void runPlayer(int32_t player, const CMovementRangesConfig* ranges, paBlockPool* charts, PlayerOut* out)
{
    const float first = 0.05f * float(player);
    const float second = 1.0f - 0.03f * float(player);
    updateMovementAttributes(first, second, 6.0f + 0.1f * float(player), ranges, &out->attributes);
    CFlowchartMask flags;
    flags.bits[0] = uint32_t(player) * 2654435761u;
    flags.bits[3] = uint32_t(player) << 27;
    const CFlowchart* chart = static_cast<const CFlowchart*>(charts->getElement(player % charts->getCapacity()));
    out->behaviour = chart->evaluate(flags, 0);
    memset(out->pad, 0, sizeof out->pad);
}

// inputs: the ranges and the flowchart pool as fetch records; output: the player's record.
void movementKernel(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    runPlayer(int32_t(job->getParam(0)), static_cast<const CMovementRangesConfig*>(inputs[0].data),
              static_cast<paBlockPool*>(inputs[1].data), static_cast<PlayerOut*>(outputs[0].data));
}
paJobType g_movementType(&movementKernel, "tvMovementRecords_job_");

class MovementJobs : public ::testing::TestWithParam<int> {};

TEST_P(MovementJobs, KernelsReadTheRecordsAsFetchRecordsOnAnyWorkerCount)
{
    CMovementRangesConfig ranges{};
    for (int32_t k = 0; k < paMovementQuantities::kCount; ++k)
        ranges.ranges[k] = vec2(0.5f * float(k), 3.0f + float(k) * 1.25f);
    const int32_t poolBytes = CFlowchartPool::fetchSizeFor(3);
    paBlockPool* charts = static_cast<paBlockPool*>(paAllocAligned(poolBytes, 16));
    memset(charts, 0, size_t(poolBytes));
    charts->init(3, CFlowchart::kItemSize);
    for (int32_t c = 0; c < 3; ++c) {
        CFlowchart* chart = static_cast<CFlowchart*>(charts->alloc());
        chart->reset();
        for (int32_t p = 0; p < CFlowchart::kMaxPredicates; ++p) {
            chart->addPredicate(paPermanentNames::idOf(p % 2 ? "Chase" : "Wait"));
            chart->setCondition(p, 1 + (p * 7 + c) % 128, (p + c) % 3 == 0);
            chart->setCondition(p, 1 + (p * 13 + c) % 128, p % 2 == 0);
        }
    }

    std::vector<PlayerOut> direct(kPlayers);
    for (int32_t p = 0; p < kPlayers; ++p)
        runPlayer(p, &ranges, charts, &direct[size_t(p)]);

    const CJobQueueConfig configs[2] = {{GetParam(), 0}, {1, 1}};
    CJobManager* manager = new CJobManager(configs, 256, 64);
    std::vector<PlayerOut> out(kPlayers);
    memset(out.data(), 0xAB, out.size() * sizeof(PlayerOut));
    std::vector<CJob*> jobs;
    for (int32_t p = 0; p < kPlayers; ++p) {
        CJob* job = manager->createJob();
        job->setTypeWithParam(&g_movementType, p);
        ASSERT_GE(job->addInput(&ranges, CMovementRangesConfig::kFetchSize), 0);
        ASSERT_GE(job->addInput(charts, poolBytes), 0);
        ASSERT_GE(job->addOutput(&out[size_t(p)], int32_t(sizeof(PlayerOut))), 0);
        manager->getDefaultJobQueue(0)->pushJob(job, p % 16);
        jobs.push_back(job);
    }
    for (CJob* job : jobs) {
        EXPECT_TRUE(tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) << "a movement job never ran";
        manager->deleteJob(job);
    }
    delete manager;
    for (int32_t p = 0; p < kPlayers; ++p)
        EXPECT_EQ(memcmp(&out[size_t(p)], &direct[size_t(p)], sizeof(PlayerOut)), 0) << "player " << p;
    // The charts chose something, and not always the same thing.
    bool chase = false;
    bool wait = false;
    for (const PlayerOut& o : direct) {
        chase = chase || o.behaviour == paPermanentNames::idOf("Chase");
        wait = wait || o.behaviour == paPermanentNames::idOf("Wait");
    }
    EXPECT_TRUE(chase && wait);
    paFree(charts);
}

INSTANTIATE_TEST_SUITE_P(Workers, MovementJobs, ::testing::Values(1, 2, 4));

} // namespace
