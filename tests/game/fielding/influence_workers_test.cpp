// The influence job over 20 steps, two maps of two matches each updated by
// its own job, on 1, 2 and 4 workers: the same bytes as on this thread
// (each worker blurs in its own scratch map).
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/influence_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kInfluenceSteps = 20;
constexpr int32_t kInfluenceWorlds = 4;

// Worlds of different map sizes; each step the fielders move and the clock
// runs 0.1 s, so every other step updates.
struct InfluenceRuns {
    std::vector<std::unique_ptr<fieldingtest::InfluenceWorld>> worlds;
    InfluenceRuns()
    {
        for (int32_t i = 0; i < kInfluenceWorlds; ++i)
            worlds.push_back(std::make_unique<fieldingtest::InfluenceWorld>(11, 32 + 16 * i, 1 + i % 3));
    }
    void step(int32_t s)
    {
        for (auto& w : worlds) {
            w->flightStep(s);
            w->clock.time = Time::fromSeconds(0.3 + 0.1 * s);
        }
    }
    void carry(std::vector<uint8_t>* bytes)
    {
        for (auto& w : worlds) {
            const int32_t n = int32_t(w->previous->recordSize());
            fieldingtest::appendBytes(bytes, w->out, n);
            memcpy(w->previous, w->out, size_t(n));
        }
    }
};

std::vector<uint8_t> influenceInline()
{
    InfluenceRuns r;
    std::vector<uint8_t> bytes;
    for (int32_t s = 0; s < kInfluenceSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->run();
        r.carry(&bytes);
    }
    return bytes;
}

std::vector<uint8_t> influenceOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    InfluenceRuns r;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t s = 0; s < kInfluenceSteps; ++s) {
        r.step(s);
        for (auto& w : r.worlds)
            w->bind(jobs.add(&g_fielderInfluenceMapJobType));
        if (!jobs.run())
            return {};
        r.carry(&bytes);
    }
    return bytes;
}

class InfluenceWorkers : public ::testing::TestWithParam<int> {};

TEST_P(InfluenceWorkers, TheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = influenceInline();
    const std::vector<uint8_t> threaded = influenceOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the maps differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, InfluenceWorkers, ::testing::Values(1, 2, 4));

} // namespace
